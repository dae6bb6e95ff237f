// The system clipboard: text both ways, pictures in.
import { takeImage, type RgbaImage } from './image';
import { invoke } from './invoke';

/** The clipboard's text; empty when it holds none. */
export function readText(): Promise<string> {
  return invoke<string>('plugin:clipboard-manager|read_text');
}

export function writeText(text: string): Promise<void> {
  return invoke<void>('plugin:clipboard-manager|write_text', { text });
}

/** The clipboard's picture as RGBA pixels; rejects when it holds none. */
export async function readImage(): Promise<RgbaImage> {
  const rid = await invoke<number>('plugin:clipboard-manager|read_image');
  return takeImage(rid);
}
