import { history } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { createEditorHandle } from './editorHandle';

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
});

function setup(doc = 'one\ntwo\nthree', readOnly = false) {
  const view = new EditorView({
    state: EditorState.create({ doc, extensions: [history(), EditorState.readOnly.of(readOnly)] }),
    parent: document.body,
  });
  views.push(view);
  let current: EditorView | null = view;
  // What the host receives, read at the moment it is handed over.
  const delivered: string[] = [];
  const handle = createEditorHandle(
    () => current,
    () => delivered.push(view.state.doc.toString()),
  );
  return { view, handle, delivered, drop: () => (current = null) };
}

const text = (view: EditorView) => view.state.doc.toString();

describe('the editor handle over a plain view', () => {
  it('changes the text and hands every change over at once', () => {
    const { view, handle, delivered } = setup();
    view.dispatch({ selection: { anchor: 4, head: 7 } });
    expect(handle.getSelectionText()).toBe('two');

    handle.insertText('2');
    expect(text(view)).toBe('one\n2\nthree');
    expect(view.state.selection.main.head).toBe(5);

    handle.replaceDocument('short');
    expect(text(view)).toBe('short');
    expect(view.state.selection.main.head).toBe(5);

    expect(handle.replaceRanges([{ from: 0, to: 1, insert: 'S' }], 'short')).toBe(true);
    expect(handle.replaceRanges([{ from: 0, to: 1, insert: 'X' }], 'short')).toBe(false);
    expect(handle.replaceRanges([{ from: 0, to: 99, insert: 'X' }], 'Short')).toBe(false);
    expect(text(view)).toBe('Short');

    // Reading through the handle hands pending changes over too.
    expect(delivered).toEqual(['one\ntwo\nthree', 'one\n2\nthree', 'short', 'Short', 'Short', 'Short']);
  });

  it('undoes and redoes what it changed', () => {
    const { view, handle } = setup();
    handle.replaceDocument('new');
    handle.undo();
    expect(text(view)).toBe('one\ntwo\nthree');
    handle.redo();
    expect(text(view)).toBe('new');
  });

  it.each([
    ['focusLine', 2, 2],
    ['focusLine', 99, 3],
    ['scrollToLine', 0, 1],
    ['scrollToLine', 2.4, 2],
  ] as const)('%s(%s) puts the caret on line %s and focuses the view', (member, line, expected) => {
    const { view, handle } = setup();
    handle[member](line);
    expect(handle.getCursorLine()).toBe(expected);
    expect(view.state.selection.main.head).toBe(view.state.doc.line(expected).from);
    expect(view.hasFocus).toBe(true);
  });

  it('scrolls a read-only view without moving its caret or focusing it', () => {
    const { view, handle } = setup('one\ntwo\nthree', true);
    handle.scrollToLine(3);
    expect(handle.getCursorLine()).toBe(1);
    expect(view.hasFocus).toBe(false);
  });

  it('does nothing without a view', () => {
    const { view, handle, delivered, drop } = setup();
    drop();
    handle.insertText('x');
    handle.replaceDocument('x');
    handle.undo();
    expect(handle.replaceRanges([{ from: 0, to: 0, insert: 'x' }], 'one\ntwo\nthree')).toBe(false);
    expect(handle.getCursorLine()).toBe(1);
    expect(handle.getSelectionText()).toBe('');
    expect(text(view)).toBe('one\ntwo\nthree');
    expect(delivered).toEqual([]);
  });
});
