// From a picture reference written in a note to the file it names. This is the one
// gate between note text and a file path: absolute references, and references that
// leave the note's folder (more than one "../"), resolve to nothing.
import { isExtPath } from '../documents/external';
import { isInsideFolder } from '../documents/paths';
import { assetUrl } from '../shell/asset';
import { invoke } from '../shell/invoke';

/** The file a relative picture reference names, beside the note; null when none. */
export function resolveImageFsPath(reference: string, notePath: string | null | undefined): string | null {
  // A note in an external folder has no file-system place for its pictures.
  if (!reference || !notePath || isExtPath(notePath)) return null;
  if (/^[A-Za-z]:[\\/]/.test(reference) || reference.startsWith('/') || reference.startsWith('\\')) {
    return null;
  }
  let base = notePath.replace(/\\/g, '/').replace(/\/+$/, '');
  const lastSlash = base.lastIndexOf('/');
  if (lastSlash >= 0) base = base.slice(0, lastSlash);
  if (base === '') return null;
  let rest = reference.replace(/\\/g, '/').trim();
  if (rest === '') return null;
  if (rest.startsWith('./')) rest = rest.slice(2);
  if (rest.startsWith('../')) {
    rest = rest.slice(3);
    const up = base.lastIndexOf('/');
    if (up < 0) return null;
    base = up === 0 ? '/' : base.slice(0, up);
  }
  const segments = rest.split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..')) return null;
  const path = (base.endsWith('/') ? base : base + '/') + segments.join('/');
  return isInsideFolder(path, base) ? path : null;
}

// --- addresses, version stamps and change tracking ------------------------------------


/** Sources used as addresses directly: web, data, blob and the shell's own schemes. */
const URL_SOURCE = /^(https?:|data:|blob:|asset:|penrik-asset:|penrik-app:)/i;

/** Whether a picture source is already an address (no file lookup needed). */
export function isUrlSource(src: string): boolean {
  return URL_SOURCE.test(src);
}

/** The key a picture file is known by: "/" separators, runs of "/" made one. */
export function pictureKey(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/{2,}/g, '/');
}

const changedAt = new Map<string, number>();

function inShell(): boolean {
  return typeof window !== 'undefined' && !!window.penrik;
}

async function fileStamp(path: string): Promise<string | null> {
  if (isExtPath(path)) return null;
  const st = await invoke<{ mtime_ms?: unknown; size?: unknown } | null>('file_stat', { path }).catch(() => null);
  if (!st || typeof st !== 'object') return null;
  const mtime = Number(st.mtime_ms);
  const size = Number(st.size);
  return Number.isFinite(mtime) && Number.isFinite(size) ? `${Math.round(mtime)}-${size}` : null;
}

/** Puts "?v=stamp" in front of the address's own query (the shell's key). */
export function stampUrl(url: string, stamps: string[]): string {
  if (stamps.length === 0) return url;
  const q = url.indexOf('?');
  const v = `v=${stamps.join('-')}`;
  return q < 0 ? `${url}?${v}` : `${url.slice(0, q)}?${v}&${url.slice(q + 1)}`;
}

/** The web-view address of a note's picture, with version stamps; null when none. */
export async function resolveImageUrl(reference: string, notePath: string | null | undefined): Promise<string | null> {
  try {
    if (!inShell()) return null;
    const path = resolveImageFsPath(reference, notePath);
    if (path === null) return null;
    const stamps: string[] = [];
    const changed = changedAt.get(pictureKey(path));
    if (changed !== undefined) stamps.push(String(changed));
    if (/\.drawio\.svg$/i.test(path)) {
      const st = await fileStamp(path);
      if (st) stamps.push(st);
    }
    return stampUrl(assetUrl(path), stamps);
  } catch {
    return null;
  }
}

/** Records that a picture file changed and tells every shown copy to reload. */
export function imageFileChanged(path: string): void {
  // Two changes within one millisecond still give a new stamp.
  const before = changedAt.get(pictureKey(path)) ?? 0;
  changedAt.set(pictureKey(path), Math.max(Date.now(), before + 1));
  window.dispatchEvent(new CustomEvent('penrik-image-changed', { detail: { path } }));
}

let listening = false;

function onImageChanged(e: Event) {
  const path = (e as CustomEvent<{ path?: unknown }>).detail?.path;
  if (typeof path !== 'string') return;
  const key = pictureKey(path);
  for (const img of Array.from(document.querySelectorAll<HTMLImageElement>('img[data-penrik-image]'))) {
    if (img.dataset.penrikImage !== key) continue;
    const src = img.dataset.penrikSrc;
    if (src === undefined) continue;
    const doc = img.dataset.penrikDoc ?? null;
    void resolveImageUrl(src, doc).then((url) => {
      if (url && img.isConnected) img.src = url;
    });
  }
}

/** Tags a picture element so that it reloads when its file changes. */
export function trackImage(img: HTMLImageElement, reference: string, notePath: string | null | undefined): void {
  const path = resolveImageFsPath(reference, notePath);
  if (path === null) return;
  img.dataset.penrikImage = pictureKey(path);
  img.dataset.penrikSrc = reference;
  if (notePath) img.dataset.penrikDoc = notePath;
  if (!listening) {
    listening = true;
    window.addEventListener('penrik-image-changed', onImageChanged);
  }
}
