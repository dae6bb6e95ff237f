// The diagram editor's writes as the frame uses them.
import { writeDiagramFile } from '../documents/documents';
import { drawioSvgFile } from './render';

/** Writes a diagram's XML to its file: as an SVG picture with the XML inside for ".svg" paths. */
export async function writeDiagramXml(path: string, xml: string): Promise<void> {
  const text = path.toLowerCase().endsWith('.svg') ? await drawioSvgFile(xml) : xml;
  await writeDiagramFile(path, text);
}
