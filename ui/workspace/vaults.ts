// The sidebar's folders ("vaults") and their trees, as plain functions: ids,
// labels, colours, the names of new files and the rows the tree shows. Paths are
// compared exactly: only separators and a trailing "/" are normalised.
import { comparablePath } from '../documents/paths';
import { makeExtPath } from '../mobile/external';
import type { Vault } from './session';

/** A node of a folder tree as the native side lists it. */
export interface VaultNode {
  kind: 'folder' | 'file';
  name: string;
  path: string;
  children?: VaultNode[];
  editable?: boolean;
}

/** Folder path → expanded; folders without an entry follow their depth. */
export type ExpandedMap = Record<string, boolean>;

export const VAULT_HUES = [10, 30, 50, 90, 140, 175, 200, 230, 270, 310, 340];
export const SIDEBAR_MIN_WIDTH = 180;
export const SIDEBAR_MAX_WIDTH = 480;
export const SIDEBAR_DEFAULT_WIDTH = 260;
/** The height of every row of the tree, in CSS pixels. */
export const TREE_ROW_HEIGHT = 26;

/** The hue of a folder's colour, from its path as picked (letter case counts). */
export function vaultHue(path: string): number {
  let h = 0;
  for (let i = 0; i < path.length; i++) h = (Math.imul(h, 31) + path.charCodeAt(i)) | 0;
  return VAULT_HUES[Math.abs(h) % VAULT_HUES.length];
}

/** A folder's id: its path with "/" separators and no trailing "/". */
export function vaultIdOf(path: string): string {
  return comparablePath(path.replace(/\\/g, '/'));
}

function segments(path: string): string[] {
  return path.split(/[\\/]+/).filter((s) => s !== '');
}

/** The last segment of a folder path; the path itself when it has none. */
export function vaultName(path: string): string {
  const segs = segments(path);
  return segs.length > 0 ? segs[segs.length - 1] : path;
}

/** Folders the phone builds keep by a bookmark instead of a path. */
export const EXT_VAULT_KIND = 'ios-bookmark';

/**
 * Where a folder's files are reached: its path, or for an external folder the
 * external path of its bookmark (its `path` is only shown).
 */
export function vaultRoot(vault: Pick<Vault, 'path' | 'kind' | 'bookmarkId'>): string {
  return vault.kind === EXT_VAULT_KIND && typeof vault.bookmarkId === 'string' ? makeExtPath(vault.bookmarkId) : vault.path;
}

export function makeVault(path: string, now: number): Vault {
  return { id: vaultIdOf(path), name: vaultName(path), path, colorHue: vaultHue(path), addedAt: now };
}

/**
 * Adds a folder: one already listed stays where it is and only notes the time;
 * a new one goes first. Answers the list and the folder's id.
 */
export function addVaultTo(vaults: Vault[], path: string, now: number): { vaults: Vault[]; id: string } {
  const id = vaultIdOf(path);
  if (vaults.some((v) => v.id === id)) {
    return { vaults: vaults.map((v) => (v.id === id ? { ...v, addedAt: now } : v)), id };
  }
  return { vaults: [makeVault(path, now), ...vaults], id };
}

/**
 * The labels of the picker: a folder whose last segment no other folder shares is
 * named by it; others add, in parentheses, as many of the segments before it as
 * it takes to tell them apart.
 */
export function vaultLabels(vaults: Vault[]): Map<string, string> {
  const segs = vaults.map((v) => segments(v.path));
  const last = segs.map((s) => (s.length > 0 ? s[s.length - 1] : ''));
  const labels = new Map<string, string>();
  vaults.forEach((v, i) => {
    const mine = segs[i];
    const name = last[i] || v.path;
    const shared = vaults.some((_, j) => j !== i && last[j] === last[i]);
    if (!shared || mine.length === 0) {
      labels.set(v.id, name);
      return;
    }
    const tail = (s: string[], k: number) => s.slice(Math.max(0, s.length - k)).join('/');
    let k = 1;
    while (k < mine.length && vaults.some((_, j) => j !== i && tail(segs[j], k) === tail(mine, k))) k++;
    labels.set(v.id, k === 1 ? name : `${name} (${mine.slice(mine.length - k, mine.length - 1).join('/')})`);
  });
  return labels;
}

/** A typed file name with the kind's extension added when it has none. */
export function newFileName(typed: string, ext: string): string {
  const name = typed.trim();
  return /\.[^.\\/]+$/.test(name) ? name : `${name}.${ext}`;
}

/** A name joined to a folder with "/". */
export function joinPath(folder: string, name: string): string {
  return `${folder.replace(/[\\/]+$/, '')}/${name}`;
}

/** Where a rename moves a path: its folder, "/" and the new name. */
export function renameTarget(oldPath: string, newName: string): string {
  const trimmed = oldPath.replace(/[\\/]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return `${at >= 0 ? trimmed.slice(0, at) : ''}/${newName}`;
}

/** A path shown inside its folder: the folder's name and the path below it. */
export function vaultRelativePath(path: string, vault: Vault | null | undefined): string {
  if (!vault) return path;
  const p = path.replace(/\\/g, '/');
  const folder = vaultRoot(vault).replace(/\\/g, '/');
  const rest = (folder === '' ? p : p.replace(folder, '')).replace(/^\/+/, '');
  return `${vault.name}/${rest}`;
}

export function isExpanded(map: ExpandedMap, path: string, depth: number): boolean {
  const v = map[path];
  return v === undefined ? depth === 0 : v;
}

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

/** One shown row of the tree. */
export interface TreeRow {
  node: VaultNode;
  depth: number;
  expanded: boolean;
}

/** The shown rows of a tree, each found by its place without listing the others. */
export interface TreeRows {
  readonly length: number;
  /** The row at `index`, from 0 to `length` - 1. */
  at(index: number): TreeRow;
}

// The places of the folders among a list of children. A short list is looked through
// each time, which costs less than finding it in a map (a large tree has thousands of
// them); a long list's places are kept, and a reload that changed nothing in it keeps
// the list (see `shareTree`), so they are worked out once.
const folderPlaces = new WeakMap<VaultNode[], readonly number[]>();
const KEEP_PLACES_FROM = 64;
const NO_PLACES: readonly number[] = [];

function foldersAmong(nodes: VaultNode[]): readonly number[] {
  if (nodes.length < KEEP_PLACES_FROM) return placesOf(nodes);
  let places = folderPlaces.get(nodes);
  if (!places) {
    places = placesOf(nodes);
    folderPlaces.set(nodes, places);
  }
  return places;
}

function placesOf(nodes: VaultNode[]): readonly number[] {
  let places: number[] | null = null;
  for (let i = 0; i < nodes.length; i++) {
    if (nodes[i].kind === 'folder') (places ??= []).push(i);
  }
  return places ?? NO_PLACES;
}

// The rows of one list of children at one depth. Only its folders are recorded, with
// the row each starts at and, when open, how many rows its children take; the files
// between two folders are found by counting. An open folder whose children hold
// folders of their own keeps their rows; one of files only needs nothing more, its
// rows being its children. So building the rows of a tree visits its folders and
// looks through their lists once, and makes nothing for a folder of files.
class ChildRows implements TreeRows {
  readonly length: number;
  private readonly places: readonly number[];
  private readonly starts: number[] = [];
  private readonly inner: (ChildRows | null)[] = [];
  private readonly innerLength: number[] = [];
  private readonly openAt: boolean[] = [];

  constructor(
    private readonly nodes: VaultNode[],
    private readonly depth: number,
    expanded: ExpandedMap,
    places: readonly number[],
  ) {
    this.places = places;
    let rows = 0;
    let before = 0;
    for (const place of places) {
      rows += place - before;
      const folder = nodes[place];
      const open = isExpanded(expanded, folder.path, depth);
      const children = open ? folder.children : undefined;
      let inner: ChildRows | null = null;
      let innerLength = 0;
      if (children && children.length > 0) {
        const below = foldersAmong(children);
        if (below.length > 0) {
          inner = new ChildRows(children, depth + 1, expanded, below);
          innerLength = inner.length;
        } else {
          innerLength = children.length;
        }
      }
      this.starts.push(rows);
      this.inner.push(inner);
      this.innerLength.push(innerLength);
      this.openAt.push(open);
      rows += 1 + innerLength;
      before = place + 1;
    }
    this.length = rows + nodes.length - before;
  }

  at(index: number): TreeRow {
    if (!Number.isInteger(index) || index < 0 || index >= this.length) throw new RangeError(`No row ${index} in a tree of ${this.length} rows`);
    // The last folder starting at or before the row.
    const starts = this.starts;
    let lo = 0;
    let hi = starts.length - 1;
    let f = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (starts[mid] <= index) {
        f = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (f < 0) return { node: this.nodes[index], depth: this.depth, expanded: false };
    const offset = index - starts[f];
    const place = this.places[f];
    const folder = this.nodes[place];
    if (offset === 0) return { node: folder, depth: this.depth, expanded: this.openAt[f] };
    const innerLength = this.innerLength[f];
    if (offset <= innerLength) {
      const inner = this.inner[f];
      // An open folder of files: its rows are its children.
      return inner ? inner.at(offset - 1) : { node: folder.children![offset - 1], depth: this.depth + 1, expanded: false };
    }
    return { node: this.nodes[place + offset - innerLength], depth: this.depth, expanded: false };
  }
}

const NO_ROWS: TreeRows = {
  length: 0,
  at(index) {
    throw new RangeError(`No row ${index} in a tree of 0 rows`);
  },
};

/** The rows the tree shows: the root's children, and those of every expanded folder. */
export function treeRows(root: VaultNode, expanded: ExpandedMap): TreeRows {
  return root.children && root.children.length > 0 ? new ChildRows(root.children, 0, expanded, foldersAmong(root.children)) : NO_ROWS;
}

/**
 * The next folder to list for the first `rows` rows of a tree put together from
 * folders listed one by one (a folder not listed yet has no `children`): the first
 * open one among those rows. Null when every one of them is known.
 */
function unlistedAmongFirst(root: VaultNode, expanded: ExpandedMap, rows: number): VaultNode | null {
  const shown = treeRows(root, expanded);
  for (let i = 0; i < Math.min(rows, shown.length); i++) {
    const r = shown.at(i);
    if (r.expanded && r.node.kind === 'folder' && !r.node.children) return r.node;
  }
  return null;
}

/** The tree with `folder`, one of its nodes, given its children; the rest is kept. */
function withChildren(root: VaultNode, folder: VaultNode, children: VaultNode[]): VaultNode {
  if (root === folder) return { ...folder, children };
  const list = root.children;
  if (!list) return root;
  for (let i = 0; i < list.length; i++) {
    const n = list[i];
    if (n.kind !== 'folder' || (n !== folder && !n.children)) continue;
    const next = withChildren(n, folder, children);
    if (next !== n) return { ...root, children: [...list.slice(0, i), next, ...list.slice(i + 1)] };
  }
  return root;
}

/**
 * The first `rows` rows of a folder's tree, put together from folders listed one by
 * one by `list` (which answers a folder's own entries, its sub-folders without
 * children): the folder itself, then each open folder among those rows until all are
 * known. Null once `moot` says the rows are no longer wanted.
 */
export async function headOfTree(
  root: string,
  list: (path: string) => Promise<VaultNode>,
  expanded: () => ExpandedMap,
  rows: number,
  moot: () => boolean,
): Promise<VaultNode | null> {
  let head = await list(root);
  for (;;) {
    if (moot()) return null;
    const next = unlistedAmongFirst(head, expanded(), rows);
    if (!next) return head;
    const grown = withChildren(head, next, (await list(next.path)).children ?? []);
    if (grown === head) return null;
    head = grown;
  }
}

export function hasFolder(root: VaultNode | null): boolean {
  return Boolean(root?.children?.some((n) => n.kind === 'folder'));
}

/**
 * The map after one of the toolbar's switches: every folder open, only the top
 * level open, or all closed. Entries of other folders stay.
 */
export function expandAllTo(root: VaultNode, map: ExpandedMap, how: 'all' | 'top' | 'none'): ExpandedMap {
  const next = { ...map };
  const walk = (nodes: VaultNode[] | undefined, depth: number) => {
    if (!nodes) return;
    for (const place of foldersAmong(nodes)) {
      const n = nodes[place];
      next[n.path] = how === 'all' || (how === 'top' && depth === 0);
      walk(n.children, depth + 1);
    }
  };
  walk(root.children, 0);
  return next;
}

/**
 * The new tree with every part that did not change taken from the old one, so an
 * unchanged reload answers the old tree itself and nothing shown is rebuilt.
 */
export function shareTree(old: VaultNode | null, next: VaultNode): VaultNode {
  if (!old) return next;
  return shared(old, next);
}

function shared(a: VaultNode, b: VaultNode): VaultNode {
  if (a === b) return a;
  if (a.kind !== b.kind || a.name !== b.name || a.path !== b.path || a.editable !== b.editable) return b;
  const ac = a.children;
  const bc = b.children;
  if (!ac || !bc) return ac === bc ? a : b;
  // An unchanged folder (the usual answer of a reload) allocates nothing.
  let children: VaultNode[] | null = null;
  for (let i = 0; i < bc.length; i++) {
    const old = ac[i];
    const s = old ? shared(old, bc[i]) : bc[i];
    if (children) children.push(s);
    else if (s !== old) children = [...ac.slice(0, i), s];
  }
  if (!children && ac.length === bc.length) return a;
  return { ...b, children: children ?? ac.slice(0, bc.length) };
}
