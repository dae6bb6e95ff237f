// The page's side of text recognition: whether it is installed, where a note's
// picture can be read from, and reading it. Pictures sent as bytes are checked
// here first, so a damaged, oversized or unknown picture is never sent.
import { invoke, invokeBytes } from '../shell/invoke';
import { extFromBytes } from './pictureType';
import { resolveImageFsPath } from './references';

export type OcrSource = { kind: 'file'; path: string } | { kind: 'embedded'; dataUri: string };

/** The most bytes a picture sent for recognition may have (25 MiB). */
export const OCR_MAX_BYTES = 26_214_400;

let provider: Promise<string | null> | null = null;

/** The provider answer, asked once per page load; null when the call fails. */
export function ocrProvider(): Promise<string | null> {
  provider ??= invoke<string | null>('ocr_provider').then(
    (v) => v ?? null,
    () => null,
  );
  return provider;
}

const EMBEDDED = /^data:image\/(png|jpg|jpeg|gif|webp|bmp);base64,/i;
const SCHEME = /^[a-z][a-z0-9+.-]+:/i;

/** Where the picture `src` of the note at `notePath` can be read from, or null. */
export function ocrSourceFor(src: string, notePath: string | null | undefined): OcrSource | null {
  if (EMBEDDED.test(src)) return { kind: 'embedded', dataUri: src };
  if (SCHEME.test(src)) return null;
  const path = resolveImageFsPath(src, notePath);
  return path === null ? null : { kind: 'file', path };
}

/** The bytes of an embedded picture; throws with the text the user sees. */
export function embeddedImageBytes(dataUri: string): Uint8Array<ArrayBuffer> {
  const comma = dataUri.indexOf(',');
  let binary: string;
  try {
    if (comma < 0) throw new Error('no payload');
    let payload = dataUri.slice(comma + 1);
    // Large pictures are common: skip the passes that have nothing to do.
    if (payload.includes('%')) payload = decodeURIComponent(payload);
    if (/\s/.test(payload)) payload = payload.replace(/\s/g, '');
    binary = atob(payload);
  } catch {
    throw new Error('This embedded picture is damaged');
  }
  if (binary.length > OCR_MAX_BYTES) throw new Error('This picture is too large to read (over 25 MB)');
  const bytes = new Uint8Array(new ArrayBuffer(binary.length));
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  if (extFromBytes(bytes) === null && !(bytes[0] === 0x42 && bytes[1] === 0x4d)) {
    throw new Error("This picture's format can't be read");
  }
  return bytes;
}

/** The text recognised in a picture; rejects with the command's or the check's text. */
export async function ocrRead(source: OcrSource): Promise<string> {
  if (source.kind === 'file') return invoke<string>('ocr_image', { path: source.path });
  return invokeBytes<string>('ocr_image_data', embeddedImageBytes(source.dataUri));
}
