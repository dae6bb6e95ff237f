// Picture bytes on the page: base64, types, data URIs, fetching a picture from a
// data URI or the web (through the shell's web request only), and reading the
// clipboard's HTML as an inert document.
import DOMPurify from 'dompurify';
import { bytesToBase64 } from '../shell/base64';
import { fetchBytes } from '../shell/http';
import { extFromBytes } from './pictureType';
import type { PictureData } from './saveImage';
import { saveImage } from './saveImage';

export type { PictureData } from './saveImage';
export { bytesToBase64 };

/** A file extension for a MIME type ("png" when nothing matches). */
export function extFromMime(type: string): string {
  const t = type.toLowerCase();
  if (t.includes('png')) return 'png';
  if (t.includes('jpeg') || t.includes('jpg')) return 'jpg';
  for (const ext of ['gif', 'webp', 'svg', 'bmp', 'avif']) if (t.includes(ext)) return ext;
  if (t.includes('icon')) return 'ico';
  return 'png';
}

/** The extension of a file path or name: lower-cased, "jpeg" as "jpg", "png" without one. */
export function extFromPath(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return 'png';
  const ext = name.slice(dot + 1).toLowerCase();
  return ext === 'jpeg' ? 'jpg' : ext;
}

/** The data URI of picture data. */
export function pictureDataUri(p: Pick<PictureData, 'base64' | 'ext'>): string {
  const sub = p.ext === 'jpg' ? 'jpeg' : p.ext === 'svg' ? 'svg+xml' : p.ext;
  return `data:image/${sub};base64,${p.base64}`;
}

/** Picture data of raw bytes. */
export function pictureOfBytes(bytes: Uint8Array, ext: string): PictureData {
  return { base64: bytesToBase64(bytes), ext, bytes: bytes.length };
}

function startsWith(bytes: Uint8Array, sig: number[], at = 0): boolean {
  return sig.every((b, i) => bytes[at + i] === b);
}

/**
 * Whether the first bytes are those of a picture: PNG, JPEG, GIF, WebP, BMP, AVIF,
 * ICO or SVG (an XML or svg start, after blanks and a byte-order mark).
 */
export function looksLikePicture(bytes: Uint8Array): boolean {
  if (extFromBytes(bytes) !== null || startsWith(bytes, [0x42, 0x4d])) return true;
  if (startsWith(bytes, [0x66, 0x74, 0x79, 0x70], 4)) {
    const brand = String.fromCharCode(...bytes.subarray(8, 12));
    if (brand === 'avif' || brand === 'avis') return true;
  }
  if (startsWith(bytes, [0, 0, 1, 0])) return true;
  let head = new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(0, 512));
  head = head.replace(/^\uFEFF/, '').trimStart().toLowerCase();
  if (head.startsWith('<svg')) return true;
  if (head.startsWith('<?xml') || head.startsWith('<!--') || head.startsWith('<!doctype svg')) return head.includes('<svg');
  return false;
}

/** The URL's extension (2 to 5 letters or digits before "?", "#" or the end), or null. */
function extFromUrl(url: string): string | null {
  const m = /\.([a-z0-9]{2,5})(?:[?#]|$)/i.exec(url);
  if (!m) return null;
  const ext = m[1].toLowerCase();
  return ext === 'jpeg' ? 'jpg' : ext;
}

function utf8Base64(text: string): string {
  return bytesToBase64(new TextEncoder().encode(text));
}

/**
 * Picture data of a data URI or a web address; null for anything else and on any
 * failure. Web pictures come through the shell's web request, and an answer that is
 * not a picture (by its type and its first bytes) counts as failed.
 */
export async function fetchImageData(source: string): Promise<PictureData | null> {
  try {
    if (/^data:/i.test(source)) {
      const comma = source.indexOf(',');
      if (comma < 0) return null;
      const header = source.slice(5, comma);
      const mime = header.split(';')[0] || 'image/png';
      const data = source.slice(comma + 1);
      const ext = extFromMime(mime);
      if (/;base64/i.test(header)) return { base64: data, ext, bytes: Math.floor((data.length * 3) / 4) };
      const text = decodeURIComponent(data);
      const base64 = utf8Base64(text);
      return { base64, ext, bytes: new TextEncoder().encode(text).length };
    }
    if (/^https?:/i.test(source)) {
      const r = await fetchBytes(source);
      if (!r.ok) return null;
      const bytes = r.bytes();
      if (!bytes) return null;
      const type = r.header('content-type');
      if (type && !/^\s*image\//i.test(type)) return null;
      if (!looksLikePicture(bytes)) return null;
      const ext = type ? extFromMime(type) : (extFromUrl(source) ?? 'png');
      return { base64: r.base64 ?? bytesToBase64(bytes), ext, bytes: bytes.length };
    }
    return null;
  } catch {
    return null;
  }
}

/** Picture data of a pasted file or blob. */
export async function blobToImageData(blob: Blob): Promise<PictureData> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return pictureOfBytes(bytes, extFromMime(blob.type || 'image/png'));
}

/** Reads a local file's bytes through the shell's asset address; null when that fails. */
export async function readLocalPicture(url: string, ext: string): Promise<PictureData | null> {
  try {
    const r = await fetch(url);
    if (!r.ok) return null;
    return pictureOfBytes(new Uint8Array(await r.arrayBuffer()), ext);
  } catch {
    return null;
  }
}

// --- clipboard HTML -------------------------------------------------------------------

/**
 * The clipboard HTML as an inert document: parsed whole by DOMParser (nothing in it
 * loads or runs), its body cleaned by DOMPurify and parsed again. The answer is a
 * body element of a document that is not the page's.
 */
export function cleanHtmlBody(html: string): HTMLElement {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const clean = DOMPurify.sanitize(parsed.body, {
    FORBID_TAGS: ['script', 'style', 'title', 'template', 'noscript', 'meta', 'link', 'base', 'iframe', 'object', 'embed'],
    WHOLE_DOCUMENT: false,
    RETURN_TRUSTED_TYPE: false,
  }) as unknown as string;
  return new DOMParser().parseFromString(`<!doctype html><html><head></head><body>${clean}</body></html>`, 'text/html')
    .body;
}

const RICH_TAGS = ['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'LI', 'TABLE', 'BLOCKQUOTE', 'PRE', 'A', 'STRONG', 'EM', 'CODE', 'FIGURE'];

/** "none", "imageOnly" or "rich" for clipboard HTML. */
export function classifyHtml(html: string): 'none' | 'imageOnly' | 'rich' {
  if (!html || !html.trim()) return 'none';
  try {
    const body = cleanHtmlBody(html);
    const text = (body.textContent ?? '').trim();
    const rich = body.querySelector(RICH_TAGS.join(',')) !== null;
    const img = body.querySelector('img') !== null;
    if (text === '' && img && !rich) return 'imageOnly';
    if (text !== '' || rich) return 'rich';
    return 'none';
  } catch {
    return 'none';
  }
}

/** The source of the first picture of clipboard HTML, or null. */
export function firstImageSrc(html: string): string | null {
  try {
    return cleanHtmlBody(html).querySelector('img')?.getAttribute('src') ?? null;
  } catch {
    return null;
  }
}

// --- pictures of pasted Markdown ------------------------------------------------------

const PICTURE_REF = /!\[([^\]]*)\]\(\s*<?([^)>\s]+)>?(\s+"[^"]*")?\s*\)/g;

/** Saves the web and data pictures of Markdown into `folder`; answers the new text and counts. */
export async function localizeImages(
  markdown: string,
  folder: string,
): Promise<{ markdown: string; saved: number; failed: number }> {
  const targets: string[] = [];
  for (const m of markdown.matchAll(PICTURE_REF)) if (!targets.includes(m[2])) targets.push(m[2]);
  const renamed = new Map<string, string>();
  let saved = 0;
  let failed = 0;
  for (const target of targets) {
    if (target.startsWith('assets/')) continue;
    const data = await fetchImageData(target);
    if (!data) {
      if (/^(https?|data):/i.test(target)) failed++;
      continue;
    }
    try {
      const name = await saveImage(folder, data, 'pasted');
      renamed.set(target, `assets/${name}`);
      saved++;
    } catch {
      failed++;
    }
  }
  const out = markdown.replace(PICTURE_REF, (whole, alt: string, target: string, title: string | undefined) => {
    const next = renamed.get(target);
    return next === undefined ? whole : `![${alt}](${next}${title ?? ''})`;
  });
  return { markdown: out, saved, failed };
}

/** A JPEG of the picture, its longest side at most `longest` (never enlarged). */
export async function downscaleToJpeg(blob: Blob, longest: number, quality: number): Promise<PictureData> {
  const url = URL.createObjectURL(blob);
  try {
    const img = new Image();
    await new Promise<void>((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error('Could not read the image'));
      img.src = url;
    });
    const scale = Math.min(1, longest / Math.max(img.naturalWidth, img.naturalHeight));
    const w = Math.max(1, Math.round(img.naturalWidth * scale));
    const h = Math.max(1, Math.round(img.naturalHeight * scale));
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext('2d');
    if (!g) throw new Error('Canvas is unavailable');
    g.drawImage(img, 0, 0, w, h);
    const out = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
    if (!out) throw new Error('Could not encode the image');
    const bytes = new Uint8Array(await out.arrayBuffer());
    return { base64: bytesToBase64(bytes), ext: 'jpg', bytes: bytes.length };
  } finally {
    URL.revokeObjectURL(url);
  }
}
