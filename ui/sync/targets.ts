// Which local folder syncs with which remote, the remote key the native side keeps
// the pair's state under, and the path rules. "/" is the only separator here: "\" is
// an ordinary character of a file name on this system.
import { KB_SYNC_FOLDER, type SyncProvider, type SyncSettings } from './settings';

export interface SyncTarget {
  module: string;
  provider: SyncProvider;
  /** The Knowledge Base folder. */
  localRoot: string;
  /** The Drive folder path, or the remote folder's path. */
  remote: string;
}

function withoutTrailingSlashes(path: string): string {
  return path.replace(/\/+$/, '');
}

/** The remote folder of the Knowledge Base inside a hub folder. */
export function hubKbFolder(hubPath: string): string {
  return `${withoutTrailingSlashes(hubPath)}/penrik/kb`;
}

export function syncTargets(settings: SyncSettings, kbRoot: string): SyncTarget[] {
  const hub = settings.hub;
  if (!hub || !settings.kbSync || !kbRoot) return [];
  if (hub.provider === 'drive') return [{ module: 'kb', provider: 'drive', localRoot: kbRoot, remote: KB_SYNC_FOLDER }];
  // A hub inside the Knowledge Base (or around it) would copy the folder into itself.
  if (!hub.localPath || hubFolderProblem(hub.localPath, kbRoot) !== null) return [];
  return [{ module: 'kb', provider: 'local', localRoot: kbRoot, remote: hubKbFolder(hub.localPath) }];
}

/** The key of the pair's recorded state on the native side. */
export function syncTargetKey(target: SyncTarget): string {
  return target.provider === 'drive' ? `drive:${target.remote}` : target.remote;
}

function folderForComparison(path: string): string {
  return `${path.replace(/[\\/]+$/, '').replace(/\\/g, '/').toLowerCase()}/`;
}

/**
 * Why a hub folder cannot be used with this Knowledge Base folder, or null. Letter
 * case is ignored here on purpose: a needless warning costs less than a hub that
 * lives inside the Knowledge Base on a disk that ignores case.
 */
export function hubFolderProblem(hubFolder: string, kbRoot: string): string | null {
  if (!hubFolder || !kbRoot) return null;
  const hub = folderForComparison(hubFolder);
  const kb = folderForComparison(kbRoot);
  if (hub === kb) return 'Hub folder and KB folder must be different.';
  if (hub.startsWith(kb)) return 'The sync folder is inside the Knowledge Base folder. Pick a folder outside it.';
  if (kb.startsWith(hub)) return 'The Knowledge Base folder is inside the sync folder. Pick a different sync folder.';
  return null;
}

/** The path of a file below a folder with "/" separators, or null (the folder itself, or outside it). */
export function syncRelativePath(root: string, path: string | null | undefined): string | null {
  if (!path) return null;
  const r = withoutTrailingSlashes(root);
  const p = withoutTrailingSlashes(path);
  if (p === r || !p.startsWith(`${r}/`)) return null;
  const rel = p.slice(r.length + 1);
  return rel === '' ? null : rel;
}
