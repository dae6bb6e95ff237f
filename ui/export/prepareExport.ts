// Exports built in an export view: a hidden web view of the program's own, with no
// way to the page's commands, that builds one export and is thrown away with its web
// process, so that the export's libraries, fonts and scratch memory never stay in the
// page. The page sends what to build before it opens the save dialog; the export's own
// command then takes the build by the same id with the chosen file.
import { save as saveDialog, type SaveDialogOptions } from '../shell/dialog';
import { invokeBytes } from '../shell/invoke';
import type { WebPictures } from './docx';
import type { DocxLook } from './docxLook';
import type { PrintKind, PrintLook } from './printDocument';

/** A print document for a PDF file. */
export interface PrintRequest {
  kind: 'print';
  text: string;
  path: string | null;
  title: string;
  printKind: PrintKind;
  look: PrintLook;
}

/** A Word file's bytes. */
export interface DocxRequest {
  kind: 'docx';
  text: string;
  path: string | null;
  styleKey: string;
  look: DocxLook;
  /** The note's web pictures, once the export view has named them. */
  webPictures?: WebPictures;
}

export type ExportRequest = PrintRequest | DocxRequest;

let exportCounter = 0;

/** An id for one export, unique in this page. */
export function exportId(): string {
  const random = typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : String(Math.random());
  return `${++exportCounter}-${random}`;
}

/** The bytes of a prepare_export call: a JSON line with the id, then the request. */
export function prepareCallBytes(id: string, request: ExportRequest): Uint8Array {
  return new TextEncoder().encode(`${JSON.stringify({ exportId: id })}\n${JSON.stringify(request)}`);
}

/** Starts building `request` in an export view under `id`. */
export function prepareExport(id: string, request: ExportRequest): Promise<unknown> {
  return invokeBytes('prepare_export', prepareCallBytes(id, request));
}

/**
 * Starts building `request` under `id`, then asks for the file while it builds.
 * Answers the chosen file, or null when the dialog was cancelled; a failed start is
 * the call's error once the dialog has answered.
 */
export async function prepareWhileAsking(id: string, request: ExportRequest, dialog: SaveDialogOptions): Promise<string | null> {
  const preparing = prepareExport(id, request);
  preparing.catch(() => {});
  const target = await saveDialog(dialog);
  await preparing;
  return target || null;
}
