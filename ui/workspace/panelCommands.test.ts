// The workspace's side of the syntax bar, the toolbar and the find panel: what the
// status line says, what the text becomes, and what the Find box is seeded with.
import { history } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEditorHandle } from '../editor/editorHandle';
import { editorMarkdown } from '../editor/editorMarkdown';
import { native } from './test-support/fakeNative';
import { handleBeautify, handleCompact, handleFormat, openSearch } from './panelCommands';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);

let ws: Workspace | null = null;
const views: EditorView[] = [];

beforeEach(() => {
  native.reset();
  localStorage.clear();
});

afterEach(() => {
  ws?.dispose();
  ws = null;
  for (const v of views.splice(0)) v.destroy();
});

/** A workspace with one active tab of the given name and text. */
function workspaceWith(name: string, content: string): Workspace {
  ws = new Workspace({
    tabs: [{ id: 't', name, path: `/n/${name}`, content, savedContent: content }],
    activeTabId: 't',
  });
  return ws;
}

/** A Markdown editor over the active tab, as the workspace holds it. */
function editorFor(w: Workspace, doc: string, selection?: { anchor: number; head: number }) {
  const view = new EditorView({
    state: EditorState.create({ doc, selection, extensions: [editorMarkdown(), history()] }),
    parent: document.body,
  });
  views.push(view);
  const handle = createEditorHandle(() => view, () => {});
  w.editors.set('t', handle);
  return { view, handle };
}

const content = (w: Workspace) => w.activeTab()!.content;

describe('Beautify and Compact on the active tab', () => {
  it.each<[string, string, string, typeof handleBeautify, string | RegExp, string | null]>([
    ['JSON is re-indented', 'a.json', '{"a":[1,2]}', handleBeautify, 'Formatted as JSON', '{\n  "a": [\n    1,\n    2\n  ]\n}\n'],
    ['bad JSON says why and keeps the text', 'a.json', '{"a": 1,}', handleBeautify, /^JSON format failed: \S/, null],
    ['a .jsonc comment still fails', 'a.jsonc', '// note\n{"a": 1}', handleBeautify, /^JSON format failed: \S/, null],
    ['bad XML says why and keeps the text', 'a.xml', '<a><b></a>', handleBeautify, /^XML format failed: \S/, null],
    ['a bad JSON Lines record names its line', 'a.jsonl', '{"a":1}\n{"b":\n', handleBeautify, /^JSON Lines format failed: line 2: \S/, null],
    ['a text file is no kind Beautify knows', 'a.txt', '{"a":1}', handleBeautify, 'Beautify works on JSON, JSON Lines and XML files.', null],
    ['Compact puts one record on each line', 'a.jsonl', '{\n  "a": 1\n}\n\n{ "b" : [ 2 ] }\n', handleCompact, 'One record per line', '{"a":1}\n{"b":[2]}\n'],
    ['Compact of a bad record says why and keeps the text', 'a.jsonl', '{"a":1}\n{"b":2,,}\n', handleCompact, /^JSON Lines compact failed: line 2: \S/, null],
  ])('%s', (_name, name, before, action, status, after) => {
    const w = workspaceWith(name, before);
    action(w);
    if (typeof status === 'string') expect(w.get().status).toBe(status);
    else expect(w.get().status).toMatch(status);
    expect(content(w)).toBe(after ?? before);
  });
});

describe('Find seeded from the selection', () => {
  const long = 'x'.repeat(250);
  it.each<[string, string, [number, number], string]>([
    ['a selected word', 'find the word here', [9, 13], 'word'],
    ['a one-line selection is trimmed', 'a  word  b', [1, 9], 'word'],
    ['a long one-line selection is cut to 200 characters', long, [0, 250], 'x'.repeat(200)],
    ['a selection over two lines seeds nothing', 'one\ntwo', [0, 7], ''],
    ['no selection seeds nothing', 'one', [1, 1], ''],
  ])('%s', (_name, doc, [anchor, head], seed) => {
    const w = workspaceWith('a.md', doc);
    editorFor(w, doc, { anchor, head });
    const before = w.panels.get().findSignal;
    openSearch(w);
    expect(w.panels.get()).toMatchObject({ findOpen: true, findSignal: before + 1, findSeed: seed });
  });
});

describe('Fix list numbering from the toolbar', () => {
  const REPORT = 'List numbering checked and fixed where needed (Ctrl+Z to undo)';

  it('repairs the list, says so, and one undo brings the whole list back', () => {
    const before = 'Intro\n3. a\n3. b\n   7. x\n   9. y\n3. c\n';
    const w = workspaceWith('a.md', before);
    const { view, handle } = editorFor(w, before);
    handleFormat(w, 'fixNumbering');
    expect(view.state.doc.toString()).toBe('Intro\n\n3. a\n4. b\n   1. x\n   2. y\n5. c\n');
    expect(w.get().status).toBe(REPORT);
    handle.undo();
    expect(view.state.doc.toString()).toBe(before);
  });

  it('reports a list that was already right, and adds no step for undo to spend', () => {
    const w = workspaceWith('a.md', '1. a\n2. b\n');
    const { view, handle } = editorFor(w, '1. a\n2. b\n');
    view.dispatch({ changes: { from: 0, insert: 'Top\n\n' }, userEvent: 'input' });
    handleFormat(w, 'fixNumbering');
    expect(w.get().status).toBe(REPORT);
    expect(view.state.doc.toString()).toBe('Top\n\n1. a\n2. b\n');
    // The one undo takes back the typing before it.
    handle.undo();
    expect(view.state.doc.toString()).toBe('1. a\n2. b\n');
  });
});
