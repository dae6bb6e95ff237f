// What the phone's Files page shows of a listing, kept apart from its drawing:
// dates, names, tiles, the filter, folder steps and the names of new files.
import type { DirEntryInfo } from './appState';
import type { ExternalFolderRef } from './external';
import { makeExtPath } from './external';
import { vaultDisplayNames } from './vaultNames';
import type { ShellIconName } from './shellIcons';

const DAY_MS = 86_400_000;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const two = (n: number) => String(n).padStart(2, '0');

function localMidnight(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** "Today, 09:05", "Yesterday", "3 Jan", or "3 Jan 2024" in another year. */
export function relativeDate(t: number | null | undefined, now: number = Date.now()): string {
  if (!t || !Number.isFinite(t)) return '';
  // Midnights differ by 23 or 25 hours across a clock change; rounding absorbs it.
  const days = Math.round((localMidnight(now) - localMidnight(t)) / DAY_MS);
  const d = new Date(t);
  if (days === 0) return `Today, ${two(d.getHours())}:${two(d.getMinutes())}`;
  if (days === 1) return 'Yesterday';
  const day = `${d.getDate()} ${MONTHS[d.getMonth()]}`;
  return d.getFullYear() === new Date(now).getFullYear() ? day : `${day} ${d.getFullYear()}`;
}

/** The name shown in a row: one trailing ".md" or ".markdown" dropped. */
export function displayName(name: string): string {
  return name.replace(/\.(md|markdown)$/i, '');
}

export type TileKind = 'plan' | 'note' | 'file';

export function tileKind(entry: Pick<DirEntryInfo, 'name' | 'isPlan'>): TileKind {
  if (entry.isPlan) return 'plan';
  return /\.(md|markdown|txt)$/i.test(entry.name) ? 'note' : 'file';
}

const CODE_EXTENSIONS = /\.(js|ts|tsx|jsx|json|py|rs|go|css|htm|html|yml|yaml|sh|toml|xml)$/i;

export function fileIcon(entry: Pick<DirEntryInfo, 'name' | 'isPlan'>): ShellIconName {
  if (entry.isPlan) return 'calendar';
  if (entry.name.toLowerCase().endsWith('.md')) return 'file-text';
  if (CODE_EXTENSIONS.test(entry.name)) return 'file-code';
  return 'file';
}

// The names of a listing in lower case, made once per listing rather than per keystroke.
const lowerNames = new WeakMap<readonly DirEntryInfo[], string[]>();

/**
 * The entries whose name holds the trimmed filter, without regard to case. When every
 * entry matches, the listing itself is answered, so what shows it need not change.
 */
export function filterEntries(list: DirEntryInfo[], filter: string): DirEntryInfo[] {
  const needle = filter.trim().toLowerCase();
  if (needle === '') return list;
  let names = lowerNames.get(list);
  if (!names) {
    names = list.map((e) => e.name.toLowerCase());
    lowerNames.set(list, names);
  }
  const out: DirEntryInfo[] = [];
  for (let i = 0; i < list.length; i++) if (names[i].includes(needle)) out.push(list[i]);
  return out.length === list.length ? list : out;
}

/** The folder above, never above the root; the root itself stays. */
export function upOneFolder(folder: string, root: string): string {
  if (folder === root) return folder;
  const trimmed = folder.replace(/\/+$/, '');
  const up = trimmed.slice(0, Math.max(0, trimmed.lastIndexOf('/')));
  return up.length < root.length ? root : up;
}

/** The title of a folder below the root: its last "/"-separated segment. */
export function folderTitle(folder: string): string {
  const trimmed = folder.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

export function externalRoot(folder: ExternalFolderRef): string {
  return makeExtPath(folder.bookmarkId, '');
}

/** "Files" for the app's folder; an external folder's display name for its root. */
export function rootTitle(root: string, notesRoot: string, external: ExternalFolderRef[]): string {
  if (root === notesRoot) return 'Files';
  const folder = external.find((f) => externalRoot(f) === root);
  if (!folder) return 'Files';
  const names = vaultDisplayNames(external.map((f) => ({ id: f.bookmarkId, name: f.name, path: f.displayPath })));
  return names.get(folder.bookmarkId) || folder.name;
}

/** "note-20250103-090507": the prefix and the local time of `now`. */
export function newFileStem(prefix: 'note' | 'text', now: Date = new Date()): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `${prefix}-${date}-${time}`;
}

/** The folder list after a pick: the new folder first, an older entry of it dropped. */
export function withPickedFolder(list: ExternalFolderRef[], picked: ExternalFolderRef): ExternalFolderRef[] {
  return [picked, ...list.filter((f) => f.bookmarkId !== picked.bookmarkId)];
}
