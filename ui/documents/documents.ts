// The page's one gateway for reading and writing document files.
import { invoke } from '../shell/invoke';
import { extRead, extReadBytes, extWrite, isExtPath, makeExtPath, parseExtPath } from '../mobile/external';
import { assetUrl } from '../shell/asset';
import { imageFileChanged } from '../pictures/references';
import { base64ToBytes } from '../shell/base64';
import { open as openDialog, save as saveDialog } from '../shell/dialog';
import { isDiagramPath, isEmailPath, isReadOnlyPath, OPEN_FILE_FILTERS, type FileFilter } from './kinds';
import { baseName, extensionOf } from './paths';

export interface OpenedDocument {
  name: string;
  path: string;
  content: string;
  savedContent: string;
  dirty: false;
  diskMtime: number | null;
  diskSize: number | null;
}

export interface DiskStat {
  mtime: number;
  size: number;
}

export type FileCheckResult = { state: 'ok'; stat: DiskStat } | { state: 'missing' } | { state: 'unreachable' };

/** What a save needs of a document; a tab serves as one. */
export interface DocumentToSave {
  name: string;
  path: string | null;
  content: string;
  savedContent: string;
}

/** A document just written: the same record as one just opened. */
export type SavedDocument = OpenedDocument;

export const EMAIL_READ_ONLY = 'Emails open read-only. Use Convert to note to make a copy you can edit';
export const DIAGRAM_READ_ONLY = 'Diagrams open read-only';

/** Every CR LF and every lone CR becomes LF. */
export function toLf(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

export function documentName(path: string): string {
  return baseName(path) || 'Untitled.md';
}

interface FileStat {
  mtime_ms: number;
  size: number;
}

/** The file's status; null for a missing file, a folder or an external-folder path. */
export async function statFile(path: string): Promise<DiskStat | null> {
  if (isExtPath(path)) return null;
  const st = await invoke<FileStat | null>('file_stat', { path });
  if (!st || typeof st !== 'object') return null;
  return { mtime: Number(st.mtime_ms), size: Number(st.size) };
}

/** The status of a file just written whose own status could not be read. */
export const WRITTEN_STATUS_UNKNOWN: DiskStat = Object.freeze({ mtime: -1, size: -1 });

async function statOrNone(path: string): Promise<DiskStat | null> {
  try {
    return await statFile(path);
  } catch {
    return null;
  }
}

/** The file's status within a time limit; never fails. */
export function checkFile(path: string, limitMs = 3000): Promise<FileCheckResult> {
  return new Promise((resolve) => {
    let done = false;
    const timer = setTimeout(() => finish({ state: 'unreachable' }), limitMs);
    function finish(r: FileCheckResult) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve(r);
    }
    statFile(path).then(
      (st) => finish(st ? { state: 'ok', stat: st } : { state: 'missing' }),
      () => finish({ state: 'unreachable' }),
    );
  });
}

async function readText(path: string): Promise<string> {
  if (!isExtPath(path)) return invoke<string>('read_text_file', { path });
  const { bookmarkId, relPath } = parseExtPath(path);
  return extRead(bookmarkId, relPath);
}

/** The file's text with LF endings; null on any failure. */
export async function readFileTextNormalized(path: string): Promise<string | null> {
  try {
    return toLf(await readText(path));
  } catch {
    return null;
  }
}

function opened(path: string, text: string, st: DiskStat | null, name = documentName(path)): OpenedDocument {
  const content = toLf(text);
  return {
    name,
    path,
    content,
    savedContent: content,
    dirty: false,
    diskMtime: st ? st.mtime : null,
    diskSize: st ? st.size : null,
  };
}

/** Reads a document; e-mail and diagram files come back with empty text, unread. */
export async function openDocumentByPath(path: string): Promise<OpenedDocument> {
  const text = isReadOnlyPath(path) ? '' : await readText(path);
  return opened(path, text, await statOrNone(path));
}

/**
 * The open dialog. The picked file is read like any other path, so a binary or
 * non-UTF-8 file is refused here too and a later save cannot overwrite it with a
 * lossy decoding.
 */
export async function openDocument(): Promise<OpenedDocument | null> {
  const path = await openDialog({ multiple: false, directory: false, filters: OPEN_FILE_FILTERS });
  if (!path) return null;
  return openDocumentByPath(path);
}

interface InitialFile {
  path: string;
  content: string;
}

export async function openInitialDocument(): Promise<OpenedDocument | null> {
  const file = await invoke<InitialFile | null>('open_initial_file');
  if (!file || typeof file.path !== 'string') return null;
  const text = isReadOnlyPath(file.path) ? '' : String(file.content ?? '');
  return opened(file.path, text, await statOrNone(file.path));
}

export async function takePendingOpenFiles(): Promise<string[]> {
  try {
    const list = await invoke<unknown>('take_pending_open');
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

export async function filterSupportedPaths(paths: string[]): Promise<string[]> {
  if (paths.length === 0) return [];
  try {
    const list = await invoke<unknown>('filter_supported_paths', { paths });
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

// Documents are always replaced through a temporary file and a rename, so a failed
// or interrupted write leaves the old text on disk rather than a torn file.
async function writeText(path: string, content: string): Promise<void> {
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    await extWrite(bookmarkId, relPath, content);
  } else {
    await invoke('write_text_file', { path, content, atomic: true });
  }
}

/** Writes a document to its path (or asks for one); answers it as saved. */
export async function saveDocument(doc: DocumentToSave): Promise<SavedDocument | DocumentToSave> {
  if (doc.path && isEmailPath(doc.path)) throw EMAIL_READ_ONLY;
  if (doc.path && isDiagramPath(doc.path)) throw DIAGRAM_READ_ONLY;
  if (!doc.path) return (await saveDocumentAs(doc)) ?? doc;
  const path = doc.path;
  const content = toLf(doc.content);
  await writeText(path, content);
  // The write went through, so the file was on disk a moment ago even when another
  // program removes it before its status is read: the tab then keeps a status that
  // matches no real file, and the next look at the disk asks about the deletion.
  if (isExtPath(path)) return opened(path, content, null, doc.name);
  return opened(path, content, (await statOrNone(path)) ?? WRITTEN_STATUS_UNKNOWN, doc.name);
}

/**
 * Writes a document into an external folder at a path relative to the folder's root;
 * such files have no disk time or size.
 */
export async function saveDocumentToExt(doc: DocumentToSave, bookmarkId: string, relPath: string): Promise<SavedDocument> {
  const content = toLf(doc.content);
  await extWrite(bookmarkId, relPath, content);
  const name = relPath.split('/').pop() || 'Untitled.md';
  return { name, path: makeExtPath(bookmarkId, relPath), content, savedContent: content, dirty: false, diskMtime: null, diskSize: null };
}

/** The name typed for an untitled save into an external folder: trimmed, ".md" added when it has no extension. */
export function extSaveName(answer: string): string {
  const name = answer.trim();
  return /\.[^./\\]+$/.test(name) ? name : `${name}.md`;
}

/** The save dialog's filters for a document name. */
export function saveFilters(name: string): FileFilter[] {
  const ext = extensionOf(name);
  if (ext === '' || ext === 'md' || ext === 'markdown') {
    return [
      { name: 'Markdown', extensions: ['md', 'markdown'] },
      { name: 'All files', extensions: ['*'] },
    ];
  }
  return [
    { name: `${ext.toUpperCase()} file`, extensions: [ext] },
    { name: 'All files', extensions: ['*'] },
  ];
}

/** The save dialog, then the write; null when cancelled. */
export async function saveDocumentAs(doc: DocumentToSave, folder?: string | null): Promise<OpenedDocument | null> {
  const name = doc.name || 'Untitled.md';
  // The system's dialog cannot use an external-folder path: it proposes the name alone.
  const defaultPath = folder && !isExtPath(folder) ? `${folder.replace(/[\\/]+$/, '')}/${name}` : name;
  const path = await saveDialog({ defaultPath, filters: saveFilters(name) });
  if (!path) return null;
  const content = toLf(doc.content);
  await writeText(path, content);
  return opened(path, content, await statOrNone(path));
}

/** A path beside the document for a save dialog. */
export function defaultExportPath(documentPath: string | null | undefined, fileName: string): string {
  if (!documentPath || isExtPath(documentPath)) return fileName;
  const at = Math.max(documentPath.lastIndexOf('/'), documentPath.lastIndexOf('\\'));
  if (at < 0) return fileName;
  const sep = documentPath.includes('\\') ? '\\' : '/';
  return documentPath.slice(0, at) + sep + fileName;
}

export async function openExternal(url: string): Promise<void> {
  await invoke('open_external', { url });
}

export async function openHtmlInBrowser(path: string | null | undefined, content: string): Promise<void> {
  await invoke('open_html_in_browser', { path: path ?? null, content });
}

export async function readFileBytes(path: string): Promise<Uint8Array> {
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    return base64ToBytes(await extReadBytes(bookmarkId, relPath));
  }
  const r = await fetch(assetUrl(path));
  if (!r.ok) throw new Error(`Could not read the file (${r.status})`);
  return new Uint8Array(await r.arrayBuffer());
}

/** Writes a diagram file and tells every shown copy of the picture to reload. */
export async function writeDiagramFile(path: string, text: string): Promise<void> {
  await writeText(path, text);
  if (isExtPath(path)) return;
  imageFileChanged(path);
}
