import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FolderSidebar, FolderTree } from './FolderSidebar';
import type { Vault } from './session';
import type { Sidebar } from './sidebar';
import { TREE_ROW_HEIGHT, type VaultNode } from './vaults';

// A root with folders of three files each, followed by loose files: scrolling far
// puts folder rows where file rows stood and the other way round.
function bigTree(folders: number): VaultNode {
  const children: VaultNode[] = [];
  for (let f = 0; f < folders; f++) {
    const path = `/v/folder-${f}`;
    children.push({
      kind: 'folder',
      name: `folder-${f}`,
      path,
      children: [0, 1, 2].map((i) => ({ kind: 'file', name: `note-${f}-${i}.md`, path: `${path}/note-${f}-${i}.md` })),
    });
  }
  for (let i = 0; i < 5; i++) children.push({ kind: 'file', name: `loose-${i}.md`, path: `/v/loose-${i}.md`, editable: i % 2 === 0 });
  return { kind: 'folder', name: 'v', path: '/v', children };
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('vault-tree') ? 300 : 0;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function shown() {
  return [...document.querySelectorAll<HTMLElement>('.vault-tree-row')]
    .map((el) => ({
      el,
      top: Number(/translateY\((\d+)px\)/.exec(el.style.transform)?.[1]),
      path: el.dataset.path,
      folder: el.classList.contains('vault-tree-folder-row'),
      chevron: el.querySelector('.vault-tree-chevron') !== null,
      expanded: el.getAttribute('aria-expanded'),
      name: el.querySelector('.vault-tree-name')?.textContent,
      nonEditable: el.classList.contains('non-editable'),
      pad: el.style.paddingLeft,
    }))
    .sort((a, b) => a.top - b.top);
}

describe('scrolling a long folder tree', () => {
  it('shows each row of the new stretch as that row, on the elements of the rows that left', () => {
    const tree = bigTree(400);
    const sidebar = { toggleFolder: vi.fn(), treeAction: vi.fn() } as unknown as Sidebar;
    const open = vi.fn();
    render(<FolderTree sidebar={sidebar} tree={tree} expanded={{}} activePath="/v/folder-399/note-399-1.md" diagramAvailable={false} openPathInTab={open} />);
    const scroller = document.querySelector<HTMLElement>('.vault-tree')!;
    const before = shown();
    expect(before[0]).toMatchObject({ path: '/v/folder-0', folder: true, chevron: true, expanded: 'true', pad: '8px' });
    expect(before[1]).toMatchObject({ path: '/v/folder-0/note-0-0.md', folder: false, chevron: false, expanded: null, pad: '34px' });

    // Far down, near the end: the last folder's files, then the loose files.
    let top = 1597 * TREE_ROW_HEIGHT;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => top });
    act(() => {
      fireEvent.scroll(scroller);
    });
    const after = shown();
    const first = after.findIndex((r) => r.path === '/v/folder-399/note-399-1.md');
    expect(first).toBeGreaterThanOrEqual(0);
    expect(after.slice(first, first + 6).map((r) => [r.path, r.folder, r.chevron, r.pad, r.nonEditable])).toEqual([
      ['/v/folder-399/note-399-1.md', false, false, '34px', false],
      ['/v/folder-399/note-399-2.md', false, false, '34px', false],
      ['/v/loose-0.md', false, false, '22px', false],
      ['/v/loose-1.md', false, false, '22px', true],
      ['/v/loose-2.md', false, false, '22px', false],
      ['/v/loose-3.md', false, false, '22px', true],
    ]);
    // Every row stands where its place says and only the active file is marked.
    for (const r of after) expect(r.name).toBe(r.path!.split('/').pop());
    expect(document.querySelectorAll('.vault-tree-row.active')).toHaveLength(1);
    expect(document.querySelector<HTMLElement>('.vault-tree-row.active')!.dataset.path).toBe('/v/folder-399/note-399-1.md');
    // The elements were taken over; only rows beyond the first stretch's count are new.
    const kept = new Set(before.map((r) => r.el));
    expect(after.filter((r) => kept.has(r.el)).length).toBe(Math.min(before.length, after.length));

    // A press on a taken-over row acts on its new file, and back at the top on the folder.
    fireEvent.click(after[first].el);
    expect(open).toHaveBeenCalledWith('/v/folder-399/note-399-1.md');
    fireEvent.click(after[first + 3].el);
    expect(open).toHaveBeenCalledTimes(1);
    top = 0;
    act(() => {
      fireEvent.scroll(scroller);
    });
    const back = shown();
    expect(back.slice(0, 2).map((r) => [r.path, r.folder, r.chevron, r.expanded])).toEqual([
      ['/v/folder-0', true, true, 'true'],
      ['/v/folder-0/note-0-0.md', false, false, null],
    ]);
    fireEvent.click(back[0].el);
    expect(sidebar.toggleFolder).toHaveBeenCalledWith('/v/folder-0', 0);
  });

  it('gives each folder its own chevron, so a row taken over by another folder never turns one', () => {
    const tree = bigTree(400);
    // Every other folder closed: places that move to the next folder change its state.
    const expanded = Object.fromEntries(tree.children!.filter((n) => n.kind === 'folder').map((n, i) => [n.path, i % 2 === 0]));
    const sidebar = { toggleFolder: vi.fn(), treeAction: vi.fn() } as unknown as Sidebar;
    render(<FolderTree sidebar={sidebar} tree={tree} expanded={expanded} activePath={null} diagramAvailable={false} openPathInTab={vi.fn()} />);
    const scroller = document.querySelector<HTMLElement>('.vault-tree')!;
    let top = 0;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => top });
    const chevrons = () =>
      new Map(
        shown()
          .filter((r) => r.folder)
          .map((r) => [r.el.querySelector('.vault-tree-chevron')!, { path: r.path, open: r.expanded }]),
      );
    const seen = chevrons();
    for (const at of [3, 7, 130, 131, 599]) {
      top = at * TREE_ROW_HEIGHT;
      act(() => {
        fireEvent.scroll(scroller);
      });
      for (const [el, now] of chevrons()) {
        const before = seen.get(el);
        if (before) expect(now).toEqual(before);
        seen.set(el, now);
        expect(el.className).toBe(now.open === 'true' ? 'vault-tree-chevron expanded' : 'vault-tree-chevron');
        expect(now.open).toBe(String(expanded[now.path!]));
      }
    }
  });

  it('places only the rows in view on a scroll, not every row of the tree', () => {
    const tree = bigTree(2000);
    // Every look at a node's path is counted.
    let reads = 0;
    const count = (n: VaultNode) => {
      const path = n.path;
      Object.defineProperty(n, 'path', { get: () => (reads++, path) });
      for (const c of n.children ?? []) count(c);
    };
    count(tree);
    const sidebar = { toggleFolder: vi.fn(), treeAction: vi.fn() } as unknown as Sidebar;
    render(<FolderTree sidebar={sidebar} tree={tree} expanded={{}} activePath={null} diagramAvailable={false} openPathInTab={vi.fn()} />);
    const scroller = document.querySelector<HTMLElement>('.vault-tree')!;
    let top = 0;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => top });
    for (const at of [12, 500, 4000]) {
      reads = 0;
      top = at * TREE_ROW_HEIGHT;
      act(() => {
        fireEvent.scroll(scroller);
      });
      expect(shown().find((r) => r.top === top)?.path).toBe(tree.children![Math.floor(at / 4)].path);
      expect(reads).toBeLessThan(500);
    }
  });
});

describe('presses on the tree', () => {
  // A nested folder, a loose note and a file that cannot be edited, all shown.
  const tree: VaultNode = {
    kind: 'folder',
    name: 'v',
    path: '/v',
    children: [
      {
        kind: 'folder',
        name: 'a',
        path: '/v/a',
        children: [{ kind: 'folder', name: 'b', path: '/v/a/b', children: [{ kind: 'file', name: 'x.md', path: '/v/a/b/x.md' }] }],
      },
      { kind: 'file', name: 'y.md', path: '/v/y.md' },
      { kind: 'file', name: 'z.bin', path: '/v/z.bin', editable: false },
    ],
  };
  const setup = () => {
    const sidebar = { toggleFolder: vi.fn(), treeAction: vi.fn() } as unknown as Sidebar;
    const open = vi.fn();
    render(<FolderTree sidebar={sidebar} tree={tree} expanded={{ '/v/a': true, '/v/a/b': true }} activePath={null} diagramAvailable={false} openPathInTab={open} />);
    const part = (path: string, selector: string) => {
      const row = shown().find((r) => r.path === path)!.el;
      return selector ? row.querySelector<HTMLElement>(selector)! : row;
    };
    return { sidebar, open, part, list: document.querySelector<HTMLElement>('.vault-tree-inner')! };
  };

  it('acts on the row pressed, wherever in the row the press lands, and on nothing beside the rows', () => {
    const cases: [string, string, 'toggle' | 'open' | 'none', unknown[]][] = [
      ['/v/a', '.vault-tree-chevron', 'toggle', ['/v/a', 0]],
      ['/v/a/b', '.vault-tree-name', 'toggle', ['/v/a/b', 1]],
      ['/v/a/b/x.md', '.vault-tree-icon', 'open', ['/v/a/b/x.md']],
      ['/v/y.md', '', 'open', ['/v/y.md']],
      ['/v/z.bin', '.vault-tree-name', 'none', []],
    ];
    for (const [path, selector, what, args] of cases) {
      const { sidebar, open, part } = setup();
      fireEvent.click(part(path, selector));
      expect(sidebar.toggleFolder).toHaveBeenCalledTimes(what === 'toggle' ? 1 : 0);
      expect(open).toHaveBeenCalledTimes(what === 'open' ? 1 : 0);
      if (what === 'toggle') expect(sidebar.toggleFolder).toHaveBeenCalledWith(...args);
      if (what === 'open') expect(open).toHaveBeenCalledWith(...args);
      cleanup();
    }
    const { sidebar, open, list } = setup();
    fireEvent.click(list);
    expect(sidebar.toggleFolder).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });

  it("opens the menu of the row pressed, with that row's folder, and none beside the rows", () => {
    const cases: [string, string, { path: string; kind: string; parent: string }][] = [
      ['/v/a/b', '.vault-tree-icon', { path: '/v/a/b', kind: 'folder', parent: '/v/a/b' }],
      ['/v/a/b/x.md', '.vault-tree-name', { path: '/v/a/b/x.md', kind: 'file', parent: '/v/a/b' }],
      ['/v/z.bin', '', { path: '/v/z.bin', kind: 'file', parent: '/v' }],
    ];
    for (const [path, selector, target] of cases) {
      const { sidebar, part } = setup();
      expect(fireEvent.contextMenu(part(path, selector))).toBe(false);
      fireEvent.click([...document.querySelectorAll<HTMLElement>('.tree-context-menu button')].find((b) => b.textContent === 'Rename')!);
      expect(sidebar.treeAction).toHaveBeenCalledWith('rename', target);
      cleanup();
    }
    const { list } = setup();
    expect(fireEvent.contextMenu(list)).toBe(true);
    expect(document.querySelector('.tree-context-menu')).toBeNull();
  });
});

describe('the tree while it loads and when it comes', () => {
  const sidebar = { toggleFolder: vi.fn(), treeAction: vi.fn() } as unknown as Sidebar;
  const view = (tree: VaultNode | null) => (
    <FolderTree sidebar={sidebar} tree={tree} expanded={{}} activePath={null} diagramAvailable={false} openPathInTab={vi.fn()} />
  );
  const note = () => document.querySelector('.vault-tree-placeholder')?.textContent ?? null;

  it('shows a note in place of rows for a tree not loaded, not a folder, or with nothing in it', () => {
    const cases: [VaultNode | null, string | null, number][] = [
      [null, 'Loading…', 0],
      [{ kind: 'file', name: 'v', path: '/v' }, 'Vault root is not a folder.', 0],
      [{ kind: 'folder', name: 'v', path: '/v' }, 'This folder has no Markdown files yet.', 0],
      [{ kind: 'folder', name: 'v', path: '/v', children: [] }, 'This folder has no Markdown files yet.', 0],
      [{ kind: 'folder', name: 'v', path: '/v', children: [{ kind: 'file', name: 'a.md', path: '/v/a.md' }] }, null, 1],
    ];
    for (const [tree, text, rows] of cases) {
      render(view(tree));
      expect([note(), shown().length, document.querySelector('[role="tree"]') !== null]).toEqual([text, rows, rows > 0]);
      cleanup();
    }
  });

  it('draws the rows of a tree that comes after "Loading…"', () => {
    const { rerender } = render(view(null));
    expect(note()).toBe('Loading…');
    rerender(view(bigTree(400)));
    expect(note()).toBeNull();
    expect(shown().slice(0, 2).map((r) => [r.path, r.top])).toEqual([
      ['/v/folder-0', 0],
      ['/v/folder-0/note-0-0.md', TREE_ROW_HEIGHT],
    ]);
  });

  const bar = { ...sidebar, labels: () => new Map<string, string>() } as unknown as Sidebar;
  const vaultsAt = (paths: string[]): Vault[] =>
    paths.map((path) => ({ id: path, name: path.slice(1), path, colorHue: 10, addedAt: 0 }));
  /** The whole sidebar over `vaults`, the active one showing `tree` or, while it loads, `head`. */
  const wholeSidebar = (vaults: Vault[], activeVaultId: string, tree: VaultNode | null, head: VaultNode | null) => (
    <FolderSidebar
      sidebar={bar}
      vaults={vaults}
      activeVaultId={activeVaultId}
      tree={tree}
      head={head}
      expanded={{}}
      width={260}
      activePath={null}
      diagramAvailable={false}
      openPathInTab={vi.fn()}
    />
  );

  it("draws a loading tree's first rows, with the toolbar's folds only once the whole tree is in", () => {
    const whole = bigTree(400);
    // The first rows' folders listed alone: the later folders without their children.
    const head = { ...whole, children: whole.children!.map((f, i) => (i < 8 ? f : { ...f, children: undefined })) };
    const vaults = vaultsAt(['/v']);
    const at = (tree: VaultNode | null, first: VaultNode | null) => wholeSidebar(vaults, '/v', tree, first);
    const folds = () => document.querySelector('[aria-label="Expand all folders"]') !== null;
    const { rerender } = render(at(null, head));
    const early = shown().map((r) => [r.path, r.top]);
    expect(early.slice(0, 2)).toEqual([
      ['/v/folder-0', 0],
      ['/v/folder-0/note-0-0.md', TREE_ROW_HEIGHT],
    ]);
    expect(folds()).toBe(false);
    rerender(at(whole, null));
    expect(shown().map((r) => [r.path, r.top])).toEqual(early);
    expect(folds()).toBe(true);
  });

  it("shows the next vault's tree from its top, however far down the last one was", () => {
    const vaults = vaultsAt(['/v', '/w']);
    const at = (activeVaultId: string, tree: VaultNode | null) => wholeSidebar(vaults, activeVaultId, tree, null);
    const { rerender } = render(at('/v', bigTree(400)));
    const scroller = document.querySelector<HTMLElement>('.vault-tree')!;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => 900 * TREE_ROW_HEIGHT });
    act(() => {
      fireEvent.scroll(scroller);
    });
    expect(shown()[0].top).toBeGreaterThan(800 * TREE_ROW_HEIGHT);
    // A switch shows "Loading…" until the other vault's tree comes.
    rerender(at('/w', null));
    expect([note(), shown().length]).toEqual(['Loading…', 0]);
    const other = bigTree(400);
    rerender(at('/w', other));
    expect(shown().slice(0, 2).map((r) => [r.path, r.top])).toEqual([
      ['/v/folder-0', 0],
      ['/v/folder-0/note-0-0.md', TREE_ROW_HEIGHT],
    ]);
  });
});
