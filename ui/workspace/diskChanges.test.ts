import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import type { FileCheckResult } from '../documents/documents';
import { applyPass, diskPass, UNREACHABLE_RECHECK_MS, type PassDeps } from './diskChanges';
import type { Tab } from './session';
import { initialState } from './state';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);

const tab = (extra: Partial<Tab> = {}): Tab => ({
  id: 't',
  name: 'a.md',
  path: '/n/a.md',
  content: 'saved',
  savedContent: 'saved',
  diskMtime: 10,
  diskSize: 5,
  ...extra,
});

function deps(check: FileCheckResult, text: string | null): PassDeps & { reads: number } {
  const d = {
    reads: 0,
    checkFile: async () => check,
    readText: async () => {
      d.reads++;
      return text;
    },
    warn: () => {},
  };
  return d;
}

const ok = (mtime: number, size: number): FileCheckResult => ({ state: 'ok', stat: { mtime, size } });

describe('one pass over the tabs', () => {
  it.each<[string, Partial<Tab>, FileCheckResult, string | null, string, number]>([
    // known status, check answer, disk text → prompt, new status, unreachable; and how many reads
    ['same status: nothing, nothing read', {}, ok(10, 5), 'other', '-|-|reachable', 0],
    ['touched, same text: new status, no prompt', {}, ok(11, 5), 'saved', '-|11/5|reachable', 1],
    ['same text in CRLF: new status, no prompt', { savedContent: 'a\nb' }, ok(11, 4), 'a\nb', '-|11/4|reachable', 1],
    ['appended: modified prompt', {}, ok(12, 9), 'saved more', 'modified 12/9|-|reachable', 1],
    ['size only moved: modified prompt', {}, ok(10, 6), 'saved!', 'modified 10/6|-|reachable', 1],
    ['unreadable text counts as changed', {}, ok(12, 9), null, 'modified 12/9|-|reachable', 1],
    ['unknown status: taken silently', { diskMtime: null, diskSize: null }, ok(12, 9), 'x', '-|12/9|reachable', 0],
    ['missing with a known status: deleted prompt', {}, { state: 'missing' }, null, 'deleted|-|reachable', 0],
    ['missing with an unknown status: nothing', { diskMtime: null }, { state: 'missing' }, null, '-|-|reachable', 0],
    ['unreachable', {}, { state: 'unreachable' }, null, '-|-|unreachable', 0],
    // A save whose file's status could not be read right after the write.
    ['written, status unread, now missing: deleted prompt', { diskMtime: -1, diskSize: -1 }, { state: 'missing' }, null, 'deleted|-|reachable', 0],
    ['written, status unread, same text: new status', { diskMtime: -1, diskSize: -1 }, ok(12, 5), 'saved', '-|12/5|reachable', 1],
  ])('%s', async (_name, extra, check, text, expected, reads) => {
    const d = deps(check, text);
    const r = await diskPass([tab(extra)], () => false, d);
    const p = r.prompts[0];
    const prompt = p ? (p.kind === 'modified' ? `modified ${p.mtime}/${p.size}` : 'deleted') : '-';
    const st = r.statuses.get('t');
    const seen = r.unreachable.has('t') ? 'unreachable' : r.reachable.has('t') ? 'reachable' : '-';
    expect(`${prompt}|${st ? `${st.mtime}/${st.size}` : '-'}|${seen}`).toBe(expected);
    expect(d.reads).toBe(reads);
  });

  it('skips tabs without a path and the tabs it is told to', async () => {
    const d = deps({ state: 'missing' }, null);
    const r = await diskPass([tab({ path: null }), tab({ id: 'u' })], (t) => t.id === 'u', d);
    expect(r.prompts).toEqual([]);
    expect(r.reachable.size + r.unreachable.size).toBe(0);
  });

  it('keeps one prompt per tab, drops prompts of closed tabs and keeps unreachable tabs not seen again', () => {
    const s = initialState({
      tabs: [tab({ id: 'a' }), tab({ id: 'b' }), tab({ id: 'c' })],
      diskPrompts: [{ tabId: 'a', kind: 'deleted', mtime: null, size: null }],
      unreachable: ['b', 'c', 'gone'],
    });
    const patch = applyPass(s, {
      statuses: new Map(),
      prompts: [
        { tabId: 'a', kind: 'modified', mtime: 1, size: 1 },
        { tabId: 'closed', kind: 'modified', mtime: 1, size: 1 },
        { tabId: 'c', kind: 'modified', mtime: 2, size: 2 },
      ],
      reachable: new Set(['c']),
      unreachable: new Set(),
    });
    expect(patch.diskPrompts!.map((p) => `${p.tabId}:${p.kind}`)).toEqual(['a:deleted', 'c:modified']);
    expect(patch.unreachable).toEqual(['b']);
  });

  it('leaves a tab saved while the pass ran as the save left it', () => {
    const started = [tab({ id: 'a', diskMtime: 1, diskSize: 5 }), tab({ id: 'b', diskMtime: 1, diskSize: 5 })];
    // "a" was saved meanwhile: its new stamps stand, and the pass's question about the
    // change the save settled is not asked.
    const now = initialState({ tabs: [{ ...started[0], diskMtime: 9, diskSize: 7, savedContent: 'mine' }, started[1]] });
    const patch = applyPass(
      now,
      {
        statuses: new Map([
          ['a', { mtime: 2, size: 6 }],
          ['b', { mtime: 3, size: 6 }],
        ]),
        prompts: [
          { tabId: 'a', kind: 'modified', mtime: 2, size: 6 },
          { tabId: 'b', kind: 'modified', mtime: 3, size: 6 },
        ],
        reachable: new Set(),
        unreachable: new Set(['a']),
      },
      started,
    );
    expect(patch.tabs!.map((t) => [t.id, t.diskMtime, t.diskSize])).toEqual([
      ['a', 9, 7],
      ['b', 3, 6],
    ]);
    expect(patch.diskPrompts!.map((p) => p.tabId)).toEqual(['b']);
    expect(patch.unreachable).toEqual([]);
  });
});

describe('changes on disk in the workspace', () => {
  let ws: Workspace;
  beforeEach(() => {
    native.reset();
    localStorage.clear();
  });
  afterEach(() => {
    ws.dispose();
    vi.useRealTimers();
  });

  async function opened(path: string, text: string): Promise<string> {
    native.put(path, text);
    ws = ws ?? new Workspace();
    await ws.openPathInTab(path);
    return ws.activeTab()!.id;
  }

  it('Save writes nothing over a change made while the window kept focus, and asks; after "Keep my version" it writes', async () => {
    ws = new Workspace();
    const id = await opened('/n/a.md', 'one');
    ws.setTabContent(id, 'mine');
    native.put('/n/a.md', 'theirs');
    await ws.handleSave();
    expect(native.files.get('/n/a.md')!.text).toBe('theirs');
    expect(ws.get().diskPrompts).toMatchObject([{ tabId: id, kind: 'modified' }]);
    expect(ws.tab(id)!.content).toBe('mine');
    await ws.answerDiskPrompt('keep-mine');
    await ws.handleSave();
    expect(native.files.get('/n/a.md')!.text).toBe('mine');
  });

  it('Save goes on when the file was only touched', async () => {
    ws = new Workspace();
    const id = await opened('/n/a.md', 'one');
    ws.setTabContent(id, 'mine');
    native.put('/n/a.md', 'one');
    await ws.handleSave();
    expect(native.files.get('/n/a.md')!.text).toBe('mine');
    expect(ws.get().diskPrompts).toEqual([]);
  });

  it('"Close tab" on a deleted file asks about unsaved edits first; "Keep in editor" and Save write the file again', async () => {
    ws = new Workspace();
    const id = await opened('/n/a.md', 'one');
    ws.setTabContent(id, 'edited');
    native.files.delete('/n/a.md');
    await ws.checkDiskChanges();
    expect(ws.get().diskPrompts).toMatchObject([{ tabId: id, kind: 'deleted' }]);
    await ws.answerDiskPrompt('close');
    expect(ws.get().closeRequest?.ids).toEqual([id]);
    await ws.resolveCloseRequest('cancel');
    expect(ws.tab(id)!.content).toBe('edited');

    await ws.checkDiskChanges();
    await ws.answerDiskPrompt('keep-in-editor');
    await ws.checkDiskChanges();
    expect(ws.get().diskPrompts).toEqual([]);
    await ws.handleSave();
    expect(native.files.get('/n/a.md')!.text).toBe('edited');
  });

  it('runs one pass at a time, and passes every 20 s while a tab is unreachable', async () => {
    vi.useFakeTimers();
    ws = new Workspace();
    const id = await opened('/n/a.md', 'one');
    native.failing.set('file_stat', 'Input/output error (os error 5)');
    await ws.checkDiskChanges();
    expect(ws.get().unreachable).toEqual([id]);
    const before = native.names().filter((c) => c === 'file_stat').length;
    await vi.advanceTimersByTimeAsync(UNREACHABLE_RECHECK_MS);
    expect(native.names().filter((c) => c === 'file_stat').length).toBe(before + 1);

    native.failing.delete('file_stat');
    await ws.disk.retry(id);
    expect(ws.get().unreachable).toEqual([]);
    expect(ws.get().status).toBe('a.md can be reached again');
    const after = native.names().filter((c) => c === 'file_stat').length;
    await vi.advanceTimersByTimeAsync(UNREACHABLE_RECHECK_MS * 2);
    expect(native.names().filter((c) => c === 'file_stat').length).toBe(after);

    const held = native.hold('file_stat');
    const first = ws.checkDiskChanges();
    await held.reached;
    await ws.checkDiskChanges();
    held.release();
    await first;
    expect(native.names().filter((c) => c === 'file_stat').length).toBe(after + 1);
  });

  it('never asks about a file the sidebar is renaming', async () => {
    ws = new Workspace();
    await opened('/n/a.md', 'one');
    native.files.delete('/n/a.md');
    ws.renaming.add('/n/a.md');
    await ws.checkDiskChanges();
    expect(ws.get().diskPrompts).toEqual([]);
  });
});
