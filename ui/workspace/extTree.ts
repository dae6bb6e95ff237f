// The sidebar's tree of an external folder, built on the page from one listing per
// folder: the native side has no tree call for these folders. Listings run one after
// another, at most 12 levels below the root; a folder whose listing fails shows as
// empty.
import { extList, makeExtPath } from '../mobile/external';
import type { VaultNode } from './vaults';

export const EXT_TREE_MAX_DEPTH = 12;

/** The last segment of a path without its trailing separators; the whole text when that is empty. */
function nodeName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  const last = trimmed.slice(at + 1);
  return last === '' ? path : last;
}

async function folderNode(bookmarkId: string, relDir: string, depth: number): Promise<VaultNode> {
  const path = makeExtPath(bookmarkId, relDir);
  const children: VaultNode[] = [];
  if (depth <= EXT_TREE_MAX_DEPTH) {
    let entries: Awaited<ReturnType<typeof extList>> = [];
    try {
      entries = await extList(bookmarkId, relDir);
    } catch {
      entries = [];
    }
    for (const entry of Array.isArray(entries) ? entries : []) {
      if (entry.isDir) children.push(await folderNode(bookmarkId, entry.path, depth + 1));
      else children.push({ kind: 'file', name: entry.name, path: makeExtPath(bookmarkId, entry.path), editable: true });
    }
  }
  // The root's own path is the bare scheme and id, so its name is the bookmark id.
  const name = relDir === '' ? bookmarkId : nodeName(path);
  return { kind: 'folder', name, path, children };
}

/** The whole tree of the external folder with this bookmark id. */
export function listExtTree(bookmarkId: string): Promise<VaultNode> {
  return folderNode(bookmarkId, '', 0);
}
