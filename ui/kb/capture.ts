// Captures into the Knowledge Base: "penrik://kb" links, the global shortcut that
// adds the clipboard as a draft, and the pictures a note brings along.
import { isExtPath } from '../documents/external';
import { extReadBytes } from '../mobile/external';
import { extPictureAt, pictureNameParts } from '../pictures/extPictures';
import { baseName } from '../documents/paths';
import { htmlToMarkdown } from '../pictures/htmlToMarkdown';
import { resolveImageFsPath } from '../pictures/references';
import { saveImage } from '../pictures/saveImage';
import { readText as readClipboardText } from '../shell/clipboard';
import { isRegistered, register, unregister } from '../shell/globalShortcut';
import { invoke } from '../shell/invoke';
import { readBoolPref } from '../workspace/prefs';
import type { CreateKbEntryFields } from './commands';
import { kbCaptureTypes } from './model';

export function parseKbCaptureUrl(text: string): CreateKbEntryFields | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'penrik:') return null;
  const where = (url.host || url.pathname.replace(/^\/+/, '')).toLowerCase();
  if (where !== 'kb') return null;
  const q = url.searchParams;
  const fields: CreateKbEntryFields = { content: q.get('content') ?? q.get('text') ?? '' };
  const title = q.get('title');
  if (title !== null) fields.title = title;
  const tags = q.get('tags');
  if (tags) {
    const list = tags.split(',').map((t) => t.trim()).filter(Boolean);
    if (list.length) fields.tags = list;
  }
  const type = q.get('type')?.toLowerCase();
  if (type && kbCaptureTypes.includes(type)) fields.type = type;
  const source = q.get('source');
  if (source !== null) fields.source = source;
  return fields;
}

export interface KbShortcut {
  ok: boolean;
  unregister: () => Promise<void>;
}

const NONE: KbShortcut = { ok: false, unregister: async () => {} };

export async function registerKbShortcut(accelerator: string, enabled: boolean, callback: () => void): Promise<KbShortcut> {
  if (!enabled || !accelerator) return NONE;
  try {
    if (await isRegistered(accelerator)) await unregister(accelerator);
    await register(accelerator, (event) => {
      if (event.state !== 'Released') callback();
    });
    return { ok: true, unregister: () => unregister(accelerator).catch(() => {}) };
  } catch {
    return NONE;
  }
}

async function clipboardHtml(): Promise<string> {
  try {
    const html = await invoke<string | null>('read_clipboard_html');
    return typeof html === 'string' ? html : '';
  } catch {
    return '';
  }
}

/** What the shortcut adds: the clipboard's web content as Markdown when asked for, else its text. */
export async function clipboardCaptureContent(): Promise<string> {
  const [text, html] = await Promise.all([readClipboardText().catch(() => ''), clipboardHtml()]);
  if (readBoolPref('capture.pasteWebAsMarkdown', true) && html.trim()) {
    const md = htmlToMarkdown(html).trim();
    if (md) return md;
  }
  return text ?? '';
}

const ASSET_REF = /assets\/[^\s)"'<>]+/g;

/** The body with the pictures it refers to copied into the Knowledge Base's "assets" folder. */
export async function copyAssetsIntoKb(body: string, sourcePath: string | null, root: string): Promise<string> {
  if (!sourcePath) return body;
  const refs = [...new Set(body.match(ASSET_REF) ?? [])];
  const destDir = root.replace(/[/\\]+$/, '') + '/assets';
  const copied = new Map<string, string>();
  for (const ref of refs) {
    try {
      let name: string | null = null;
      if (isExtPath(sourcePath)) {
        // Read through the external folder's commands, then saved like a pasted picture.
        const at = extPictureAt(sourcePath, ref);
        if (!at) continue;
        const base64 = await extReadBytes(at.bookmarkId, at.relPath);
        const { stem, ext } = pictureNameParts(ref);
        name = await saveImage(destDir, { base64, ext, bytes: 0 }, stem);
        if (name) copied.set(ref, `assets/${baseName(name)}`);
        continue;
      }
      const src = resolveImageFsPath(ref, sourcePath);
      if (!src) continue;
      name = await invoke<string>('copy_file_into', { src, destDir });
      if (name) copied.set(ref, `assets/${baseName(name)}`);
    } catch {
      // this picture keeps its old reference
    }
  }
  if (copied.size === 0) return body;
  let out = body;
  for (const [from, to] of copied) out = out.split(from).join(to);
  return out;
}
