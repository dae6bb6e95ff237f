// Pictures the shell holds for the page (a clipboard picture), read by handle: size,
// then RGBA pixels; the handle is released through the resources area.
import { base64ToBytes } from './base64';
import { invoke } from './invoke';

export interface RgbaImage {
  width: number;
  height: number;
  /** Rows top to bottom, four bytes a pixel, ready for ImageData. */
  rgba: Uint8ClampedArray<ArrayBuffer>;
}

export function imageSize(rid: number): Promise<{ width: number; height: number }> {
  return invoke('plugin:image|size', { rid });
}

export async function imageRgba(rid: number): Promise<Uint8ClampedArray<ArrayBuffer>> {
  const b64 = await invoke<string>('plugin:image|rgba', { rid });
  return new Uint8ClampedArray(base64ToBytes(b64).buffer);
}

/** Releases a handle of the shell (a picture, a web response). */
export function closeResource(rid: number): Promise<void> {
  return invoke<void>('plugin:resources|close', { rid });
}

/** Reads the picture behind a handle and releases the handle, whatever happens. */
export async function takeImage(rid: number): Promise<RgbaImage> {
  try {
    const { width, height } = await imageSize(rid);
    const rgba = await imageRgba(rid);
    if (rgba.length !== width * height * 4) throw new Error('The picture arrived damaged');
    return { width, height, rgba };
  } finally {
    await closeResource(rid).catch(() => {});
  }
}
