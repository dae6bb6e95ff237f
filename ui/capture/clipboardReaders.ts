// What the capture shortcuts read from the system clipboard. Readers never fail:
// they answer empty or null.
import { readImage, readText } from '../shell/clipboard';
import { invoke } from '../shell/invoke';

export async function readClipboardText(): Promise<string> {
  try {
    const text = await readText();
    return typeof text === 'string' ? text : '';
  } catch {
    return '';
  }
}

export async function readClipboardHtml(): Promise<string> {
  try {
    const html = await invoke<string | null>('read_clipboard_html');
    return typeof html === 'string' ? html : '';
  } catch {
    return '';
  }
}

/** The clipboard's picture encoded as PNG bytes; null when it holds none or it cannot be drawn. */
export async function readClipboardPng(): Promise<Uint8Array | null> {
  try {
    const image = await readImage();
    if (image.width <= 0 || image.height <= 0) return null;
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    if (!g) return null;
    g.putImageData(new ImageData(image.rgba, image.width, image.height), 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } catch {
    return null;
  }
}
