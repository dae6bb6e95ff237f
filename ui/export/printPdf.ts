// Printing and PDF files from the print document: Print shows it in a hidden frame
// and opens the web view's print dialog; PDF prints it natively to a chosen file.
import { defaultExportPath } from '../documents/documents';
import { invoke, invokeBytes, listen } from '../shell/invoke';
import { timedPart } from './exportTiming';
import { loadCaptureSettings } from '../capture/captureSettings';
import { exportId, prepareWhileAsking, type PrintRequest } from './prepareExport';
import { buildPrintHtml, themeColours, type PagePicture, type PrintKind } from './printDocument';

/** How long a PDF export may take before the page stops waiting. */
export const PDF_TIMEOUT_MS = 90_000;
/** The print frame goes this long after printing ends, or after this long in any case. */
const FRAME_AFTER_PRINT_MS = 100;
const FRAME_LIFETIME_MS = 120_000;

export type PdfAnswer = 'ok' | 'unsupported';

interface PdfExportDone {
  ok: boolean;
  error?: string;
  exportId?: string;
}

/** Note pictures the native export fills in: the mark of their places and their files. */
export interface PictureFiles {
  pictureMark: string;
  pictures: PagePicture[];
}

/**
 * The bytes of an export call: one line of JSON naming the target, the export and
 * the note pictures to fill in, then the print document's UTF-8 bytes, so that a
 * large document crosses the bridge as it is rather than quoted inside JSON.
 */
export function pdfCallBytes(
  html: string,
  outputPath: string,
  exportId: string,
  files?: PictureFiles,
  prepared = false,
): Uint8Array {
  const header: Record<string, unknown> = { outputPath, exportId };
  if (prepared) header.prepared = true;
  if (files && files.pictures.length > 0) {
    header.pictureMark = files.pictureMark;
    header.pictures = files.pictures;
  }
  // JSON text never holds a raw line break, so the first one ends the header.
  return new TextEncoder().encode(`${JSON.stringify(header)}\n${html}`);
}

/**
 * Prints a finished print document to a PDF file at `outputPath`, with the note
 * pictures of `files` filled in from their files. The native export answers at once; its outcome arrives as "pdf-export-done" carrying this call's id,
 * so overlapping exports each settle on their own.
 */
export async function htmlToPdfFile(
  html: string,
  outputPath: string,
  files?: PictureFiles,
  prepared?: string,
): Promise<PdfAnswer> {
  const id = prepared ?? exportId();
  let settle: (done: PdfExportDone) => void = () => {};
  const outcome = new Promise<PdfExportDone>((resolve) => (settle = resolve));
  const stop = await listen<PdfExportDone>('pdf-export-done', (done) => {
    if (done && typeof done === 'object' && done.exportId === id) settle(done);
  });
  let timer: ReturnType<typeof setTimeout> | null = null;
  try {
    try {
      await timedPart('pdf-send', () => invokeBytes('export_pdf_native', pdfCallBytes(html, outputPath, id, files, prepared !== undefined)));
    } catch (e) {
      const text = typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
      if (text.includes("isn't implemented on this OS")) return 'unsupported';
      throw e instanceof Error ? e : new Error(text);
    }
    timer = setTimeout(() => settle({ ok: false, error: 'PDF export timed out' }), PDF_TIMEOUT_MS);
    const done = await timedPart('pdf-print', () => outcome);
    if (!done.ok) throw new Error(done.error || 'PDF export failed');
    return 'ok';
  } finally {
    if (timer) clearTimeout(timer);
    stop();
  }
}

/** PDF: asks for a file, then builds the document and prints it there. */
export async function exportPdfNative(
  text: string,
  path: string | null,
  title: string,
  _style = 'live',
  kind: PrintKind = 'markdown',
): Promise<'ok' | 'cancelled' | 'unsupported'> {
  // The document is built in an export view of its own, thrown away after, while the
  // dialog is open; a cancelled dialog drops it.
  const settings = loadCaptureSettings();
  const id = exportId();
  const request: PrintRequest = {
    kind: 'print',
    text,
    path,
    title,
    printKind: kind,
    look: {
      fonts: { latin: settings.pdfFontLatin, thai: settings.pdfFontThai, mono: settings.pdfFontMono },
      colours: themeColours(),
    },
  };
  const target = await prepareWhileAsking(id, request, {
    defaultPath: defaultExportPath(path, `${title || 'Document'}.pdf`),
    filters: [{ name: 'PDF', extensions: ['pdf'] }],
  });
  if (!target) {
    await invokeBytes('export_pdf_native', pdfCallBytes('', '', id, undefined, true)).catch(() => {});
    return 'cancelled';
  }
  return htmlToPdfFile('', target, undefined, id);
}

function loaded(frame: HTMLIFrameElement): Promise<void> {
  return new Promise((resolve) => frame.addEventListener('load', () => resolve(), { once: true }));
}

/**
 * Print: the document in a hidden frame that may not run script (it shares the
 * page's origin only so that the page can ask it to print), then the print dialog.
 */
export async function exportToPdf(
  text: string,
  path: string | null,
  title: string,
  style = 'live',
  kind: PrintKind = 'markdown',
): Promise<void> {
  const html = await buildPrintHtml(text, path, title, style, kind);
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
  frame.className = 'print-frame';
  Object.assign(frame.style, {
    position: 'fixed',
    right: '0',
    bottom: '0',
    width: '0',
    height: '0',
    border: '0',
    visibility: 'hidden',
  });
  frame.srcdoc = html;
  const ready = loaded(frame);
  document.body.appendChild(frame);
  await ready;
  const win = frame.contentWindow;
  const doc = frame.contentDocument;
  try {
    await doc?.fonts?.ready;
  } catch {
    // Printing goes on with the fonts there are.
  }
  if (!win || !doc) {
    frame.remove();
    throw new Error('Could not prepare the print document.');
  }
  await Promise.all(
    [...doc.images].map((img) =>
      img.complete
        ? undefined
        : new Promise<void>((resolve) => {
            img.addEventListener('load', () => resolve(), { once: true });
            img.addEventListener('error', () => resolve(), { once: true });
          }),
    ),
  );
  let gone = false;
  const removeFrame = () => {
    if (gone) return;
    gone = true;
    frame.remove();
  };
  const fallback = setTimeout(removeFrame, FRAME_LIFETIME_MS);
  const afterPrint = () => {
    clearTimeout(fallback);
    setTimeout(removeFrame, FRAME_AFTER_PRINT_MS);
  };
  win.addEventListener('afterprint', afterPrint, { once: true });
  win.focus();
  // The print dialog holds this call until it closes.
  win.print();
  afterPrint();
}

/** Printing through the system's own dialog; only a page on macOS uses it. */
export async function printNative(
  text: string,
  path: string | null,
  title: string,
  style = 'live',
  kind: PrintKind = 'markdown',
): Promise<void> {
  const html = await buildPrintHtml(text, path, title, style, kind);
  await invoke('print_native', { html });
}
