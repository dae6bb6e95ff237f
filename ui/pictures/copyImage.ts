// "Copy image": a picture's bytes as PNG on the clipboard. Web pictures come through
// the shell's web request (a cross-origin picture would taint the canvas); anything
// that is not PNG already is redrawn and encoded as PNG.
import { fetchBytes } from '../shell/http';
import { looksLikePicture } from './pictureData';

const isPng = (b: Uint8Array) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47;

async function bytesOf(url: string): Promise<{ bytes: Uint8Array; type: string } | null> {
  if (/^https?:/i.test(url)) {
    const r = await fetchBytes(url);
    const bytes = r.ok ? r.bytes() : null;
    if (!bytes || !looksLikePicture(bytes)) return null;
    return { bytes, type: r.header('content-type') ?? '' };
  }
  const r = await fetch(url);
  if (!r.ok) return null;
  return { bytes: new Uint8Array(await r.arrayBuffer()), type: r.headers.get('content-type') ?? '' };
}

/** The PNG bytes of the picture at `url`; null when it cannot be read or drawn. */
export async function pngOfUrl(url: string): Promise<Uint8Array | null> {
  const got = await bytesOf(url);
  if (!got) return null;
  if (isPng(got.bytes)) return got.bytes;
  const looksSvg = /svg/i.test(got.type) || /^\s*(<\?xml|<svg)/i.test(new TextDecoder().decode(got.bytes.subarray(0, 200)));
  const blob = new Blob([got.bytes as Uint8Array<ArrayBuffer>], { type: looksSvg ? 'image/svg+xml' : got.type || 'image/png' });
  const local = URL.createObjectURL(blob);
  try {
    const img = new Image();
    await new Promise<void>((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error('undecodable'));
      img.src = local;
    });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, img.naturalWidth);
    canvas.height = Math.max(1, img.naturalHeight);
    const g = canvas.getContext('2d');
    if (!g) return null;
    g.drawImage(img, 0, 0);
    const out = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return out ? new Uint8Array(await out.arrayBuffer()) : null;
  } finally {
    URL.revokeObjectURL(local);
  }
}

/** Puts PNG bytes on the clipboard as one "image/png" item. */
export async function writeClipboardPng(png: Uint8Array): Promise<void> {
  if (typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write) throw new Error('No clipboard');
  const blob = new Blob([png as Uint8Array<ArrayBuffer>], { type: 'image/png' });
  await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
}
