import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { installKbNative } from '../kb/test-support/kbNative';
import { kbSession } from '../kb/kbSession';
import { parseKbEntry, writeFrontMatter } from '../kb/model';
import { autoBackupPending } from '../backup/autoBackup';
import { confirmAsk } from './prompt';
import type { Tab } from './session';
import { activeTabOf, Workspace } from './workspace';
import { CLOSE_ANYWAY_MS } from './lifecycle';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);
vi.mock('./prompt', () => ({ confirmAsk: vi.fn(async () => false) }));
vi.mock('../backup/autoBackup', async (original) => ({
  ...(await original<typeof import('../backup/autoBackup')>()),
  autoBackupPending: vi.fn(() => null),
}));

let ws: Workspace;

beforeEach(() => {
  vi.mocked(confirmAsk).mockReset().mockResolvedValue(false);
  native.reset();
  localStorage.clear();
  ws = new Workspace();
});

afterEach(() => {
  ws.dispose();
  vi.useRealTimers();
});

function tab(id: string, extra: Partial<Tab> = {}): Tab {
  return { id, name: `${id}.md`, path: `/n/${id}.md`, content: '', savedContent: '', ...extra };
}

function withTabs(ids: string[], active: string, dirty: string[] = []): Workspace {
  const w = new Workspace({
    tabs: ids.map((id) => tab(id, dirty.includes(id) ? { content: 'typed' } : {})),
    activeTabId: active,
  });
  return w;
}

const names = (w: Workspace) => w.get().tabs.map((t) => t.id);
const active = (w: Workspace) => activeTabOf(w.get())!.id;

describe('closing tabs', () => {
  it('asks about exactly the tabs with unsaved changes, and Don\'t Save closes them all', async () => {
    ws = withTabs(['a', 'b', 'c', 'd'], 'a', ['b', 'd']);
    ws.closeOthers('c');
    const req = ws.get().closeRequest!;
    expect(req.ids).toEqual(['a', 'b', 'd']);
    expect(ws.get().tabs.filter((t) => req.ids.includes(t.id) && t.content !== t.savedContent).map((t) => t.id)).toEqual([
      'b',
      'd',
    ]);
    await ws.resolveCloseRequest('discard');
    expect(names(ws)).toEqual(['c']);
    expect(active(ws)).toBe('c');
    expect(ws.get().closeRequest).toBeNull();
  });

  it('closes a new tab without asking until something is typed in it', () => {
    const t = ws.handleNew('md');
    expect(t.name).toBe('new-1.md');
    ws.handleCloseTab(t.id);
    expect(ws.get().closeRequest).toBeNull();
    const u = ws.handleNew('md');
    ws.setTabContent(u.id, 'hello');
    ws.handleCloseTab(u.id);
    expect(ws.get().closeRequest?.ids).toEqual([u.id]);
    void ws.resolveCloseRequest('cancel');
    expect(ws.get().status).toBe('Close cancelled');
    expect(ws.tab(u.id)).toBeDefined();
  });

  it('saves, then closes, on Save', async () => {
    ws = withTabs(['a', 'b'], 'a', ['a']);
    ws.handleCloseTab('a');
    await ws.resolveCloseRequest('save');
    expect(native.files.get('/n/a.md')!.text).toBe('typed');
    expect(names(ws)).toEqual(['b']);
    expect(ws.get().status).toBe('Saved and closed a.md');
  });

  it('closes nothing when a save fails or its dialog is cancelled', async () => {
    ws = new Workspace({
      tabs: [tab('a', { content: 'one' }), tab('u', { path: null, name: 'new-1.md', content: 'two' })],
      activeTabId: 'a',
    });
    ws.closeOthers('a');
    ws.closeToRight('a');
    native.dialogAnswers = [null];
    await ws.resolveCloseRequest('save');
    expect(ws.get().status).toBe('Close cancelled');
    expect(names(ws)).toEqual(['a', 'u']);

    ws.handleCloseTab('a');
    native.failing.set('write_text_file', 'Permission denied (os error 13)');
    await ws.resolveCloseRequest('save');
    expect(ws.get().status).toBe('Permission denied (os error 13)');
    expect(names(ws)).toEqual(['a', 'u']);
    expect(ws.get().closeRequest).toBeNull();
  });
});

describe('showing documents in tabs', () => {
  it('opens a file once and reuses its tab; names differing in case are two files', async () => {
    native.put('/n/Notes.md', 'x');
    native.put('/n/notes.md', 'y');
    await ws.openPathInTab('/n/Notes.md');
    expect(ws.get().status).toBe('Opened Notes.md');
    await ws.openPathInTab('/n/Notes.md');
    expect(ws.get().status).toBe('Notes.md is already open');
    await ws.openPathInTab('/n/notes.md');
    expect(ws.get().tabs.map((t) => t.path)).toEqual([null, '/n/Notes.md', '/n/notes.md']);
  });

  it('reloads a clean tab whose file changed, and asks for one with unsaved changes', async () => {
    native.put('/n/a.md', 'one');
    await ws.openPathInTab('/n/a.md');
    const id = active(ws);
    native.put('/n/a.md', 'two');
    await ws.openPathInTab('/n/a.md');
    expect(ws.tab(id)).toMatchObject({ content: 'two', savedContent: 'two', extReload: 1 });
    expect(ws.get().status).toBe('Reloaded a.md from disk');

    ws.setTabContent(id, 'mine');
    native.put('/n/a.md', 'three');
    await ws.openPathInTab('/n/a.md');
    expect(ws.tab(id)!.content).toBe('mine');
    expect(ws.get().diskPrompts).toEqual([
      { tabId: id, kind: 'modified', mtime: native.files.get('/n/a.md')!.mtime, size: 5 },
    ]);
    expect(ws.get().status).toBe('a.md was changed both on disk and in the editor');
    await ws.openPathInTab('/n/a.md');
    expect(ws.get().diskPrompts).toHaveLength(1);

    await ws.answerDiskPrompt('reload');
    expect(ws.tab(id)).toMatchObject({ content: 'three', savedContent: 'three', extReload: 2 });
  });

  it('shows an open failure in the status line', async () => {
    native.put('/n/b.bin.md', '', { binary: true });
    await ws.openPathInTab('/n/b.bin.md');
    expect(ws.get().status).toBe("This looks like a binary file and can't be edited as text.");
    expect(ws.get().tabs).toHaveLength(1);
  });
});

describe('saving', () => {
  it('saves an untitled tab through the dialog in the active folder', async () => {
    ws = new Workspace({
      tabs: [tab('u', { path: null, name: 'new-3.md', content: 'a\r\nb' })],
      vaults: [{ id: 'v', name: 'w', path: '/w', colorHue: 3, addedAt: 0 }],
      activeVaultId: 'v',
    });
    native.dialogAnswers = ['/w/plan.md'];
    await ws.handleSave();
    expect(native.calls.find((c) => c.cmd === 'plugin:dialog|save')!.args).toMatchObject({
      options: { defaultPath: '/w/new-3.md' },
    });
    expect(ws.tab('u')).toMatchObject({ name: 'plan.md', path: '/w/plan.md', content: 'a\nb', savedContent: 'a\nb', vaultId: 'v' });
    expect(native.files.get('/w/plan.md')!.text).toBe('a\nb');
    expect(ws.get().status).toBe('Saved plan.md');
  });

  it('keeps what was typed while the write ran, as unsaved text', async () => {
    ws = withTabs(['a'], 'a', ['a']);
    const write = native.hold('write_text_file');
    const saving = ws.handleSave();
    await write.reached;
    ws.setTabContent('a', 'typed more');
    write.release();
    await saving;
    expect(ws.tab('a')).toMatchObject({ content: 'typed more', savedContent: 'typed' });
  });

  it('runs a save asked during a save once more afterwards, so the disk ends with the newest text', async () => {
    native.put('/n/a.md', '');
    ws = withTabs(['a'], 'a', ['a']);
    const first = native.hold('write_text_file');
    const one = ws.handleSave();
    expect(await first.reached).toMatchObject({ content: 'typed' });
    ws.setTabContent('a', 'typed more');
    const two = ws.handleSave();
    ws.setTabContent('a', 'typed most');
    const three = ws.handleSave();
    first.release();
    await Promise.all([one, two, three]);
    const writes = native.calls.filter((c) => c.cmd === 'write_text_file').map((c) => c.args.content);
    expect(writes).toEqual(['typed', 'typed most']);
    expect(native.files.get('/n/a.md')!.text).toBe('typed most');
    expect(ws.tab('a')).toMatchObject({ content: 'typed most', savedContent: 'typed most' });
  });

  it('saves an untitled tab once when Save is pressed twice before the dialog answers', async () => {
    ws = new Workspace({ tabs: [tab('u', { path: null, name: 'new-1.md', content: 'draft' })] });
    const dialog = native.hold('plugin:dialog|save');
    native.dialogAnswers = ['/n/draft.md'];
    const one = ws.handleSave();
    await dialog.reached;
    const two = ws.handleSave();
    dialog.release();
    await Promise.all([one, two]);
    expect(native.names().filter((n) => n === 'plugin:dialog|save')).toHaveLength(1);
    expect(native.calls.filter((c) => c.cmd === 'write_text_file').map((c) => c.args.path)).not.toContain(null);
    expect(ws.tab('u')).toMatchObject({ path: '/n/draft.md', savedContent: 'draft' });
  });

  it('closes the stale clean tab of a path that Save As writes over', async () => {
    native.put('/n/a.md', 'old');
    await ws.openPathInTab('/n/a.md');
    const b = ws.handleNew('md', '');
    ws.setTabContent(b.id, 'newer');
    native.dialogAnswers = ['/n/a.md'];
    await ws.handleSaveAs();
    expect(ws.get().tabs.filter((t) => t.path === '/n/a.md').map((t) => t.id)).toEqual([b.id]);
    expect(native.files.get('/n/a.md')!.text).toBe('newer');
    expect(ws.get().status).toBe('Saved a.md');
  });

  it('writes nothing to a file that cannot be reached, and says so', async () => {
    ws = withTabs(['a'], 'a', ['a']);
    native.failing.set('file_stat', 'UNREACHABLE: Host is down (os error 112)');
    await ws.handleSave();
    expect(native.names()).not.toContain('write_text_file');
    expect(ws.get().unreachable).toEqual(['a']);
    expect(ws.get().status).toBe("Can't reach a.md. Your text is kept: use Save a copy to save it elsewhere");
  });

  it('keeps the tab unsaved when the write fails', async () => {
    ws = withTabs(['a'], 'a', ['a']);
    native.put('/n/a.md', 'old');
    native.failing.set('write_text_file', 'No space left on device (os error 28)');
    await ws.handleSave();
    expect(ws.tab('a')).toMatchObject({ content: 'typed', savedContent: '' });
    expect(ws.get().status).toBe('No space left on device (os error 28)');
  });
});

describe('reloading from disk', () => {
  async function openTyped() {
    native.put('/n/a.md', 'on disk');
    await ws.openPathInTab('/n/a.md');
    return active(ws);
  }

  it.each([
    ['Reload from disk', (w: Workspace, id: string) => w.reloadTab(id)],
    ['the Reload answer', (w: Workspace) => w.answerDiskPrompt('reload')],
  ])('%s keeps what was typed while the file was read, unless the user lets it go', async (_, reload) => {
    const id = await openTyped();
    native.put('/n/a.md', 'changed on disk');
    ws.update(() => ({ diskPrompts: [{ tabId: id, kind: 'modified', mtime: null, size: null }] }));
    const read = native.hold('read_text_file');
    const reloading = reload(ws, id);
    await read.reached;
    ws.setTabContent(id, 'typed meanwhile');
    read.release();
    await reloading;
    expect(confirmAsk).toHaveBeenCalledWith(expect.objectContaining({ title: 'a.md has unsaved changes' }));
    expect(ws.tab(id)!.content).toBe('typed meanwhile');

    vi.mocked(confirmAsk).mockResolvedValue(true);
    ws.update(() => ({ diskPrompts: [{ tabId: id, kind: 'modified', mtime: null, size: null }] }));
    const again = native.hold('read_text_file');
    const second = reload(ws, id);
    await again.reached;
    ws.setTabContent(id, 'typed again');
    again.release();
    await second;
    expect(ws.tab(id)).toMatchObject({ content: 'changed on disk', savedContent: 'changed on disk' });
    expect(ws.get().status).toBe('Reloaded a.md');
  });

  it('replaces an untouched tab without asking', async () => {
    const id = await openTyped();
    native.put('/n/a.md', 'changed on disk');
    await ws.reloadTab(id);
    expect(confirmAsk).not.toHaveBeenCalled();
    expect(ws.tab(id)).toMatchObject({ content: 'changed on disk', extReload: 1 });
  });
});

describe('status line and session', () => {
  it('returns to Ready 3 s after the last message', () => {
    vi.useFakeTimers();
    ws.setStatus('one');
    vi.advanceTimersByTime(2000);
    ws.setStatus('two');
    vi.advanceTimersByTime(2999);
    expect(ws.get().status).toBe('two');
    vi.advanceTimersByTime(1);
    expect(ws.get().status).toBe('Ready');
  });

  it('saves nothing before ready, then 1.5 s after the last change', async () => {
    vi.useFakeTimers();
    const id = active(ws);
    ws.setTabContent(id, 'early');
    await vi.advanceTimersByTimeAsync(5000);
    expect(native.session).toBeNull();
    ws.update(() => ({ ready: true }));
    await vi.advanceTimersByTimeAsync(1000);
    ws.setTabContent(id, 'typed');
    await vi.advanceTimersByTimeAsync(1499);
    expect(native.session).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    const saved = JSON.parse(native.session!);
    expect(saved).toMatchObject({ version: 2, activeTabId: id, recentFiles: [], untitledCounter: 1 });
    expect(saved.tabs[0]).toMatchObject({ content: 'typed', savedContent: '' });
  });

  it('writes the record only when it changed, escaping again only the texts that changed', async () => {
    const big = 'x'.repeat(100_000);
    ws = new Workspace({
      tabs: [tab('a', { content: big, savedContent: big, pinned: true }), tab('b', { content: 'draft' })],
      activeTabId: 'b',
      ready: true,
    });
    await ws.saveSessionNow();
    const record = JSON.parse(native.session!);
    expect(native.session).toBe(
      JSON.stringify({ ...record, tabs: ws.get().tabs, activeTabId: 'b', untitledCounter: 1 }),
    );
    expect(record.tabs[0]).toMatchObject({ content: big, savedContent: big, pinned: true });

    await ws.saveSessionNow();
    expect(native.names().filter((n) => n === 'save_session')).toHaveLength(1);

    const stringify = vi.spyOn(JSON, 'stringify');
    ws.setTabContent('b', 'draft, longer');
    await ws.saveSessionNow();
    expect(stringify.mock.calls.some(([v]) => v === big)).toBe(false);
    stringify.mockRestore();
    expect(native.names().filter((n) => n === 'save_session')).toHaveLength(2);
    expect(JSON.parse(native.session!).tabs[1].content).toBe('draft, longer');
  });

  it('runs the start-up in order and restores the unsaved text of the last session', async () => {
    native.session = JSON.stringify({
      version: 2,
      tabs: [tab('kb1', { kb: true }), tab('a', { content: 'unsaved' }), tab('b')],
      activeTabId: 'gone',
      vaults: [],
      activeVaultId: null,
      recentFiles: ['/n/a.md'],
      untitledCounter: 7,
    });
    native.put('/n/init.md', 'init');
    native.initialFile = { path: '/n/init.md', content: 'init' };
    native.put('/n/later.md', 'later');
    native.pendingOpen = ['/n/later.md'];
    await ws.startUp();
    expect(native.names().filter((n) => !['read_text_file', 'file_stat'].includes(n))).toEqual([
      'diagram_editor_available',
      'load_session',
      'app_platform',
      'open_initial_file',
      'take_pending_open',
      'take_pending_capture',
    ]);
    expect(ws.get().ready).toBe(true);
    expect(names(ws).slice(0, 2)).toEqual(['a', 'b']);
    expect(ws.tab('a')!.content).toBe('unsaved');
    expect(ws.get().tabs.map((t) => t.path).slice(2)).toEqual(['/n/init.md', '/n/later.md']);
    expect(ws.get().untitledCounter).toBe(7);
    expect(ws.get().recentFiles).toEqual(['/n/later.md', '/n/init.md', '/n/a.md']);
  });

  it('asks its questions once, before the start-up, and uses their answers then', async () => {
    native.session = JSON.stringify({ version: 2, tabs: [tab('a', { content: 'unsaved' })], activeTabId: 'a' });
    native.put('/n/init.md', 'init');
    native.initialFile = { path: '/n/init.md', content: 'init' };
    void ws.startAnswers();
    // (The diagram editor's presence is asked once per page, by whichever start came first.)
    const startCalls = () => native.names().filter((n) => !['read_text_file', 'file_stat', 'diagram_editor_available'].includes(n));
    const asked = ['load_session', 'app_platform', 'open_initial_file'];
    expect(startCalls()).toEqual(asked);
    // Answers that came before the start-up are not taken as the start.
    await new Promise((r) => setTimeout(r, 0));
    expect(ws.get().ready).toBe(false);
    expect(names(ws)).not.toContain('a');
    void ws.startAnswers();
    await ws.startUp();
    expect(startCalls()).toEqual([...asked, 'take_pending_open', 'take_pending_capture']);
    expect(ws.tab('a')!.content).toBe('unsaved');
    expect(ws.get().tabs.map((t) => t.path)).toContain('/n/init.md');
  });

  it.each([
    ['answered before the start-up', true],
    ['answered during the start-up', false],
  ])('reports an initial file that cannot be read, %s, and still starts', async (_, early) => {
    native.failing.set('open_initial_file', 'Could not open initial file: Permission denied (os error 13)');
    void ws.startAnswers();
    if (early) await new Promise((r) => setTimeout(r, 0));
    await ws.startUp();
    expect(ws.get().ready).toBe(true);
    expect(ws.get().status).toBe('Could not open initial file: Permission denied (os error 13)');
    expect(native.names()).toContain('take_pending_open');
  });

  it('keeps the untitled tab when a session holds only Knowledge Base tabs, and starts on a broken one', async () => {
    native.session = JSON.stringify({ version: 2, tabs: [tab('k', { kb: true })], activeTabId: 'k', recentFiles: ['/r.md'] });
    await ws.startUp();
    expect(ws.get().tabs).toHaveLength(1);
    expect(ws.get().tabs[0].name).toBe('Untitled.md');
    expect(ws.get().recentFiles).toEqual(['/r.md']);

    native.reset();
    native.session = '{"version":2,"tabs":[';
    const fresh = new Workspace();
    await fresh.startUp();
    expect(fresh.get().ready).toBe(true);
    expect(fresh.get().tabs[0].name).toBe('Untitled.md');
    fresh.dispose();
  });
});

describe('closing the window', () => {
  it('writes the session before it destroys the window', async () => {
    ws.update(() => ({ ready: true }));
    ws.setTabContent(active(ws), 'last words');
    const write = native.hold('save_session');
    const closing = ws.onCloseRequested();
    await write.reached;
    expect(native.names()).not.toContain('plugin:window|destroy');
    write.release();
    await closing;
    const order = native.names();
    expect(order.indexOf('save_session')).toBeLessThan(order.indexOf('plugin:window|destroy'));
    expect(JSON.parse(native.session!).tabs[0].content).toBe('last words');
  });

  it.each([
    ['a stuck session write', 3000, () => native.hanging.add('save_session'), null],
    [
      'a running backup',
      6000,
      () => vi.mocked(autoBackupPending).mockReturnValue(new Promise(() => {})),
      'Finishing backup before closing…',
    ],
  ])('waits for %s at most %i ms; a second request goes straight on', async (_, limit, stall, status) => {
    vi.useFakeTimers();
    stall();
    for (const secondRequest of [false, true]) {
      native.calls = [];
      const w = new Workspace({ ready: true });
      w.setTabContent(active(w), 'typed');
      const first = w.onCloseRequested();
      await vi.advanceTimersByTimeAsync(secondRequest ? 10 : limit - 10);
      expect(native.names()).not.toContain('plugin:window|destroy');
      if (status && secondRequest) expect(w.get().status).toBe(status);
      if (secondRequest) await w.onCloseRequested();
      else await vi.advanceTimersByTimeAsync(10);
      await first;
      expect(native.names()).toContain('plugin:window|destroy');
      expect(native.names()).toContain('save_session');
      w.dispose();
    }
    vi.mocked(autoBackupPending).mockReturnValue(null);
  });
});

describe('closing the window with a Knowledge Base entry open', () => {
  const ENTRY = '/kb/01J0000000000000000000000A.md';
  const TEXT = '---\ntitle: Note\ntags: []\ntype: personal\nstatus: curated\n---\nbody';
  const kb = () => kbSession();

  beforeEach(() => {
    installKbNative();
    localStorage.setItem('penrik.kb.root', '/kb');
    kb().reset();
    kb().attach(ws);
    ws.update(() => ({ ready: true }));
  });

  afterEach(() => kb().reset());

  /** The open entry's text with this body, as the form makes it. */
  function typed(body: string): string {
    const note = parseKbEntry(kb().get().open!.content, 'Untitled', new Date());
    return writeFrontMatter({ meta: { ...note.meta, status: 'curated' }, body });
  }

  const entryBody = (path: string) => parseKbEntry(native.files.get(path)!.text, '', new Date()).body;
  const closed = () => native.names().includes('plugin:window|destroy');

  it.each([
    ['an entry read from disk', 'write_text_file'],
    ['a new entry', 'kb_create'],
  ])('writes what was typed in %s just before the close, then destroys the window', async (_, write) => {
    if (write === 'kb_create') await kb().newKbEntry();
    else {
      native.put(ENTRY, TEXT);
      await kb().openKbEntry(ENTRY);
    }
    kb().edit(typed('typed just now'));
    await ws.onCloseRequested();
    const order = native.names();
    expect(order.indexOf(write)).toBeGreaterThanOrEqual(0);
    expect(order.indexOf(write)).toBeLessThan(order.indexOf('plugin:window|destroy'));
    const path = kb().get().open!.path!;
    expect(entryBody(path)).toBe('typed just now');
  });

  it('waits for a save under way, and saves what was typed during it', async () => {
    native.put(ENTRY, TEXT);
    await kb().openKbEntry(ENTRY);
    const write = native.hold('write_text_file');
    kb().edit(typed('first'));
    void kb().flushKbSave();
    await write.reached;
    kb().edit(typed('first and more'));
    const closing = ws.onCloseRequested();
    await new Promise((r) => setTimeout(r, 20));
    expect(closed()).toBe(false);
    write.release();
    await closing;
    expect(closed()).toBe(true);
    expect(entryBody(ENTRY)).toBe('first and more');
  });

  const STILL_SAVING = 'The Knowledge Base entry is still being saved. Close the window again to close it anyway';

  it.each([
    ['is still stuck at the next request', false],
    ['ends while the window waits', true],
  ])('keeps the window once for a save unfinished after 3 s that %s; the next request closes it', async (_, ends) => {
    native.put(ENTRY, TEXT);
    await kb().openKbEntry(ENTRY);
    vi.useFakeTimers();
    const write = native.hold('write_text_file');
    kb().edit(typed('typed as the disk stalls'));
    const first = ws.onCloseRequested();
    await vi.advanceTimersByTimeAsync(2990);
    expect(native.names()).toContain('write_text_file');
    expect(ws.get().status).not.toBe(STILL_SAVING);
    await vi.advanceTimersByTimeAsync(10);
    await first;
    expect(closed()).toBe(false);
    expect(ws.get().status).toBe(STILL_SAVING);
    expect(kb().get().open!.content).toBe(typed('typed as the disk stalls'));
    if (ends) {
      write.release();
      await vi.advanceTimersByTimeAsync(0);
      expect(entryBody(ENTRY)).toBe('typed as the disk stalls');
      expect(closed()).toBe(false);
    }
    const second = ws.onCloseRequested();
    await vi.advanceTimersByTimeAsync(3000);
    await second;
    expect(closed()).toBe(true);
  });

  it('goes straight on, with no message, at a second request while a stuck save is awaited', async () => {
    native.put(ENTRY, TEXT);
    await kb().openKbEntry(ENTRY);
    vi.useFakeTimers();
    native.hanging.add('write_text_file');
    kb().edit(typed('lost to a stuck disk'));
    const first = ws.onCloseRequested();
    await vi.advanceTimersByTimeAsync(10);
    await ws.onCloseRequested();
    await first;
    expect(closed()).toBe(true);
    expect(ws.get().status).not.toBe(STILL_SAVING);
  });

  it('keeps the window once with the reason when the save fails; the next request closes it', async () => {
    native.put(ENTRY, TEXT);
    await kb().openKbEntry(ENTRY);
    native.failing.set('write_text_file', 'Permission denied (os error 13)');
    kb().edit(typed('not on disk yet'));
    await ws.onCloseRequested();
    expect(closed()).toBe(false);
    expect(ws.get().status).toBe(
      'Could not save the Knowledge Base entry (Permission denied (os error 13)). Close the window again to close it anyway',
    );
    expect(kb().get().open!.content).toBe(typed('not on disk yet'));
    expect(entryBody(ENTRY)).toBe('body');
    await ws.onCloseRequested();
    expect(closed()).toBe(true);
  });

  it('asks again when the next request comes long after the window was kept', async () => {
    native.put(ENTRY, TEXT);
    await kb().openKbEntry(ENTRY);
    vi.useFakeTimers({ toFake: ['Date'] });
    native.failing.set('write_text_file', 'Permission denied (os error 13)');
    kb().edit(typed('not on disk yet'));
    await ws.onCloseRequested();
    expect(closed()).toBe(false);
    vi.setSystemTime(Date.now() + CLOSE_ANYWAY_MS + 1);
    kb().edit(typed('not on disk yet, and more'));
    await ws.onCloseRequested();
    expect(closed()).toBe(false);
    expect(ws.get().status).toMatch(/^Could not save the Knowledge Base entry/);
    await ws.onCloseRequested();
    expect(closed()).toBe(true);
  });
});
