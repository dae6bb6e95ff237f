// "Word (.docx)" from the page: the document is built in an export view (see
// prepareExport.ts) while the save dialog is open, and written natively to the chosen
// file; the Word library, the diagram code and the export fonts never load here.
import { defaultExportPath } from '../documents/documents';
import { invokeBytes } from '../shell/invoke';
import { timedPart } from './exportTiming';
import { docxColours, docxStyleFonts } from './docxLook';
import { wordStyle } from './fontStacks';
import type { WebPictures } from './docx';
import { inOrderAtMost, PICTURES_AT_ONCE } from './inOrder';
import { exportId, prepareExport, prepareWhileAsking, type DocxRequest } from './prepareExport';

/** The bytes of an export_docx_native call: a JSON line naming the file and the build. */
export function docxCallBytes(outputPath: string, id: string): Uint8Array {
  return new TextEncoder().encode(`${JSON.stringify({ outputPath, exportId: id })}\n`);
}

/** The note's web pictures, fetched as the page fetches them (null for one that fails). */
async function fetchWebPictures(addresses: string[]): Promise<WebPictures> {
  const { fetchBytes } = await import('../shell/http');
  const out: WebPictures = {};
  await inOrderAtMost(addresses, PICTURES_AT_ONCE, async (address) => {
    try {
      const answer = await fetchBytes(address);
      out[address] = answer.ok && answer.base64 !== null ? { base64: answer.base64, type: answer.header('content-type') ?? '' } : null;
    } catch {
      out[address] = null;
    }
  });
  return out;
}

/**
 * Asks for a file while the document is built, then has it written there. A note
 * with web pictures is built twice: the first build names them, the page fetches
 * them, and the second builds with them.
 */
export async function exportDocx(text: string, path: string | null, title: string, styleKey = 'sarabun-th'): Promise<'ok' | 'cancelled'> {
  let id = exportId();
  const request: DocxRequest = { kind: 'docx', text, path, styleKey, look: { fonts: docxStyleFonts(wordStyle(styleKey)), colours: docxColours() } };
  const target = await prepareWhileAsking(id, request, {
    defaultPath: defaultExportPath(path, `${title || 'Document'}.docx`),
    filters: [{ name: 'Word', extensions: ['docx'] }],
  });
  if (!target) {
    // An empty path drops the build.
    await invokeBytes('export_docx_native', docxCallBytes('', id)).catch(() => {});
    return 'cancelled';
  }
  const written = await timedPart('docx-build-write', () => invokeBytes<{ webPictures?: string[] } | null>('export_docx_native', docxCallBytes(target, id)));
  if (written?.webPictures) {
    const webPictures = await fetchWebPictures(written.webPictures);
    id = exportId();
    await prepareExport(id, { ...request, webPictures });
    await invokeBytes('export_docx_native', docxCallBytes(target, id));
  }
  return 'ok';
}
