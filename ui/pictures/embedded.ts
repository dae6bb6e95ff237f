// Embedded pictures and pictures that move with a note: the picture references of a
// Markdown text (found by the editor's own parser, so code is never touched), moving
// data URIs into ./assets, copying pictures along on a Save As, and embedding.
import type { Tree } from '@lezer/common';
import { formatByteSize } from '../editor/dataUriChips';
import { editorMarkdown } from '../editor/editorMarkdown';
import { isExtPath } from '../documents/external';
import { extReadBytes } from '../mobile/external';
import { extPictureAt } from './extPictures';
import { invoke } from '../shell/invoke';
import { bytesToBase64, fetchImageData } from './pictureData';
import { resolveImageFsPath, resolveImageUrl } from './references';
import { saveImage } from './saveImage';

export interface ImageRef {
  from: number;
  to: number;
  url: string;
}

export interface TextReplacement {
  from: number;
  to: number;
  insert: string;
}

export interface ReplaceResult {
  replacements: TextReplacement[];
  done: number;
  failed: number;
}

function parse(markdown: string): Tree {
  return editorMarkdown().language.parser.parse(markdown);
}

/** The picture references of a Markdown text, in document order. */
export function imageRefs(markdown: string): ImageRef[] {
  const out: ImageRef[] = [];
  parse(markdown).iterate({
    enter: (n) => {
      if (n.name !== 'Image') return;
      const url = n.node.getChild('URL');
      if (url) {
        let from = url.from;
        let to = url.to;
        if (markdown[from] === '<' && markdown[to - 1] === '>' && to - from >= 2) {
          from++;
          to--;
        }
        out.push({ from, to, url: markdown.slice(from, to) });
      }
      // Pictures written inside a picture's alt text are not references.
      return false;
    },
  });
  return out;
}

/** The text with non-overlapping replacements applied in order of `from`. */
export function applyReplacements(text: string, replacements: readonly TextReplacement[]): string {
  const sorted = [...replacements].sort((a, b) => a.from - b.from);
  let out = '';
  let pos = 0;
  for (const r of sorted) {
    out += text.slice(pos, r.from) + r.insert;
    pos = r.to;
  }
  return out + text.slice(pos);
}

export function isDataImage(target: string): boolean {
  return /^data:image\//i.test(target);
}

export function isRelativeImage(target: string): boolean {
  if (!target) return false;
  if (/^[a-z][a-z0-9+.-]*:/i.test(target)) return false;
  return !(target.startsWith('/') || target.startsWith('\\') || target.startsWith('#'));
}

export function countEmbeddedImages(markdown: string): number {
  return imageRefs(markdown).filter((r) => isDataImage(r.url)).length;
}

async function replaceRefs(
  markdown: string,
  filter: (url: string) => boolean,
  produce: (url: string) => Promise<string | null>,
): Promise<ReplaceResult> {
  const refs = imageRefs(markdown).filter((r) => filter(r.url));
  const next = new Map<string, string | null>();
  let done = 0;
  let failed = 0;
  for (const r of refs) {
    if (next.has(r.url)) continue;
    let target: string | null = null;
    try {
      target = await produce(r.url);
    } catch {
      target = null;
    }
    next.set(r.url, target);
    if (target === null) failed++;
    else done++;
  }
  const replacements: TextReplacement[] = [];
  for (const r of refs) {
    const t = next.get(r.url);
    if (t != null) replacements.push({ from: r.from, to: r.to, insert: t });
  }
  return { replacements, done, failed };
}

/** The note's folder with "/" separators, or null. */
function folderOfNote(path: string): string | null {
  const p = path.replace(/\\/g, '/');
  const at = p.lastIndexOf('/');
  return at > 0 ? p.slice(0, at) : at === 0 ? '/' : null;
}

function assetsOf(notePath: string): string | null {
  const f = folderOfNote(notePath);
  return f === null ? null : `${f === '/' ? '' : f}/assets`;
}

/** Moves data pictures (and the extra targets, web pictures) into the note's ./assets. */
export async function extractEmbeddedImages(
  markdown: string,
  notePath: string,
  extra?: Iterable<string>,
): Promise<ReplaceResult> {
  const folder = assetsOf(notePath);
  const more = new Set(extra ?? []);
  if (folder === null) return { replacements: [], done: 0, failed: 0 };
  return replaceRefs(
    markdown,
    (url) => isDataImage(url) || more.has(url),
    async (url) => {
      const data = await fetchImageData(url);
      if (!data) return null;
      return `assets/${await saveImage(folder, data, 'image')}`;
    },
  );
}

/** Copies the relative pictures of a note into the new note's ./assets (Save As elsewhere). */
export async function copyImagesForMove(markdown: string, oldPath: string, newPath: string): Promise<ReplaceResult> {
  const oldFolder = folderOfNote(oldPath);
  const newFolder = folderOfNote(newPath);
  if (oldFolder === null || newFolder === null || oldFolder === newFolder) {
    return { replacements: [], done: 0, failed: 0 };
  }
  const destDir = `${newFolder === '/' ? '' : newFolder}/assets`;
  return replaceRefs(
    markdown,
    (url) => {
      if (!isRelativeImage(url)) return false;
      const from = resolveImageFsPath(url, oldPath);
      return from !== null && resolveImageFsPath(url, newPath) !== from;
    },
    async (url) => {
      const src = resolveImageFsPath(url, oldPath);
      if (src === null) return null;
      return `assets/${await invoke<string>('copy_file_into', { src, destDir })}`;
    },
  );
}

const MIME_BY_EXT: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  avif: 'image/avif',
  ico: 'image/x-icon',
};

/** The note with its relative pictures embedded as data URIs (the embedded-pictures export). */
export async function embedImages(
  markdown: string,
  notePath: string | null,
): Promise<{ markdown: string; embedded: number; failed: number }> {
  const result = await replaceRefs(markdown, isRelativeImage, async (url) => {
    if (!notePath) return null;
    const ext = (/\.([^./?#]+)(?:[?#]|$)/.exec(url.split(/[?#]/)[0])?.[1] ?? '').toLowerCase();
    if (isExtPath(notePath)) {
      const at = extPictureAt(notePath, url);
      if (!at) return null;
      return `data:${MIME_BY_EXT[ext] ?? 'image/png'};base64,${await extReadBytes(at.bookmarkId, at.relPath)}`;
    }
    const address = await resolveImageUrl(url, notePath);
    if (!address) return null;
    const r = await fetch(address);
    if (!r.ok) return null;
    const type = r.headers.get('content-type') ?? '';
    const mime = MIME_BY_EXT[ext] ?? (type.startsWith('image/') ? type.split(';')[0] : 'image/png');
    return `data:${mime};base64,${bytesToBase64(new Uint8Array(await r.arrayBuffer()))}`;
  });
  return {
    markdown: applyReplacements(markdown, result.replacements),
    embedded: result.done,
    failed: result.failed,
  };
}

/** A byte count for people: "512 B", "3 KB", "1.5 MB". */
export const formatBytes = formatByteSize;

export function dataUriBytes(uri: string): number {
  const comma = uri.indexOf(',');
  const payload = comma < 0 ? '' : uri.slice(comma + 1);
  const pad = payload.endsWith('==') ? 2 : payload.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((payload.length * 3) / 4) - pad);
}

// --- web pictures pasted while a note had no folder -----------------------------------

const pendingWeb = new Map<string, Set<string>>();

export function rememberPendingWebPictures(tabId: string, targets: Iterable<string>): void {
  let set = pendingWeb.get(tabId);
  if (!set) pendingWeb.set(tabId, (set = new Set()));
  for (const t of targets) set.add(t);
}

export function takePendingWebPictures(tabId: string): string[] {
  const set = pendingWeb.get(tabId);
  pendingWeb.delete(tabId);
  return set ? [...set] : [];
}
