import { describe, expect, it } from 'vitest';
import type { Vault } from './session';
import {
  addVaultTo,
  clampSidebarWidth,
  expandAllTo,
  headOfTree,
  isExpanded,
  makeVault,
  newFileName,
  renameTarget,
  shareTree,
  treeRows,
  vaultHue,
  vaultIdOf,
  vaultLabels,
  vaultName,
  vaultRelativePath,
  type ExpandedMap,
  type TreeRow,
  type TreeRows,
  type VaultNode,
} from './vaults';

const vaults = (...paths: string[]): Vault[] => paths.map((p) => makeVault(p, 1));
const listed = (rows: TreeRows): TreeRow[] => Array.from({ length: rows.length }, (_, i) => rows.at(i));

describe('folder ids, names and colours', () => {
  it.each([
    ['/home/u/Notes', '/home/u/Notes', 'Notes'],
    ['/home/u/notes/', '/home/u/notes', 'notes'],
    ['/home/u//notes//', '/home/u/notes', 'notes'],
    ['C:\\Users\\a\\Notes\\', 'C:/Users/a/Notes', 'Notes'],
    ['/', '/', '/'],
  ])('%s has the id %s and the name %s', (path, id, name) => {
    expect(vaultIdOf(path)).toBe(id);
    expect(vaultName(path)).toBe(name);
  });

  it.each([
    ['/home/u/notes', 10],
    ['ก', 340],
    ['', 10],
  ])('the hue of %j is %i', (path, hue) => {
    expect(vaultHue(path)).toBe(hue);
  });

  it('keeps the hue in the list for long paths whose hash wraps', () => {
    const hue = vaultHue('/a/very/long/path/'.repeat(40));
    expect([10, 30, 50, 90, 140, 175, 200, 230, 270, 310, 340]).toContain(hue);
  });

  it('adds /home/u/Notes and /home/u/notes as two folders, /home/u/notes/ again as the same one', () => {
    let list: Vault[] = [];
    list = addVaultTo(list, '/home/u/notes', 1).vaults;
    list = addVaultTo(list, '/home/u/Notes', 2).vaults;
    expect(list.map((v) => v.path)).toEqual(['/home/u/Notes', '/home/u/notes']);
    const again = addVaultTo(list, '/home/u/notes/', 3);
    expect(again.id).toBe('/home/u/notes');
    expect(again.vaults.map((v) => [v.path, v.addedAt])).toEqual([
      ['/home/u/Notes', 2],
      ['/home/u/notes', 3],
    ]);
  });
});

describe('labels of folders that share a name', () => {
  it.each<[string[], string[]]>([
    [['/w/notes', '/h/notes'], ['notes (w)', 'notes (h)']],
    [['/a/x/notes', '/b/x/notes'], ['notes (a/x)', 'notes (b/x)']],
    [['/d/a/x/notes', '/e/a/x/notes'], ['notes (d/a/x)', 'notes (e/a/x)']],
    [['/w/notes', '/w/Notes'], ['notes', 'Notes']],
    [['/w/notes', '/h/other'], ['notes', 'other']],
    [['/notes', '/w/notes'], ['notes', 'notes (w)']],
    [['C:\\work\\notes', 'C:\\home\\notes'], ['notes (work)', 'notes (home)']],
  ])('%j', (paths, labels) => {
    const list = vaults(...paths);
    const got = vaultLabels(list);
    expect(list.map((v) => got.get(v.id))).toEqual(labels);
  });
});

describe('names and paths of the file operations', () => {
  it.each([
    ['ideas', 'md', 'ideas.md'],
    ['  ideas  ', 'md', 'ideas.md'],
    ['ideas.txt', 'md', 'ideas.txt'],
    ['archive/old.md', 'md', 'archive/old.md'],
    ['v1.', 'md', 'v1..md'],
    ['a.b/c', 'txt', 'a.b/c.txt'],
    ['ไอเดีย', 'md', 'ไอเดีย.md'],
  ])('%j as a new %s file is %j', (typed, ext, name) => {
    expect(newFileName(typed, ext)).toBe(name);
  });

  it.each([
    ['/n/notes.md', 'Notes.md', '/n/Notes.md'],
    ['/n/notes.md', 'sub/x.md', '/n/sub/x.md'],
    ['/n/folder/', 'other', '/n/other'],
    ['/a.md', 'b.md', '/b.md'],
  ])('renaming %s to %s moves it to %s', (from, name, to) => {
    expect(renameTarget(from, name)).toBe(to);
  });

  it.each<[string, Vault | null, string]>([
    ['/home/u/notes/a/b.md', makeVault('/home/u/notes', 1), 'notes/a/b.md'],
    ['/home/u/notes/b.md', makeVault('/home/u/notes/', 1), 'notes/b.md'],
    ['/home/u/notes/b.md', null, '/home/u/notes/b.md'],
    // Only the first occurrence of the folder goes.
    ['/x/x/y.md', makeVault('/x', 1), 'x/x/y.md'],
  ])('Copy Vault Path of %s', (path, vault, text) => {
    expect(vaultRelativePath(path, vault)).toBe(text);
  });

  it.each([
    [100, 180],
    [180.4, 180],
    [300.6, 301],
    [1000, 480],
  ])('a dragged width of %d is %d', (w, out) => {
    expect(clampSidebarWidth(w)).toBe(out);
  });
});

const tree: VaultNode = {
  kind: 'folder',
  name: 'n',
  path: '/n',
  children: [
    {
      kind: 'folder',
      name: 'a',
      path: '/n/a',
      children: [
        { kind: 'folder', name: 'deep', path: '/n/a/deep', children: [{ kind: 'file', name: 'z.md', path: '/n/a/deep/z.md', editable: true }] },
        { kind: 'file', name: 'x.md', path: '/n/a/x.md', editable: true },
      ],
    },
    { kind: 'file', name: 'top.md', path: '/n/top.md', editable: true },
  ],
};

describe('the rows of the tree', () => {
  it('opens top-level folders and closes deeper ones unless the map says otherwise', () => {
    expect(isExpanded({}, '/n/a', 0)).toBe(true);
    expect(isExpanded({}, '/n/a/deep', 1)).toBe(false);
    expect(listed(treeRows(tree, {})).map((r) => `${r.depth}:${r.node.name}`)).toEqual(['0:a', '1:deep', '1:x.md', '0:top.md']);
    expect(listed(treeRows(tree, { '/n/a': false })).map((r) => r.node.name)).toEqual(['a', 'top.md']);
    expect(listed(treeRows(tree, { '/n/a/deep': true })).map((r) => r.node.name)).toEqual(['a', 'deep', 'z.md', 'x.md', 'top.md']);
  });

  it.each([
    ['no children', { kind: 'folder', name: 'e', path: '/e', children: [] } as VaultNode],
    ['no list of children', { kind: 'folder', name: 'e', path: '/e' } as VaultNode],
  ])('a root with %s has no rows, and asking for one is an error', (_, root) => {
    expect(treeRows(root, {}).length).toBe(0);
    expect(() => treeRows(root, {}).at(0)).toThrow(RangeError);
  });

  it('asking for a row outside the tree is an error', () => {
    const rows = treeRows(tree, {});
    for (const at of [-1, rows.length, 1.5, Number.NaN]) expect(() => rows.at(at)).toThrow(RangeError);
  });

  // Random trees of files and folders in any order, with empty folders, files between
  // folders and open, closed and unnamed folders, against a plain walk of the tree. The
  // wide ones have lists long enough that their folders' places are kept between calls.
  it.each([
    [1, 12],
    [2, 12],
    [3, 12],
    [4, 12],
    [5, 12],
    [6, 12],
    [7, 200],
    [9, 200],
  ])('finds every row by its place as a walk of the tree lists them (seed %i, up to %i entries at the top)', (seed, width) => {
    let state = seed;
    const random = () => ((state = (state * 1103515245 + 12345) & 0x7fffffff) / 0x80000000);
    let made = 0;
    const folder = (path: string, depth: number): VaultNode => {
      const children: VaultNode[] = [];
      const count = Math.floor(random() * (depth === 0 ? width : 6));
      for (let i = 0; i < count; i++) {
        const p = `${path}/e${made++}`;
        children.push(depth < 3 && random() < 0.4 ? folder(p, depth + 1) : { kind: 'file', name: p, path: p, editable: true });
      }
      return { kind: 'folder', name: path, path, children };
    };
    const root = folder('/r', 0);
    const expanded: ExpandedMap = {};
    const mark = (n: VaultNode) => {
      if (n.kind !== 'folder') return;
      const r = random();
      if (r < 0.35) expanded[n.path] = true;
      else if (r < 0.7) expanded[n.path] = false;
      n.children?.forEach(mark);
    };
    root.children!.forEach(mark);
    const walked: TreeRow[] = [];
    const walk = (nodes: VaultNode[] | undefined, depth: number) => {
      for (const node of nodes ?? []) {
        const open = node.kind === 'folder' && isExpanded(expanded, node.path, depth);
        walked.push({ node, depth, expanded: open });
        if (open) walk(node.children, depth + 1);
      }
    };
    walk(root.children, 0);
    expect(listed(treeRows(root, expanded))).toEqual(walked);
    // The same again after every folder is opened and after all are closed.
    for (const how of ['all', 'none'] as const) {
      const map = expandAllTo(root, expanded, how);
      const rows = listed(treeRows(root, map));
      expect(rows.every((r) => r.node.kind === 'file' || r.expanded === (how === 'all'))).toBe(true);
      expect(rows.length).toBe(how === 'all' ? made : root.children!.length);
    }
  });

  it('expands all, the top level only, or nothing, keeping entries of other folders', () => {
    const other = { '/elsewhere': true };
    expect(expandAllTo(tree, other, 'all')).toEqual({ '/elsewhere': true, '/n/a': true, '/n/a/deep': true });
    expect(expandAllTo(tree, other, 'top')).toEqual({ '/elsewhere': true, '/n/a': true, '/n/a/deep': false });
    expect(expandAllTo(tree, other, 'none')).toEqual({ '/elsewhere': true, '/n/a': false, '/n/a/deep': false });
  });

  it('answers the old tree for an unchanged reload, and shares the untouched parts of a changed one', () => {
    const copy = JSON.parse(JSON.stringify(tree)) as VaultNode;
    expect(shareTree(tree, copy)).toBe(tree);
    const changed = JSON.parse(JSON.stringify(tree)) as VaultNode;
    changed.children![1].name = 'renamed.md';
    const merged = shareTree(tree, changed);
    expect(merged).not.toBe(tree);
    expect(merged.children![0]).toBe(tree.children![0]);
    expect(merged.children![1].name).toBe('renamed.md');
  });

  const copyOf = () => JSON.parse(JSON.stringify(tree)) as VaultNode;
  const inA = (t: VaultNode) => t.children![0].children!;
  it.each([
    ['a file added at the end', (t: VaultNode) => inA(t).push({ kind: 'file', name: 'y.md', path: '/n/a/y.md', editable: true })],
    ['a file added first', (t: VaultNode) => inA(t).unshift({ kind: 'file', name: 'a.md', path: '/n/a/a.md', editable: true })],
    ['the last file gone', (t: VaultNode) => inA(t).pop()],
    ['the first entry gone', (t: VaultNode) => inA(t).shift()],
    ['a file made read-only', (t: VaultNode) => (inA(t)[1].editable = false)],
  ])('after %s, the merged tree equals the new answer and keeps the untouched folder', (_, change) => {
    const next = copyOf();
    change(next);
    const merged = shareTree(tree, next);
    expect(merged).toEqual(next);
    expect(merged).not.toBe(tree);
    expect(merged.children![1]).toBe(tree.children![1]);
    expect(tree).toEqual(copyOf()); // the old tree is left as it was
  });
});

describe('the first rows of a tree before the whole comes', () => {
  // A folder's own entries as the native side lists one: its sub-folders without children.
  const lister = (whole: VaultNode) => {
    const asked: string[] = [];
    const find = (n: VaultNode, path: string): VaultNode | undefined =>
      n.path === path ? n : n.children?.map((c) => find(c, path)).find(Boolean);
    const list = async (path: string): Promise<VaultNode> => {
      asked.push(path);
      const f = find(whole, path);
      if (!f?.children) throw `Not a folder: ${path}`;
      return { ...f, children: f.children.map(({ children: _below, ...n }) => n) };
    };
    return { list, asked };
  };
  const shape = (rows: TreeRows, n: number) => listed(rows).slice(0, n).map((r) => `${r.depth}:${r.node.path}:${r.expanded}`);
  // Folders first, as the native side sorts them, some wide and some deep.
  const big: VaultNode = {
    kind: 'folder',
    name: 'big',
    path: '/big',
    children: [
      ...Array.from({ length: 30 }, (_, f): VaultNode => ({
        kind: 'folder',
        name: `f${f}`,
        path: `/big/f${f}`,
        children: [
          ...(f % 3 === 0 ? [{ kind: 'folder', name: 'sub', path: `/big/f${f}/sub`, children: [{ kind: 'file', name: 's.md', path: `/big/f${f}/sub/s.md`, editable: true }] } as VaultNode] : []),
          ...Array.from({ length: f % 4 }, (_, i): VaultNode => ({ kind: 'file', name: `n${i}.md`, path: `/big/f${f}/n${i}.md`, editable: i !== 2 })),
        ],
      })),
      { kind: 'file', name: 'top.md', path: '/big/top.md', editable: true },
    ],
  };

  it.each([
    ['default folds', {}, 1],
    ['default folds', {}, 12],
    ['default folds', {}, 40],
    ['every folder open', expandAllTo(big, {}, 'all'), 25],
    ['every folder closed', expandAllTo(big, {}, 'none'), 25],
    ['some closed, a deep one open', { '/big/f0': false, '/big/f3/sub': true, '/big/f6': false }, 10],
    ['more rows than the tree has', expandAllTo(big, {}, 'all'), 1000],
  ] as [string, ExpandedMap, number][])('with %s, the first rows (%i) are those of the whole tree, in order and fold', async (_, expanded, n) => {
    const { list, asked } = lister(big);
    const head = await headOfTree('/big', list, () => expanded, n, () => false);
    const whole = treeRows(big, expanded);
    expect(head).not.toBeNull();
    expect(shape(treeRows(head!, expanded), n)).toEqual(shape(whole, n));
    // Only the folders those rows need are listed, each once.
    expect(new Set(asked).size).toBe(asked.length);
    expect(asked.length).toBeLessThanOrEqual(1 + Math.min(n, whole.length));
  });

  it('lists no folder below the rows asked for, and follows folds changed while it runs', async () => {
    const { list, asked } = lister(big);
    let expanded: ExpandedMap = {};
    const head = await headOfTree('/big', async (p) => {
      // The user closes the first folder while its own listing is on its way.
      if (p === '/big/f0') expanded = { '/big/f0': false };
      return list(p);
    }, () => expanded, 3, () => false);
    expect(asked).toEqual(['/big', '/big/f0', '/big/f1']);
    expect(shape(treeRows(head!, expanded), 3)).toEqual(shape(treeRows(big, expanded), 3));
  });

  it('gives up once it is no longer wanted, and passes on a failure to list', async () => {
    const { list, asked } = lister(big);
    let wanted = true;
    const moot = () => !wanted;
    const stopped = headOfTree('/big', async (p) => {
      wanted = false;
      return list(p);
    }, () => ({}), 40, moot);
    await expect(stopped).resolves.toBeNull();
    expect(asked).toEqual(['/big']);
    await expect(headOfTree('/missing', list, () => ({}), 40, () => false)).rejects.toBe('Not a folder: /missing');
  });
});
