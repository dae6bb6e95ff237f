// "Word (.docx)" from the page: the document is built in an export view (see
// prepareExport.ts) while the save dialog is open, and written natively to the chosen
// file; the Word library, the diagram code and the export fonts never load here.
import { defaultExportPath } from '../documents/documents';
import { save as saveDialog } from '../shell/dialog';
import { invokeBytes } from '../shell/invoke';
import { timedPart } from './exportTiming';
import { docxColours, docxStyleFonts } from './docxLook';
import { wordStyle } from './fontStacks';
import { exportId, prepareExport } from './prepareExport';

/** The bytes of an export_docx_native call: a JSON line naming the file and the build. */
export function docxCallBytes(outputPath: string, id: string): Uint8Array {
  return new TextEncoder().encode(`${JSON.stringify({ outputPath, exportId: id })}\n`);
}

/** Asks for a file while the document is built, then has it written there. */
export async function exportDocx(text: string, path: string | null, title: string, styleKey = 'sarabun-th'): Promise<'ok' | 'cancelled'> {
  const id = exportId();
  const look = { fonts: docxStyleFonts(wordStyle(styleKey)), colours: docxColours() };
  const preparing = prepareExport(id, { kind: 'docx', text, path, styleKey, look });
  preparing.catch(() => {});
  const target = await saveDialog({
    defaultPath: defaultExportPath(path, `${title || 'Document'}.docx`),
    filters: [{ name: 'Word', extensions: ['docx'] }],
  });
  await preparing;
  if (!target) {
    // An empty path drops the build.
    await invokeBytes('export_docx_native', docxCallBytes('', id)).catch(() => {});
    return 'cancelled';
  }
  await timedPart('docx-build-write', () => invokeBytes('export_docx_native', docxCallBytes(target, id)));
  return 'ok';
}
