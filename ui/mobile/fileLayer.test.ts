// The phone file layer: which command each operation reaches for each kind of
// path, the names it makes, the layout switch, the platform and the preview.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as layer from './fileLayer';

const invoke = vi.fn();
let shell = true;
vi.mock('../shell/invoke', () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  inShell: () => shell,
  listen: vi.fn(async () => () => {}),
}));

const VAULT = 'External-folder vaults are only available on iOS/iPadOS.';

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  shell = true;
  localStorage.clear();
  layer.resetPlatformForTests();
});

afterEach(() => vi.unstubAllGlobals());

describe('routing by the kind of path', () => {
  const ext = 'penrik-vault://B1/notes/a.md';
  it.each([
    ['readDocumentText', () => layer.readDocumentText('/n/a.md'), 'read_text_file', { path: '/n/a.md' }],
    ['readDocumentText ext', () => layer.readDocumentText(ext), 'ext_vault_read', { bookmarkId: 'B1', relPath: 'notes/a.md' }],
    ['writeDocumentText', () => layer.writeDocumentText('/n/a.md', 'x'), 'write_text_file', { path: '/n/a.md', content: 'x', atomic: true }],
    ['writeDocumentText ext', () => layer.writeDocumentText(ext, 'x'), 'ext_vault_write', { bookmarkId: 'B1', relPath: 'notes/a.md', content: 'x' }],
    ['trashItemAt', () => layer.trashItemAt('/n', '/n/sub/a.md'), 'mobile_trash', { root: '/n', path: '/n/sub/a.md' }],
    // The root is not sent for an external item, even when it is the app's folder.
    ['trashItemAt ext', () => layer.trashItemAt('/n', ext), 'ext_vault_trash', { bookmarkId: 'B1', relPath: 'notes/a.md' }],
    ['listTrash ext root', () => layer.listTrash('penrik-vault://B1'), 'ext_vault_list_trash', { bookmarkId: 'B1' }],
    ['restoreTrashItem', () => layer.restoreTrashItem('/n', '5-a.md'), 'mobile_restore_trash', { root: '/n', trashedName: '5-a.md' }],
    ['restoreTrashItem ext', () => layer.restoreTrashItem('penrik-vault://B1', 't'), 'ext_vault_restore_trash', { bookmarkId: 'B1', trashedName: 't' }],
    ['deleteTrashItem', () => layer.deleteTrashItem('/n', 't'), 'mobile_delete_trash', { root: '/n', trashedName: 't' }],
    ['deleteTrashItem ext', () => layer.deleteTrashItem('penrik-vault://B1', 't'), 'ext_vault_delete_trash', { bookmarkId: 'B1', trashedName: 't' }],
    ['emptyTrash', () => layer.emptyTrash('/n'), 'mobile_empty_trash', { root: '/n' }],
    ['emptyTrash ext', () => layer.emptyTrash('penrik-vault://B1'), 'ext_vault_empty_trash', { bookmarkId: 'B1' }],
    ['forgetExternalFolder', () => layer.forgetExternalFolder('B1'), 'ext_vault_forget', { bookmarkId: 'B1' }],
  ])('%s', async (_name, run, cmd, args) => {
    await run();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith(cmd, args);
  });

  it('passes rejections on unchanged where the caller reports them', async () => {
    invoke.mockRejectedValue(VAULT);
    await expect(layer.pickExternalFolder()).rejects.toBe(VAULT);
    await expect(layer.readDocumentText('penrik-vault://B1/a.md')).rejects.toBe(VAULT);
    invoke.mockRejectedValue('No such file or directory (os error 2)');
    await expect(layer.trashItemAt('/n', '/n/gone.md')).rejects.toBe('No such file or directory (os error 2)');
  });

  it('answers an empty trash list on failure or on an answer that is not a list', async () => {
    invoke.mockResolvedValueOnce({ not: 'a list' });
    expect(await layer.listTrash('/n')).toEqual([]);
    invoke.mockRejectedValueOnce('broken');
    expect(await layer.listTrash('/n')).toEqual([]);
  });
});

describe('names of new files and folders', () => {
  it.each([
    ['/n/', 'a/b:c', 'md', '/n/abc.md'],
    ['/n//', '   ', 'md', '/n/Untitled.md'],
    ['/n', 'plan.md', 'md', '/n/plan.md.md'],
    // A backslash is a character of a folder's name here, not a separator.
    ['/n/a\\b', 'note', 'md', '/n/a\\b/note.md'],
    ['/n/a\\', 'x', 'txt', '/n/a\\/x.txt'],
  ])('createNoteFile(%j, %j, %j) makes %j', async (folder, name, ext, path) => {
    expect(await layer.createNoteFile(folder, name, ext)).toBe(path);
    expect(invoke).toHaveBeenCalledWith('file_create', { path, content: '' });
  });

  it('creates in an external root through the external command', async () => {
    expect(await layer.createNoteFile('penrik-vault://B1', 'x', 'txt')).toBe('penrik-vault://B1/x.txt');
    expect(invoke).toHaveBeenCalledWith('ext_vault_create', { bookmarkId: 'B1', relPath: 'x.txt', content: '' });
  });

  it('names folders, and a taken name rejects without another try', async () => {
    expect(await layer.createFolderIn('/n', '***')).toBe('/n/New folder');
    expect(invoke).toHaveBeenLastCalledWith('folder_create', { path: '/n/New folder' });
    invoke.mockRejectedValueOnce('Folder already exists: /n/Work');
    await expect(layer.createFolderIn('/n', 'Work')).rejects.toBe('Folder already exists: /n/Work');
    expect(invoke).toHaveBeenCalledTimes(2);
    await layer.createFolderIn('penrik-vault://B1/sub', 'x');
    expect(invoke).toHaveBeenLastCalledWith('ext_vault_mkdir', { bookmarkId: 'B1', relDir: 'sub/x' });
  });
});

describe('listFolder', () => {
  it('answers nothing for no folder without asking', async () => {
    expect(await layer.listFolder('')).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('turns an external listing into external paths, keeping order and fields', async () => {
    invoke.mockResolvedValueOnce([
      { name: 'a.md', path: 'sub/a.md', isDir: false, isPlan: true, mtimeMs: 5 },
      { name: 'b.md', path: '/b.md', isDir: false, isPlan: false, mtimeMs: 9 },
    ]);
    const list = await layer.listFolder('penrik-vault://B1');
    expect(invoke).toHaveBeenCalledWith('ext_vault_list', { bookmarkId: 'B1', relDir: '' });
    expect(list.map((e) => e.path)).toEqual(['penrik-vault://B1/sub/a.md', 'penrik-vault://B1/b.md']);
    expect(list[0]).toMatchObject({ name: 'a.md', isPlan: true, mtimeMs: 5 });
  });

  it('lists a native folder in the order the command gives, and empty on failure', async () => {
    const rows = [{ name: 'z', path: '/n/z', isDir: true, isPlan: false, mtimeMs: 1 }];
    invoke.mockResolvedValueOnce(rows);
    expect(await layer.listFolder('/n')).toEqual(rows);
    expect(invoke).toHaveBeenCalledWith('mobile_list_dir', { dir: '/n' });
    invoke.mockRejectedValueOnce(VAULT);
    expect(await layer.listFolder('penrik-vault://B1')).toEqual([]);
  });
});

describe('external folders in storage', () => {
  it.each([
    ['{"bookmarkId":"B1"}', []],
    ['not json', []],
    ['[null, {"name":"x"}, {"bookmarkId":""}]', []],
    [
      '[{"bookmarkId":"B2","name":"b","displayPath":"/b"}, null, {"bookmarkId":"B1","name":"a","displayPath":"/a"}]',
      ['B2', 'B1'],
    ],
  ])('%s gives %j', (stored, ids) => {
    localStorage.setItem('penrik.mobile.extVaults', stored);
    expect(layer.loadExternalFolders().map((f) => f.bookmarkId)).toEqual(ids);
  });

  it('stores what it loads back', () => {
    const list = [{ bookmarkId: 'B1', name: 'a', displayPath: '/a' }];
    layer.saveExternalFolders(list);
    expect(layer.loadExternalFolders()).toEqual(list);
  });
});

describe('isMobileLayout', () => {
  const PHONE = 'Mozilla/5.0 (Linux; ANDROID 14) AppleWebKit/537.36';
  const DESKTOP = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
  it.each([
    ['true', DESKTOP, true],
    ['false', PHONE, false],
    ['TRUE', DESKTOP, false],
    ['TRUE', PHONE, true],
    [null, 'Mozilla/5.0 (iPad; CPU OS 17_0)', true],
    [null, 'something android-ish', true],
    [null, DESKTOP, false],
  ])('stored %j with %s gives %s', (stored, agent, expected) => {
    if (stored !== null) localStorage.setItem('penrik.forceMobile', stored);
    vi.stubGlobal('navigator', { userAgent: agent });
    expect(layer.isMobileLayout()).toBe(expected);
  });
});

describe('appPlatform', () => {
  it.each([
    ['ios', 'ios'],
    ['android', 'android'],
    ['desktop', 'desktop'],
    ['macos', 'desktop'],
  ])('answer %j settles as %j and is not asked again', async (answer, expected) => {
    invoke.mockResolvedValue(answer);
    expect(await layer.appPlatform()).toBe(expected);
    expect(await layer.appPlatform()).toBe(expected);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('settles on desktop after a failure and keeps it', async () => {
    invoke.mockRejectedValueOnce('no program');
    expect(await layer.appPlatform()).toBe('desktop');
    invoke.mockResolvedValue('ios');
    expect(await layer.appPlatform()).toBe('desktop');
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe('the browser preview', () => {
  beforeEach(() => {
    shell = false;
    localStorage.setItem('penrik.mobileMock', 'true');
  });

  it('is on only outside the program and with the exact switch', () => {
    expect(layer.mobileMockActive()).toBe(true);
    localStorage.setItem('penrik.mobileMock', 'TRUE');
    expect(layer.mobileMockActive()).toBe(false);
    localStorage.setItem('penrik.mobileMock', 'true');
    shell = true;
    expect(layer.mobileMockActive()).toBe(false);
  });

  it('answers from the samples and changes nothing', async () => {
    expect(await layer.loadMobileRoots()).toEqual({ notesRoot: '/mock/notes', kbRoot: '/mock/knowledge' });
    const list = await layer.listFolder('/mock/notes');
    expect(list.map((e) => e.name)).toEqual(['work', 'roadmap.md', 'meeting-notes.md', 'ideas.md', 'config.json', 'approval.drawio']);
    expect(list[1]).toMatchObject({ isPlan: true, path: '/mock/notes/roadmap.md' });
    expect(list[0].mtimeMs - list[2].mtimeMs).toBe(23 * 3_600_000);
    expect(await layer.listFolder('/mock/knowledge')).toEqual([]);
    expect(await layer.readDocumentText('/mock/notes/ideas.md')).toMatch(/^# ideas\.md\n\nMock content for browser preview\./);
    expect(await layer.readDocumentText('/mock/notes/a.drawio.svg')).toMatch(/^# a\.drawio\.svg/);
    expect(await layer.readDocumentText('/mock/notes/approval.drawio')).toContain('name="ระบบ"');
    expect(await layer.createNoteFile('/mock/notes', 'x')).toBe('/mock/notes/x.md');
    expect(await layer.createFolderIn('/mock/notes', 'f')).toBe('/mock/notes/f');
    await layer.writeDocumentText('/mock/notes/x.md', 'y');
    expect(await layer.trashItemAt('/mock/notes', '/mock/notes/ideas.md')).toBe('ideas.md');
    expect(await layer.pickExternalFolder()).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('still calls restore and empty, which fail without the program', async () => {
    invoke.mockRejectedValue('Command mobile_restore_trash needs the desktop program');
    await expect(layer.restoreTrashItem('/mock/notes', 'x')).rejects.toMatch(/needs the desktop program/);
    await expect(layer.emptyTrash('/mock/notes')).rejects.toBeTruthy();
  });

  it('changes nothing inside the program', async () => {
    shell = true;
    invoke.mockResolvedValue({ notesRoot: '/real/notes', kbRoot: '/real/kb' });
    expect(await layer.loadMobileRoots()).toEqual({ notesRoot: '/real/notes', kbRoot: '/real/kb' });
    expect(invoke).toHaveBeenCalledWith('mobile_roots');
  });
});
