import { history, undo } from '@codemirror/commands';
import { EditorState, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { SavedDocument } from '../documents/documents';
import { isDirty, type Tab } from './session';
import { initialState, type WorkspaceState } from './state';
import { textOfDoc } from '../editor/docText';
import * as ops from './tabs';

function tab(id: string, extra: Partial<Tab> = {}): Tab {
  return { id, name: `${id}.md`, path: `/n/${id}.md`, content: '', savedContent: '', ...extra };
}

function state(ids: string[], active: string | null, extra: Partial<WorkspaceState> = {}): WorkspaceState {
  return initialState({ tabs: ids.map((id) => tab(id)), activeTabId: active, ...extra });
}

function doc(path: string, text: string, mtime = 5): SavedDocument {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return { name, path, content: text, savedContent: text, dirty: false, diskMtime: mtime, diskSize: text.length };
}

const apply = (s: WorkspaceState, patch: Partial<WorkspaceState> | null) => ({ ...s, ...patch });
const ids = (s: WorkspaceState) => s.tabs.map((t) => t.id);

describe('removing tabs', () => {
  it.each([
    ['the active middle tab: the new tab at its place', ['a', 'b', 'c', 'd', 'e'], 'c', ['c'], null, 'd'],
    ['the active last tab: the new last tab', ['a', 'b', 'c'], 'c', ['c'], null, 'b'],
    ['another tab: the active one stays', ['a', 'b', 'c'], 'a', ['b'], null, 'a'],
    ['others of b, b kept active', ['a', 'b', 'c'], 'a', ['a', 'c'], 'b', 'b'],
    ['a kept tab that is gone too: the position rule', ['a', 'b', 'c'], 'a', ['a', 'b'], 'b', 'c'],
  ])('%s', (_, tabs, active, gone, keep, expected) => {
    const next = apply(state(tabs, active), ops.removeTabs(state(tabs, active), gone, keep));
    expect(ids(next)).toEqual(tabs.filter((t) => !gone.includes(t)));
    expect(ops.activeTabOf(next)!.id).toBe(expected);
  });

  it('leaves one empty untitled tab after the last one, and drops the prompts of closed tabs', () => {
    const s = state(['a'], 'a', {
      diskPrompts: [{ tabId: 'a', kind: 'modified', mtime: 1, size: 1 }],
      unreachable: ['a'],
    });
    const next = apply(s, ops.removeTabs(s, ['a']));
    expect(next.tabs).toEqual([expect.objectContaining({ name: 'Untitled.md', path: null, content: '' })]);
    expect(next.activeTabId).toBe(next.tabs[0].id);
    expect(next.diskPrompts).toEqual([]);
    expect(next.unreachable).toEqual([]);
  });

  it.each<[string, string[], WorkspaceState['closeRequest']]>([
    ['all clean: removed at once', [], null],
    ['one with unsaved text: the dialog for all of them', ['b'], { ids: ['b', 'c'], keepActiveId: 'a' }],
  ])('closing others, %s', (_, dirty, request) => {
    const s = initialState({
      tabs: ['a', 'b', 'c'].map((id) => tab(id, dirty.includes(id) ? { content: 'typed' } : {})),
      activeTabId: 'a',
    });
    const next = apply(s, ops.closeTabs(s, ops.othersOf(s, 'a'), 'a'));
    expect(next.closeRequest).toEqual(request);
    expect(ids(next)).toEqual(request ? ['a', 'b', 'c'] : ['a']);
  });
});

describe('showing a document', () => {
  it.each([
    ['a new path: a new tab, activated', 'x', '', '/n/x.md', 'x', null, false],
    ['the same text: already open', 'x', '', '/n/a.md', 'x', 'a.md is already open', true],
    ['the same text with unsaved changes', 'x', 'mine', '/n/a.md', 'x', 'a.md is already open (with unsaved changes)', true],
    ['new text on a clean tab: reloaded', 'x', '', '/n/a.md', 'y', 'Reloaded a.md from disk', true],
    ['new text on a tab with unsaved changes: asks', 'x', 'mine', '/n/a.md', 'y', 'a.md was changed both on disk and in the editor', true],
  ])('%s', (_, saved, typed, path, text, status, existed) => {
    const s = initialState({ tabs: [tab('a', { content: typed || saved, savedContent: saved })], activeTabId: 'a' });
    const shown = ops.showDocument(s, doc(path, text), 'new');
    const next = apply(s, shown.patch);
    expect(shown.existed).toBe(existed);
    expect(shown.status).toBe(status);
    expect(next.activeTabId).toBe(existed ? 'a' : 'new');
    expect(next.recentFiles).toEqual([path]);
    const prompted = status?.includes('both on disk') ?? false;
    expect(next.diskPrompts.length).toBe(prompted ? 1 : 0);
    if (status?.startsWith('Reloaded')) expect(next.tabs[0]).toMatchObject({ content: 'y', extReload: 1 });
  });

  it('puts a new tab in the deepest sidebar folder that holds it, letter case counting', () => {
    const vaults = [
      { id: 'n', name: 'notes', path: '/home/u/notes', colorHue: 1, addedAt: 0 },
      { id: 'w', name: 'work', path: '/home/u/notes/work/', colorHue: 2, addedAt: 0 },
    ];
    expect(ops.vaultIdFor('/home/u/notes/work/a.md', vaults)).toBe('w');
    expect(ops.vaultIdFor('/home/u/notes/a.md', vaults)).toBe('n');
    expect(ops.vaultIdFor('/home/u/notes-old/a.md', vaults)).toBeUndefined();
    expect(ops.vaultIdFor('/home/u/Notes/a.md', vaults)).toBeUndefined();
    const s = state(['a'], 'a', { vaults });
    expect(ops.showDocument(s, doc('/home/u/notes/work/b.md', 'b')).tab.vaultId).toBe('w');
  });

  it('keeps ten recent files, newest first, without duplicates', () => {
    let list: string[] = [];
    for (let i = 1; i <= 11; i++) list = ops.pushRecent(list, `/f${i}.md`);
    expect(list).toHaveLength(10);
    expect(list[0]).toBe('/f11.md');
    expect(list).not.toContain('/f1.md');
    list = ops.pushRecent(list, '/f5.md');
    expect(list[0]).toBe('/f5.md');
    expect(list.filter((p) => p === '/f5.md')).toHaveLength(1);
    expect(ops.pushRecent(list, '/F5.md')[1]).toBe('/f5.md');
  });
});

describe('saved and reloaded text', () => {
  it('keeps text typed while the write ran as unsaved; the saved text is what was written', () => {
    const s = initialState({ tabs: [tab('a', { content: 'typed more', savedContent: '' })], activeTabId: 'a' });
    const next = apply(s, ops.applySaved(s, 'a', 'typed', doc('/n/a.md', 'typed')));
    expect(next.tabs[0]).toMatchObject({ content: 'typed more', savedContent: 'typed', diskMtime: 5 });
  });

  it.each([
    ['a clean tab of that path is closed', '', ['b'], []],
    ['a tab of that path with unsaved text is kept and asked about', 'its own draft', ['a', 'b'], ['a']],
  ])('Save As onto a path another tab has open: %s', (_, otherTyped, left, prompted) => {
    const s = initialState({
      tabs: [tab('a', { content: otherTyped }), tab('b', { content: 'newer' })],
      activeTabId: 'b',
    });
    const next = apply(s, ops.applySaved(s, 'b', 'newer', doc('/n/a.md', 'newer')));
    expect(ids(next)).toEqual(left);
    expect(next.tabs.find((t) => t.id === 'b')).toMatchObject({ path: '/n/a.md', savedContent: 'newer' });
    expect(next.diskPrompts.map((p) => p.tabId)).toEqual(prompted);
    expect(next.activeTabId).toBe('b');
  });

  it('replaces a tab with the text read from disk only while its text is unchanged', () => {
    const s = initialState({ tabs: [tab('a', { content: 'x', savedContent: 'x' })], activeTabId: 'a' });
    expect(ops.applyReload(s, 'a', 'x', doc('/n/a.md', 'disk'))!.tabs![0]).toMatchObject({ content: 'disk', extReload: 1 });
    expect(ops.applyReload(s, 'a', 'before typing', doc('/n/a.md', 'disk'))).toBeNull();
    expect(ops.applyReload(s, 'gone', 'x', doc('/n/a.md', 'disk'))).toBeNull();
  });

  it('compares a tab\'s two texts once, not on every question', () => {
    let reads = 0;
    const t = { savedContent: 'saved' } as Tab;
    Object.defineProperty(t, 'content', {
      get: () => {
        reads++;
        return 'typed';
      },
    });
    for (let i = 0; i < 5; i++) expect(isDirty(t)).toBe(true);
    expect(reads).toBe(1);
  });
});

describe('the unsaved mark while an editor hands its texts over', () => {
  // Long enough that the editor's document is a tree of parts.
  const saved = Array.from({ length: 3000 }, (_, i) => `line ${i} ภาษา`).join('\n');
  const mid = saved.length >> 1;
  type Step =
    | { edit: TransactionSpec }
    | { undo: true }
    | { save: true }
    | { reload: string };
  const type = (at: number, insert: string): Step => ({ edit: { changes: { from: at, insert } } });
  const cut = (from: number, to: number): Step => ({ edit: { changes: { from, to } } });
  const put = (at: number, insert: string): Step => ({ edit: { changes: { from: at, to: at + insert.length, insert } } });
  const same = (at: number): Step => put(at, saved[at]);

  it.each<[string, Step[], boolean]>([
    ['a key typed', [type(mid, 'x')], true],
    ['a key typed and taken back', [type(mid, 'x'), cut(mid, mid + 1)], false],
    ['keys typed, taken back, typed again', [type(mid, 'x'), cut(mid, mid + 1), type(mid, 'y')], true],
    ['one character replaced', [put(mid, '#')], true],
    ['one character replaced, then put back', [put(mid, '#'), same(mid)], false],
    ['a character replaced by itself', [same(mid)], false],
    ['a line break moved: the length stays', [put(mid, '\n'), put(saved.indexOf('\n', mid), 'x')], true],
    ['replaced, then undone to the saved text', [put(mid, '#'), put(10, '#'), { undo: true }, { undo: true }], false],
    ['saved, then one key', [type(mid, 'x'), { save: true }, type(0, 'y')], true],
    ['saved, then a key typed and taken back', [type(mid, 'x'), { save: true }, type(0, 'y'), cut(0, 1)], false],
    ['saved, then back to the text read first', [type(mid, 'x'), { save: true }, cut(mid, mid + 1)], true],
    ['reloaded from disk, then a key', [type(mid, 'x'), { reload: `${saved}!` }, put(0, 'L')], true],
    ['reloaded from disk, then a key taken back', [type(mid, 'x'), { reload: `${saved}!` }, type(0, 'y'), cut(0, 1)], false],
  ])('%s', (_name, steps, dirty) => {
    let s = initialState({ tabs: [tab('a', { content: saved, savedContent: saved })], activeTabId: 'a' });
    let editor = EditorState.create({ doc: saved, extensions: history() });
    const now = () => s.tabs[0];
    for (const step of steps) {
      if ('save' in step) {
        s = apply(s, ops.applySaved(s, 'a', now().content, doc('/n/a.md', now().content)));
        continue;
      }
      if ('reload' in step) {
        s = apply(s, ops.applyReload(s, 'a', now().content, doc('/n/a.md', step.reload)));
        // The editor takes the host's new text as one change of its whole document.
        editor = editor.update({ changes: { from: 0, to: editor.doc.length, insert: now().content } }).state;
        expect(ops.setContent(s, 'a', textOfDoc(editor.doc), editor.doc)).toBeNull();
        continue;
      }
      if ('undo' in step) undo({ state: editor, dispatch: (tr) => (editor = tr.state) });
      else editor = editor.update(step.edit).state;
      s = apply(s, ops.setContent(s, 'a', textOfDoc(editor.doc), editor.doc));
      // Each step's answer is that of comparing the two texts.
      expect(isDirty(now())).toBe(now().content !== now().savedContent);
    }
    expect(now().content).toBe(editor.doc.toString());
    expect(isDirty(now())).toBe(dirty);
  });

  it('makes no change for a text the tab holds already', () => {
    const s = initialState({ tabs: [tab('a', { content: saved, savedContent: saved })], activeTabId: 'a' });
    const start = EditorState.create({ doc: saved });
    const edited = start.update({ changes: { from: mid, to: mid + 1, insert: saved[mid] } }).state.doc;
    expect(ops.setContent(s, 'a', textOfDoc(edited), edited)).toBeNull();
    const typed = apply(s, ops.setContent(s, 'a', `${saved}x`, start.update({ changes: { from: saved.length, insert: 'x' } }).state.doc));
    const back = start.update({ changes: { from: saved.length, insert: 'x' } }).state.doc;
    expect(ops.setContent(typed, 'a', textOfDoc(back), back)).toBeNull();
    expect(ops.setContent(typed, 'gone', saved, start.doc)).toBeNull();
  });
});

describe('restoring a session', () => {
  it.each([
    ['only Knowledge Base tabs: the untitled tab stays', [tab('k', { kb: true })], 'k', null],
    ['an active id naming no tab: the first tab', [tab('a'), tab('b')], 'gone', 'a'],
    ['a known active id', [tab('a'), tab('b')], 'b', 'b'],
  ])('%s', (_, tabs, activeTabId, expected) => {
    const s = initialState();
    const next = apply(
      s,
      ops.restoreSession(s, { version: 2, tabs, activeTabId, vaults: [], activeVaultId: null, recentFiles: ['/r.md'] }),
    );
    expect(next.recentFiles).toEqual(['/r.md']);
    expect(next.untitledCounter).toBe(1);
    if (expected) expect(next.activeTabId).toBe(expected);
    else expect(next.tabs).toBe(s.tabs);
  });
});
