// What the phone's editor screen does around the text: pictures from the device and
// QR codes stored in "assets" beside the document, generated tokens, Beautify, and
// the rule for docking the outline. Each reports through one status text.
import { beautify, beautifyKind, BEAUTIFY_LABELS } from '../editor/beautify';
import type { EditorHandle } from '../editor/MarkdownEditor';
import { cellSelection, focusedTableCell, replaceCellText } from '../editor/tableCells';
import { writeClipboardPng } from '../pictures/copyImage';
import { downscaleToJpeg } from '../pictures/pictureData';
import { saveImage } from '../pictures/saveImage';
import type { QrContent } from '../qr/qrPayload';
import { writeText } from '../shell/clipboard';
import { errorText } from '../shell/invoke';

export const OUTLINE_WIDTH = 290;
export const DOCKED_TEXT_MIN = 560;
export const PICTURE_LONGEST = 4096;
export const PICTURE_QUALITY = 0.9;

/** A pinned outline docks beside the text only in the wide layout, with 560 px left for the text. */
export function canDockOutline(wide: boolean, bodyWidth: number): boolean {
  return wide && bodyWidth - OUTLINE_WIDTH >= DOCKED_TEXT_MIN;
}

/** The "assets" folder beside a document ("/" is the only separator). */
export function assetsFolderOf(path: string): string {
  const at = path.lastIndexOf('/');
  return `${at >= 0 ? path.slice(0, at) : ''}/assets`;
}

function failure(e: unknown): string {
  return (e instanceof Error ? e.message : errorText(e)) || String(e);
}

export interface ToolHost {
  editor(): EditorHandle | null;
  ensurePath(): Promise<string | null>;
  status(text: string): void;
}

export async function insertDevicePicture(host: ToolHost, file: Blob): Promise<void> {
  host.status('Adding image…');
  try {
    const path = await host.ensurePath();
    if (!path) {
      host.status('Type something first, then attach the image.');
      return;
    }
    const picture = await downscaleToJpeg(file, PICTURE_LONGEST, PICTURE_QUALITY);
    const name = await saveImage(assetsFolderOf(path), picture, 'img');
    host.editor()?.insertText(`![](assets/${name})`);
    host.status('Image added');
  } catch (e) {
    host.status(`Could not add image: ${failure(e)}`);
  }
}

export async function insertQrCode(host: ToolHost, request: QrContent): Promise<boolean> {
  try {
    const path = await host.ensurePath();
    if (!path) {
      host.status('Type something first, then add the QR code.');
      return false;
    }
    const [{ qrAlt, qrPayload, qrSlug }, { renderQrPngBase64 }, { loadQrPrefs }] = await Promise.all([
      import('../qr/qrPayload'),
      import('../qr/qrRender'),
      import('../qr/qrPrefs'),
    ]);
    const prefs = loadQrPrefs();
    const base64 = await renderQrPngBase64(qrPayload(request), { size: prefs.size, ecc: prefs.ecc });
    const name = await saveImage(assetsFolderOf(path), { base64, ext: 'png', bytes: Math.floor((base64.length * 3) / 4) }, qrSlug(request));
    host.editor()?.insertText(`![${qrAlt(request)}](assets/${name})`);
    host.status('QR code added');
    return true;
  } catch (e) {
    host.status(`Could not add the QR code: ${failure(e)}`);
    return false;
  }
}

export async function copyQrCode(host: ToolHost, request: QrContent): Promise<boolean> {
  try {
    const [{ qrPayload }, { renderQrBlob }, { loadQrPrefs }] = await Promise.all([
      import('../qr/qrPayload'),
      import('../qr/qrRender'),
      import('../qr/qrPrefs'),
    ]);
    const prefs = loadQrPrefs();
    const blob = await renderQrBlob(qrPayload(request), { size: prefs.size, ecc: prefs.ecc });
    await writeClipboardPng(new Uint8Array(await blob.arrayBuffer()));
    host.status('Copied the QR code image');
    return true;
  } catch (e) {
    const text = failure(e);
    host.status(/PromptPay|encode/.test(text) ? text : 'Could not copy the image. Add it to the note instead');
    return false;
  }
}

export async function insertToken(host: ToolHost, token: string): Promise<void> {
  const cell = focusedTableCell();
  const sel = cell ? cellSelection(cell) : null;
  if (cell && sel) replaceCellText(cell, sel.from, sel.to, token);
  else host.editor()?.insertText(token);
  try {
    await writeText(token);
    host.status('Generated, inserted and copied');
  } catch {
    host.status('Generated and inserted (could not copy it)');
  }
}

export function beautifyDocument(host: ToolHost, path: string | null, language: string, text: string): void {
  const kind = beautifyKind(path ?? 'x.txt', language);
  if (!kind) {
    host.status('Beautify works on JSON, JSON Lines and XML files.');
    return;
  }
  try {
    host.editor()?.replaceDocument(beautify(text, kind));
    host.status(`Formatted as ${BEAUTIFY_LABELS[kind]}`);
  } catch (e) {
    host.status(`Format failed: ${failure(e)}`);
  }
}
