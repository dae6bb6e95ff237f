// External folders in the desktop frame: the sidebar tree built from listings, the
// tree's file operations, an untitled save into such a folder, and what this build
// shows when every external-folder command is refused. No file command, status read
// or asset address is ever used for an external path.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EXT_REFUSED, native } from './test-support/fakeNative';
import { promptText } from './prompt';
import type { Vault } from './session';
import type { VaultNode } from './vaults';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
vi.mock('./prompt', () => ({ promptText: vi.fn(async () => null), confirmAsk: vi.fn(async () => false) }));

const FILE_COMMANDS = ['file_stat', 'write_text_file', 'read_text_file', 'vault_list_files', 'file_create', 'file_rename', 'file_delete', 'folder_create'];

const extVault: Vault = {
  id: 'ext:B1',
  name: 'Phone Notes',
  path: '/private/var/mobile/Phone Notes',
  colorHue: 10,
  addedAt: 1,
  kind: 'ios-bookmark',
  bookmarkId: 'B1',
};

let ws: Workspace;

beforeEach(() => {
  native.reset();
  localStorage.clear();
  vi.mocked(promptText).mockReset().mockResolvedValue(null);
  ws = new Workspace();
});

afterEach(() => {
  ws.dispose();
  // Whatever a test did, no ordinary file command saw an external path.
  const leaked = native.calls.filter(
    (c) => FILE_COMMANDS.includes(c.cmd) && Object.values(c.args).some((v) => String(v).startsWith('penrik-vault:')),
  );
  expect(leaked).toEqual([]);
});

async function activate(vault: Vault = extVault): Promise<void> {
  ws.update(() => ({ vaults: [vault], activeVaultId: vault.id, sidebarOpen: true, sidebarView: 'vault' }));
  await ws.sidebar.reloadTree();
}

const entry = (path: string, isDir: boolean) => ({ name: path.split('/').pop(), path, isDir, isPlan: false, mtimeMs: 1 });

function shape(n: VaultNode): unknown {
  return n.kind === 'file' ? `${n.name} ${n.path}` : { [`${n.name} ${n.path}`]: (n.children ?? []).map(shape) };
}

describe('the sidebar tree of an external folder', () => {
  it('lists each folder with one call after another and names every node by its path', async () => {
    native.extLists.set('B1|', [entry('notes', true), entry('a.md', false)]);
    native.extLists.set('B1|notes', [entry('notes/deep', true), entry('notes/n.md', false)]);
    native.extLists.set('B1|notes/deep', []);
    await activate();
    native.calls = [];
    await ws.sidebar.reloadTree();
    expect(shape(ws.get().vaultTree!)).toEqual({
      'B1 penrik-vault://B1': [
        { 'notes penrik-vault://B1/notes': [{ 'deep penrik-vault://B1/notes/deep': [] }, 'n.md penrik-vault://B1/notes/n.md'] },
        'a.md penrik-vault://B1/a.md',
      ],
    });
    expect(native.calls.filter((c) => c.cmd === 'ext_vault_list').map((c) => c.args.relDir)).toEqual(['', 'notes', 'notes/deep']);
    expect(ws.get().vaultTree!.children![1].editable).toBe(true);
  });

  it('lists depths 0 to 12; a folder at depth 13 shows empty, and a refused listing gives no entries', async () => {
    let rel = '';
    for (let depth = 0; depth <= 14; depth++) {
      const child = rel === '' ? 'd' : `${rel}/d`;
      native.extLists.set(`B1|${rel}`, [entry(child, true)]);
      rel = child;
    }
    await activate();
    native.calls = [];
    await ws.sidebar.reloadTree();
    const listed = native.calls.filter((c) => c.cmd === 'ext_vault_list').length;
    expect(listed).toBe(13);
    let node = ws.get().vaultTree!;
    for (let depth = 0; depth < 13; depth++) node = node.children![0];
    expect(node.path).toBe(`penrik-vault://B1/${Array(13).fill('d').join('/')}`);
    expect(node.children).toEqual([]);
  });

  it('is its root alone on this build, where every listing is refused', async () => {
    await activate();
    expect(shape(ws.get().vaultTree!)).toEqual({ 'B1 penrik-vault://B1': [] });
  });
});

describe("the tree's file operations in an external folder", () => {
  beforeEach(() => {
    native.extLists.set('B1|', [entry('a', true)]);
    native.extLists.set('B1|a', [entry('a/x.md', false)]);
    for (const cmd of ['ext_vault_create', 'ext_vault_rename', 'ext_vault_trash', 'ext_vault_mkdir', 'ext_vault_read']) {
      native.extAnswers.set(cmd, cmd === 'ext_vault_trash' ? 'T-x.md' : cmd === 'ext_vault_read' ? '' : null);
    }
  });

  it.each([
    ['rename', 'y.md', (w: Workspace) => w.sidebar.rename('penrik-vault://B1/a/x.md'), 'ext_vault_rename', { bookmarkId: 'B1', fromRel: 'a/x.md', toRel: 'a/y.md' }],
    ['new file', 'b', (w: Workspace) => w.sidebar.treeAction('new-file', { path: 'penrik-vault://B1/a', kind: 'folder', parent: 'penrik-vault://B1/a' }), 'ext_vault_create', { bookmarkId: 'B1', relPath: 'a/b.md', content: '' }],
    ['new folder', 'sub', (w: Workspace) => w.sidebar.treeAction('new-folder', { path: 'penrik-vault://B1/a', kind: 'folder', parent: 'penrik-vault://B1/a' }), 'ext_vault_mkdir', { bookmarkId: 'B1', relDir: 'a/sub' }],
    ['new file at the root', 'top.md', (w: Workspace) => w.sidebar.newFileInVault('md'), 'ext_vault_create', { bookmarkId: 'B1', relPath: 'top.md', content: '' }],
    ['delete', null, (w: Workspace) => w.sidebar.deleteNow('penrik-vault://B1/a/x.md'), 'ext_vault_trash', { bookmarkId: 'B1', relPath: 'a/x.md' }],
  ])('%s goes to the external-folder command', async (_label, typed, act, cmd, args) => {
    await activate();
    if (typed !== null) vi.mocked(promptText).mockResolvedValueOnce(typed);
    await act(ws);
    expect(native.calls.filter((c) => c.cmd === cmd).map((c) => c.args)).toEqual([args]);
  });

  it('shows the refusal of this build and keeps the tree', async () => {
    await activate();
    native.extAnswers.delete('ext_vault_create');
    vi.mocked(promptText).mockResolvedValueOnce('b');
    await ws.sidebar.treeAction('new-file', { path: 'penrik-vault://B1/a', kind: 'folder', parent: 'penrik-vault://B1/a' });
    expect(ws.get().status).toBe(EXT_REFUSED);
    expect(ws.get().vaultTree).not.toBeNull();
  });
});

describe('an untitled save while an external folder is active', () => {
  it.each([
    ['report', 'report.md'],
    ['  report.txt ', 'report.txt'],
    ['plan 1.2', 'plan 1.2'],
    ['notes/today', 'notes/today.md'],
  ])('the answer %j is written at %j without the system dialog', async (typed, rel) => {
    native.extAnswers.set('ext_vault_write', null);
    await activate();
    const tab = ws.handleNew('md', 'line\r\nnext');
    vi.mocked(promptText).mockResolvedValueOnce(typed);
    await ws.handleSave();
    expect(vi.mocked(promptText).mock.calls[0][0]).toMatchObject({ title: 'Save as (in Phone Notes)', value: tab.name, confirmLabel: 'Save' });
    expect(native.calls.filter((c) => c.cmd === 'ext_vault_write').map((c) => c.args)).toEqual([
      { bookmarkId: 'B1', relPath: rel, content: 'line\nnext' },
    ]);
    const saved = ws.get().tabs.find((t) => t.id === tab.id)!;
    expect([saved.path, saved.name, saved.diskMtime, saved.content === saved.savedContent]).toEqual([
      `penrik-vault://B1/${rel}`,
      rel.split('/').pop(),
      null,
      true,
    ]);
    expect(native.calls.some((c) => c.cmd.startsWith('plugin:dialog'))).toBe(false);
  });

  it.each([[null], ['   ']])('the answer %j saves nothing', async (typed) => {
    await activate();
    ws.handleNew('md', 'text');
    vi.mocked(promptText).mockResolvedValueOnce(typed);
    await ws.handleSave();
    expect(native.calls.some((c) => c.cmd === 'ext_vault_write' || c.cmd.startsWith('plugin:dialog'))).toBe(false);
  });

  it('keeps the text unsaved and says why when the folder refuses the write', async () => {
    await activate();
    const tab = ws.handleNew('md', 'keep me');
    vi.mocked(promptText).mockResolvedValueOnce('kept');
    await ws.handleSave();
    const after = ws.get().tabs.find((t) => t.id === tab.id)!;
    expect([after.path, after.content, ws.get().status]).toEqual([null, 'keep me', EXT_REFUSED]);
  });
});

describe('external paths kept from elsewhere on this build', () => {
  it('a recent external file shows "Could not open file" and opens no tab', async () => {
    const before = ws.get().tabs.length;
    await ws.openPathInTab('penrik-vault://b1/a.md');
    expect(ws.get().status).toBe(`Could not open file: ${EXT_REFUSED}`);
    expect(ws.get().tabs.length).toBe(before);
  });
});
