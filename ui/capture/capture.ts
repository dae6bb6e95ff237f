// Quick Capture: text and pictures from the clipboard shortcuts and from links of
// other programs, put into the tab in front or into a new note. Links are outside
// input: they choose only between a few safe targets, name no file and read only
// picture files, and every refusal is said in the status line.
import { documentKind } from '../documents/kinds';
import { flushPendingEditorChanges } from '../editor/changeDelivery';
import { parseKbCaptureUrl } from '../kb/capture';
import { createKbEntry } from '../kb/commands';
import { bumpKbRefresh, captureToKb, kbSession } from '../kb/kbSession';
import { assetsFolderOf } from '../pictures/host';
import { htmlToMarkdown } from '../pictures/htmlToMarkdown';
import { pictureDataUri, pictureOfBytes, type PictureData } from '../pictures/pictureData';
import { extFromBytes } from '../pictures/pictureType';
import { saveImage } from '../pictures/saveImage';
import { isPlanTab, showsPlan } from '../plan/planTab';
import { assetUrl } from '../shell/asset';
import { errorText } from '../shell/invoke';
import { joinBytes } from '../shell/textBytes';
import { bringToFront } from '../shell/window';
import type { Tab } from '../workspace/session';
import type { WorkspaceState } from '../workspace/state';
import { activeTabOf, newDocument } from '../workspace/tabs';
import { loadCaptureSettings, type AppendSeparator, type CaptureSettings } from './captureSettings';
import { captureFileStem } from './captureStem';
import { parseCaptureUrl, parsePictureCaptureUrl, refusalOf, type PictureCaptureRequest } from './captureUrl';
import { findConnectedApp, loadConnectedApps } from './connectedApps';

/** The largest picture file a link may bring: 25 MiB. */
export const MAX_CAPTURE_PICTURE_BYTES = 26_214_400;

export const NOTHING_TO_CAPTURE = 'Nothing to capture: the clipboard is empty or holds no text';
export const LINKS_OFF = 'Links from other apps are turned off: turn them on in Settings > Links from apps';

/** What capture needs of the workspace. */
export interface CaptureHost {
  get(): WorkspaceState;
  update(fn: (s: WorkspaceState) => Partial<WorkspaceState>): void;
  setStatus(text: string): void;
}

let host: CaptureHost | null = null;
let settings: CaptureSettings | null = null;
/** Picture captures run one after another, in arrival order. */
let pictureChain: Promise<void> = Promise.resolve();

/** Captures report to this workspace from now on (null disconnects). */
export function connectCapture(h: CaptureHost | null, record: CaptureSettings | null = null): void {
  host = h;
  settings = record;
}

/** The capture record follows the settings dialog. */
export function setCaptureSettings(record: CaptureSettings): void {
  settings = record;
}

function currentSettings(): CaptureSettings {
  return settings ?? loadCaptureSettings();
}

function status(text: string): void {
  host?.setStatus(text);
}

/** Brings the main window forward (unminimized, shown, focused); failures are ignored. */
export function focusMainWindow(): void {
  void bringToFront();
}

export function separatorText(separator: AppendSeparator | string): string {
  if (separator === 'rule') return '\n\n---\n\n';
  if (separator === 'newline') return '\n';
  return '\n\n';
}

// --- targets ---------------------------------------------------------------------------

/** A tab text may be appended to: Markdown not shown as a plan, HTML or another text file. */
export function takesText(tab: Tab): boolean {
  const kind = documentKind(tab.path ?? tab.name);
  if (kind === 'markdown') return !showsPlan(tab);
  return kind === 'text' || kind === 'html';
}

/** A tab pictures may be added to: Markdown that is no plan, or HTML. */
export function pictureTargetKind(tab: Tab): 'markdown' | 'html' | null {
  const kind = documentKind(tab.path ?? tab.name);
  if (kind === 'markdown') return isPlanTab(tab) ? null : 'markdown';
  return kind === 'html' ? 'html' : null;
}

function currentTab(): Tab | null {
  return host ? activeTabOf(host.get()) : null;
}

/** Appends to a tab that still exists: the old text without trailing blanks, the separator, the addition. */
function appendToTab(id: string, addition: string, separator: string): Tab | null {
  if (!host) return null;
  // Text typed in the last frame is in the tab before it is extended.
  flushPendingEditorChanges();
  const tab = host.get().tabs.find((t) => t.id === id);
  if (!tab) return null;
  const content = tab.content.trim() === '' ? addition : tab.content.replace(/\s+$/, '') + separator + addition;
  host.update((s) => ({
    tabs: s.tabs.map((t) => (t.id === id ? { ...t, content } : t)),
    activeTabId: id,
    sidebarView: 'vault',
  }));
  return tab;
}

/** A new unsaved tab holding `text`, active in Live mode with the cursor on its last line. */
function newCaptureTab(ext: string, text: string): Tab {
  const h = host!;
  const { patch, tab } = newDocument(h.get(), ext, text);
  const unsaved: Tab = { ...tab, savedContent: '' };
  h.update(() => ({
    ...patch,
    tabs: patch.tabs!.map((t) => (t.id === tab.id ? unsaved : t)),
    cursorLine: text.split('\n').length,
    sidebarView: 'vault',
  }));
  return unsaved;
}

// --- text ------------------------------------------------------------------------------

export async function captureText(text: string, html: string, mode: 'new' | 'append'): Promise<void> {
  if (!host) return;
  const s = currentSettings();
  const tab = mode === 'append' ? currentTab() : null;
  const target = tab && takesText(tab) ? tab : null;
  const markdown = target ? documentKind(target.path ?? target.name) === 'markdown' : s.format === 'md';
  let body = text ?? '';
  if (markdown && s.pasteWebAsMarkdown && html.trim() !== '') {
    const md = htmlToMarkdown(html).trim();
    if (md) body = md;
  }
  if (body.trim() === '') {
    status(NOTHING_TO_CAPTURE);
    return;
  }
  if (target && appendToTab(target.id, body, separatorText(s.separator))) {
    status(`Appended clipboard to ${target.name}`);
    if (s.focusAppend) focusMainWindow();
    return;
  }
  const made = newCaptureTab(s.format, body);
  status(`Captured clipboard to ${made.name}`);
  if (s.focusNew) focusMainWindow();
}

// --- pictures --------------------------------------------------------------------------

/** The body's bytes, or null once more than `max` arrived. */
async function bytesWithin(r: Response, max: number): Promise<Uint8Array | null> {
  const declared = Number(r.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > max) {
    void r.body?.cancel().catch(() => {});
    return null;
  }
  const reader = r.body?.getReader();
  if (!reader) {
    const all = new Uint8Array(await r.arrayBuffer());
    return all.length > max ? null : all;
  }
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > max) {
      void reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
  return joinBytes(parts);
}

/**
 * A picture file a link names: only an absolute path, read through the asset scheme,
 * at most 25 MiB, and PNG, JPEG, GIF or WebP by its first bytes. Null otherwise.
 */
export async function readCapturedPicture(path: string): Promise<PictureData | null> {
  if (!path.startsWith('/')) return null;
  try {
    const r = await fetch(assetUrl(path));
    if (!r.ok) return null;
    const bytes = await bytesWithin(r, MAX_CAPTURE_PICTURE_BYTES);
    if (!bytes) return null;
    const ext = extFromBytes(bytes);
    return ext ? pictureOfBytes(bytes, ext) : null;
  } catch {
    return null;
  }
}

/** The Markdown of a capture: the text, then one picture reference per target, a blank line apart. */
export function captureMarkdown(text: string, targets: readonly string[], caption: string): string {
  const alt = caption.replace(/[[\]\r\n]/g, ' ').trim();
  const parts = text.trim() ? [text.trim()] : [];
  for (const t of targets) parts.push(`![${alt}](${t})`);
  return parts.join('\n\n');
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
}

/** What an HTML tab gets: the text in a P element, and each picture inline in its own. */
export function captureHtml(text: string, pictures: readonly PictureData[], caption: string): string {
  const lines = text.trim() ? [`<p>${escapeHtml(text.trim())}</p>`] : [];
  for (const p of pictures) lines.push(`<p><img src="${pictureDataUri(p)}" alt="${escapeHtml(caption)}"></p>`);
  return lines.join('\n');
}

/** Queues a picture capture behind the ones before it; a failure is reported and the queue goes on. */
export function queuePictureCapture(work: () => Promise<void>): Promise<void> {
  pictureChain = pictureChain.then(work).catch((e) => status(errorText(e) || 'Capture failed'));
  return pictureChain;
}

export async function captureWithPictures(request: PictureCaptureRequest): Promise<void> {
  const app = findConnectedApp(loadConnectedApps(), request.key);
  if (!app) {
    status(
      `Pictures from ${request.source || 'another app'} were not added: connect the app in Settings > Capture first`,
    );
    return;
  }
  const source = request.source || app.name;
  const pictures: PictureData[] = [];
  let unreadable = 0;
  for (const path of request.images) {
    const p = await readCapturedPicture(path);
    if (p) pictures.push(p);
    else unreadable += 1;
  }
  if (pictures.length === 0 && request.text.trim() === '') {
    status(`Nothing from ${source} was added: its pictures could not be read`);
    return;
  }
  await deliverPictureCapture({ ...request, source }, pictures, unreadable);
}

export async function deliverPictureCapture(
  request: PictureCaptureRequest,
  pictures: readonly PictureData[],
  unreadable: number,
): Promise<void> {
  if (!host) return;
  const s = currentSettings();
  const n = pictures.length;
  const from = request.source ? ` from ${request.source}` : ' from the clipboard';
  const count = `${n} picture${n === 1 ? '' : 's'}`;
  const note = unreadable > 0 ? ` (${unreadable} could not be read)` : '';
  const stem = captureFileStem(request.source, new Date());
  const focusOr = (fallback: boolean) => {
    if (request.focus ?? fallback) focusMainWindow();
  };

  if (request.action === 'kb') {
    const root = kbSession().root;
    if (!root) {
      status('Choose a Knowledge Base folder first, in Settings');
      return;
    }
    const folder = `${root.replace(/[\\/]+$/, '')}/assets`;
    const targets: string[] = [];
    for (const p of pictures) targets.push(`assets/${await saveImage(folder, p, stem)}`);
    await createKbEntry(root, {
      content: captureMarkdown(request.text, targets, request.caption),
      title: request.title,
      tags: request.tags,
      source: request.source || undefined,
      status: 'inbox',
    });
    bumpKbRefresh();
    status(`Saved ${count}${from} to the Knowledge Base inbox${note}`);
    focusOr(false);
    return;
  }

  if (request.action === 'append') {
    const tab = currentTab();
    let kind = tab ? pictureTargetKind(tab) : null;
    const limit = s.htmlImageMaxMB * 1024 * 1024;
    if (kind === 'html' && pictures.some((p) => p.bytes > limit)) kind = null;
    if (tab && kind) {
      let addition: string;
      if (kind === 'html') {
        addition = captureHtml(request.text, pictures, request.caption);
      } else {
        const folder = assetsFolderOf({ tabId: tab.id, path: tab.path, name: tab.name, active: true });
        const targets: string[] = [];
        for (const p of pictures) targets.push(folder ? `assets/${await saveImage(folder, p, stem)}` : pictureDataUri(p));
        addition = captureMarkdown(request.text, targets, request.caption);
      }
      if (appendToTab(tab.id, `${addition}\n`, separatorText(s.separator))) {
        status(`Added ${count}${from} to ${tab.name}${note}`);
        focusOr(s.focusAppend);
        return;
      }
      // The tab was closed while its pictures were saved: they start a note instead.
    }
  }

  const made = newCaptureTab('md', `${captureMarkdown(request.text, pictures.map(pictureDataUri), request.caption)}\n`);
  status(`Started ${made.name} with ${count}${from}${note}`);
  focusOr(s.focusNew);
}

// --- links -----------------------------------------------------------------------------

/**
 * One capture link from another program. Answers false while links are turned off,
 * so that a queue of waiting links is dropped from this one on.
 */
export function handleCaptureUrl(url: string): boolean {
  if (!currentSettings().urlSchemeEnabled) {
    status(LINKS_OFF);
    return false;
  }
  const pictures = parsePictureCaptureUrl(url);
  if (pictures) {
    void queuePictureCapture(() => captureWithPictures(pictures));
    return true;
  }
  const kb = parseKbCaptureUrl(url);
  if (kb) {
    void captureToKb(kb);
    return true;
  }
  const text = parseCaptureUrl(url);
  if (text) {
    void captureText(text.text, '', text.mode).catch((e) => status(errorText(e) || 'Capture failed'));
    return true;
  }
  status(refusalOf(url) ?? 'A link from another app was ignored');
  return true;
}

/** Waits for the picture captures queued so far. For tests and the close. */
export function pictureCapturesSettled(): Promise<void> {
  return pictureChain;
}
