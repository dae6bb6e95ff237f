import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { insertDroppedPictures } from '../pictures/insertDropped';
import { promptText } from './prompt';
import { handleDrop, NOTHING_TO_OPEN } from './drop';
import { treeRows, type VaultNode } from './vaults';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
vi.mock('./prompt', () => ({ promptText: vi.fn(async () => null), confirmAsk: vi.fn(async () => false) }));
vi.mock('../pictures/insertDropped', () => ({ insertDroppedPictures: vi.fn(async () => {}) }));

let ws: Workspace;
const answer = (text: string | null) => vi.mocked(promptText).mockResolvedValueOnce(text);
const tabPaths = () => ws.get().tabs.map((t) => t.path);
const rows = () => ws.get().vaultTree?.children?.map((n) => n.name) ?? null;

beforeEach(() => {
  native.reset();
  localStorage.clear();
  vi.mocked(promptText).mockReset().mockResolvedValue(null);
  ws = new Workspace();
});

afterEach(() => ws.dispose());

async function withVault(path = '/home/u/notes'): Promise<void> {
  native.folders.add(path);
  ws.sidebar.addVault(path);
  await ws.sidebar.reloadTree();
}

describe('folders in the sidebar', () => {
  it('adds a folder, opens the sidebar on it and loads its tree', async () => {
    ws.update(() => ({ sidebarOpen: false }));
    native.put('/home/u/notes/a.md', 'a');
    await withVault();
    const s = ws.get();
    expect(s.activeVaultId).toBe('/home/u/notes');
    expect(s.sidebarOpen).toBe(true);
    expect(s.status).toBe('Opened vault /home/u/notes');
    expect(rows()).toEqual(['a.md']);
  });

  it('removes a folder without touching the disk', async () => {
    native.put('/home/u/notes/a.md', 'a');
    await withVault();
    ws.sidebar.removeVault('/home/u/notes');
    expect(ws.get().vaults).toEqual([]);
    expect(ws.get().activeVaultId).toBeNull();
    expect(ws.get().status).toBe('Removed notes from sidebar (files kept on disk)');
    expect(native.files.has('/home/u/notes/a.md')).toBe(true);
  });

  it('switches views: the sidebar key opens the folders over the Knowledge Base, the ribbon button toggles it', () => {
    ws.update(() => ({ sidebarOpen: true, sidebarView: 'vault' }));
    ws.toggleSidebar();
    expect([ws.get().sidebarOpen, ws.get().sidebarView]).toEqual([false, 'vault']);
    ws.toggleKbView();
    expect([ws.get().sidebarOpen, ws.get().sidebarView]).toEqual([true, 'kb']);
    ws.toggleKbView();
    expect([ws.get().sidebarOpen, ws.get().sidebarView]).toEqual([false, 'kb']);
    ws.toggleKbView();
    ws.toggleSidebar();
    expect([ws.get().sidebarOpen, ws.get().sidebarView]).toEqual([true, 'vault']);
  });

  it('coalesces reloads asked while one runs into one more, and drops the answer of a folder no longer active', async () => {
    native.put('/a/x.md', 'x');
    native.put('/b/y.md', 'y');
    await withVault('/a');
    const count = () => native.names().filter((c) => c === 'vault_list_files').length;
    const before = count();
    const held = native.hold('vault_list_files');
    const first = ws.sidebar.reloadTree();
    await held.reached;
    void ws.sidebar.reloadTree();
    void ws.sidebar.reloadTree();
    const last = ws.sidebar.reloadTree();
    held.release();
    await first;
    await last;
    expect(count()).toBe(before + 2);

    const slow = native.hold('vault_list_files');
    const stale = ws.sidebar.reloadTree();
    await slow.reached;
    ws.sidebar.addVault('/b');
    slow.release();
    await stale;
    await ws.sidebar.reloadTree();
    expect(ws.get().activeVaultId).toBe('/b');
    expect(rows()).toEqual(['y.md']);
  });

  it('a reload of an unchanged folder keeps the tree it has; a change, or another folder shown meanwhile, loads it whole', async () => {
    native.put('/a/x.md', 'x');
    native.put('/b/y.md', 'y');
    await withVault('/a');
    const shown = ws.get().vaultTree;
    await ws.sidebar.reloadTree();
    // Only the first load asked for the tree whole; later ones named its fingerprint.
    const asked = native.calls.filter((c) => c.cmd === 'vault_list_files').map((c) => c.args.unless);
    expect(asked[0]).toBe('');
    expect(asked.length).toBeGreaterThan(1);
    expect(asked.slice(1).every((u) => typeof u === 'string' && u !== '')).toBe(true);
    expect(ws.get().vaultTree).toBe(shown);

    native.put('/a/z.md', 'z');
    await ws.sidebar.reloadTree();
    expect(rows()).toEqual(['x.md', 'z.md']);

    // Away and back: the folder shows "Loading…" again, so its tree must come whole.
    ws.sidebar.addVault('/b');
    await ws.sidebar.reloadTree();
    ws.sidebar.switchVault('/a');
    expect(ws.get().vaultTree).toBeNull();
    await ws.sidebar.reloadTree();
    expect(rows()).toEqual(['x.md', 'z.md']);
  });

  describe('the first rows of a large folder, shown while its whole tree is read', () => {
    // 40 folders of 5 files: the window's rows (768 px of 26 px rows) end in the sixth folder.
    const names = (t: VaultNode | null) => (t ? listedRows(t).slice(0, 30) : null);
    const listedRows = (t: VaultNode) => {
      const rows = treeRows(t, ws.get().treeExpanded);
      return Array.from({ length: rows.length }, (_, i) => `${rows.at(i).depth}:${rows.at(i).node.name}`);
    };
    beforeEach(() => {
      for (let f = 0; f < 40; f++) for (let i = 0; i < 5; i++) native.put(`/big/d${String(f).padStart(2, '0')}/n${i}.md`, '');
    });
    const rowsLater = async (field: 'treeHead' | 'vaultTree') => {
      await vi.waitFor(() => expect(ws.get()[field]).not.toBeNull());
      return ws.get()[field];
    };

    it('shows the rows in view at once, then the whole tree in their place', async () => {
      const whole = native.hold('vault_list_files');
      ws.sidebar.addVault('/big');
      await whole.reached;
      const head = await rowsLater('treeHead');
      expect(ws.get().vaultTree).toBeNull();
      // Only the folders of the rows in view were listed on their own.
      const listedAlone = native.calls.filter((c) => c.cmd === 'vault_list_folder').map((c) => c.args.path);
      expect(listedAlone).toEqual(['/big', ...['00', '01', '02', '03', '04'].map((d) => `/big/d${d}`)]);
      whole.release();
      const tree = await rowsLater('vaultTree');
      expect(ws.get().treeHead).toBeNull();
      expect(listedRows(tree!)).toHaveLength(240);
      expect(names(head)).toEqual(names(tree));
    });

    it('shows nothing early once the whole tree has come, the folder changed or the listing failed', async () => {
      const alone = native.hold('vault_list_folder');
      ws.sidebar.addVault('/big');
      await alone.reached;
      await rowsLater('vaultTree');
      alone.release();
      await ws.sidebar.reloadTree();
      expect(ws.get().treeHead).toBeNull();

      native.put('/other/a.md', '');
      ws.sidebar.removeVault('/big');
      const late = native.hold('vault_list_folder');
      const whole = native.hold('vault_list_files');
      ws.sidebar.addVault('/big');
      await late.reached;
      ws.sidebar.addVault('/other');
      late.release();
      await new Promise((r) => setTimeout(r, 0));
      expect(ws.get().treeHead).toBeNull();
      whole.release();
      await vi.waitFor(() => expect(rows()).toEqual(['a.md']));
      expect(ws.get().treeHead).toBeNull();

      const failing = native.hold('vault_list_files');
      ws.sidebar.switchVault('/big');
      await failing.reached;
      await rowsLater('treeHead');
      native.failing.set('vault_list_files', 'Permission denied (os error 13)');
      failing.release();
      await vi.waitFor(() => expect(ws.get().status).toBe('Permission denied (os error 13)'));
      expect([ws.get().vaultTree, ws.get().treeHead]).toEqual([null, null]);
    });

    it('is not asked for when a tree is already shown: a reload replaces it whole', async () => {
      await withVault('/big');
      const before = native.names().filter((c) => c === 'vault_list_folder').length;
      native.put('/big/d00/new.md', '');
      await ws.sidebar.reloadTree();
      expect(native.names().filter((c) => c === 'vault_list_folder').length).toBe(before);
      expect(listedRows(ws.get().vaultTree!)).toHaveLength(241);
    });
  });

  it('shows a failure to load in the status line and keeps "Loading…"', async () => {
    ws.sidebar.addVault('/missing');
    await ws.sidebar.reloadTree();
    expect(ws.get().vaultTree).toBeNull();
    expect(ws.get().status).toBe('Folder does not exist: /missing');
  });
});

describe('file operations', () => {
  it('creates "ideas" of the Markdown kind as ideas.md and opens it; an existing name fails and opens nothing', async () => {
    await withVault();
    answer('ideas');
    await ws.sidebar.newFileInVault('md');
    expect(native.files.get('/home/u/notes/ideas.md')?.text).toBe('');
    expect(ws.activeTab()?.path).toBe('/home/u/notes/ideas.md');
    expect(rows()).toEqual(['ideas.md']);

    const tabs = ws.get().tabs.length;
    answer('ideas.md');
    await ws.sidebar.newFileInVault('txt');
    expect(ws.get().status).toBe('File already exists: /home/u/notes/ideas.md');
    expect(ws.get().tabs.length).toBe(tabs);
  });

  it('renames notes.md to Notes.md and into a subfolder; the tab follows, a tab of another case stays', async () => {
    await withVault();
    native.put('/home/u/notes/notes.md', 'lower');
    native.put('/home/u/notes/NOTES.md', 'upper');
    await ws.openPathInTab('/home/u/notes/notes.md');
    await ws.openPathInTab('/home/u/notes/NOTES.md');
    answer('Notes.md');
    await ws.sidebar.rename('/home/u/notes/notes.md');
    expect(ws.get().status).toBe('Renamed notes.md → Notes.md');
    expect(tabPaths()).toEqual([null, '/home/u/notes/Notes.md', '/home/u/notes/NOTES.md']);
    expect(native.files.get('/home/u/notes/Notes.md')?.text).toBe('lower');

    const id = ws.get().tabs[1].id;
    answer(' sub/x.md ');
    await ws.renameTab(id);
    expect(ws.tab(id)).toMatchObject({ name: 'sub/x.md', path: '/home/u/notes/sub/x.md', vaultId: '/home/u/notes' });
    expect(ws.tab(id)!.diskMtime).toBe(native.files.get('/home/u/notes/sub/x.md')!.mtime);
    expect(ws.renaming.size).toBe(0);
  });

  it('deletes into the trash and closes the tabs of exactly that path, unsaved or not, without asking', async () => {
    await withVault();
    native.put('/home/u/notes/a.md', 'a');
    native.put('/home/u/notes/A.md', 'A');
    await ws.openPathInTab('/home/u/notes/A.md');
    await ws.openPathInTab('/home/u/notes/a.md');
    ws.setTabContent(ws.activeTab()!.id, 'unsaved');
    ws.sidebar.askDelete('/home/u/notes/a.md', false);
    expect(ws.get().deleteRequest).toEqual({ path: '/home/u/notes/a.md', name: 'a.md', folder: false });
    ws.sidebar.answerDelete(true, true);
    await vi.waitFor(() => expect(ws.get().status).toBe('Deleted'));
    expect(tabPaths()).toEqual([null, '/home/u/notes/A.md']);
    expect(ws.get().closeRequest).toBeNull();
    expect(ws.activeTab()?.path).toBeNull();
    expect(localStorage.getItem('penrik.skipDeleteConfirm')).toBe('true');

    // The trash refused: its message shows and nothing is removed.
    native.failing.set('file_delete', 'Unable to find or create trash directory');
    ws.sidebar.askDelete('/home/u/notes/A.md', false);
    expect(ws.get().deleteRequest).toBeNull();
    await vi.waitFor(() => expect(ws.get().status).toBe('Unable to find or create trash directory'));
    expect(tabPaths()).toContain('/home/u/notes/A.md');
    expect(native.files.has('/home/u/notes/A.md')).toBe(true);
    expect(native.names().filter((c) => c === 'file_delete')).toHaveLength(2);
  });

  it('copies the path inside the folder', async () => {
    await withVault();
    await ws.sidebar.treeAction('copy-vault-path', { path: '/home/u/notes/a/b.md', kind: 'file', parent: '/home/u/notes/a' });
    expect(native.calls.at(-1)).toMatchObject({ args: { text: 'notes/a/b.md' } });
    expect(ws.get().status).toBe('Copied vault path to clipboard');
  });
});

describe('dropping files and folders', () => {
  it('adds folders in drop order, hands pictures over together and opens the supported files', async () => {
    native.folders.add('/d/one');
    native.folders.add('/d/two');
    native.put('/d/note.md', 'n');
    const host = { store: ws.store, setStatus: ws.setStatus, addVault: ws.sidebar.addVault, openPathInTab: ws.openPathInTab };
    await handleDrop(host, ['/d/one', '/d/a.PNG', '/d/note.md', '/d/two', '/d/b.jpeg', '/d/x.exe']);
    expect(ws.get().vaults.map((v) => v.path)).toEqual(['/d/two', '/d/one']);
    expect(ws.get().activeVaultId).toBe('/d/two');
    expect(insertDroppedPictures).toHaveBeenCalledWith(['/d/a.PNG', '/d/b.jpeg']);
    expect(tabPaths()).toContain('/d/note.md');

    await handleDrop(host, ['/d/x.exe']);
    expect(ws.get().status).toBe(NOTHING_TO_OPEN);
  });
});
