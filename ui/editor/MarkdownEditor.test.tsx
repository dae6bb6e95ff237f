import { act, cleanup, render } from '@testing-library/react';
import { undoDepth } from '@codemirror/commands';
import { foldedRanges } from '@codemirror/language';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { createRef, useLayoutEffect, useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  MarkdownEditor,
  flushPendingEditorChanges,
  type EditorHandle,
  type MarkdownEditorProps,
} from './MarkdownEditor';
import { installEditorEnvironment } from './editorEnvironment';

// These mount the editor without the frame, which installs this in the page.
let removeEditorEnvironment: () => void;
beforeAll(() => {
  removeEditorEnvironment = installEditorEnvironment();
});
afterAll(() => removeEditorEnvironment());
afterEach(cleanup);

function mount(props: Partial<MarkdownEditorProps> = {}) {
  const ref = createRef<EditorHandle>();
  const onChange = vi.fn();
  const all: MarkdownEditorProps = { content: 'one\ntwo\nthree', mode: 'live', onChange, ...props };
  const result = render(<MarkdownEditor ref={ref} {...all} />);
  const view = () => EditorView.findFromDOM(result.container.querySelector('.cm-editor') as HTMLElement)!;
  return { ref, onChange, view, result, props: all };
}

function key(view: EditorView, init: KeyboardEventInit & { keyCode?: number }) {
  return runScopeHandlers(view, new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }), 'editor');
}

describe('the first showing', () => {
  it('the editor is built as the host is put in place, so the first paint already shows it', () => {
    let built: boolean | null = null;
    function Host() {
      // The host's own layout effect runs after its children's and before any later effect.
      useLayoutEffect(() => {
        built = document.querySelector('.cm-editor .cm-content') !== null;
      }, []);
      return <MarkdownEditor content="# Title" mode="live" onChange={() => {}} />;
    }
    render(<Host />);
    expect(built).toBe(true);
  });
});

describe('the handle', () => {
  it.each([
    ['matching text: applied', 'one\ntwo\nthree', true, 'ONE\ntwo\nthree!'],
    ['text changed meanwhile: nothing', 'one\ntwo\nthree ', false, 'one\ntwo\nthree'],
  ])('replaceRanges, %s', (_name, expected, applied, text) => {
    const { ref, onChange, view } = mount();
    const changes = [
      { from: 0, to: 3, insert: 'ONE' },
      { from: 13, to: 13, insert: '!' },
    ];
    let result = false;
    act(() => {
      result = ref.current!.replaceRanges(changes, expected);
    });
    expect(result).toBe(applied);
    expect(view().state.doc.toString()).toBe(text);
    expect(onChange).toHaveBeenCalledTimes(applied ? 1 : 0);
    if (applied) expect(onChange).toHaveBeenCalledWith(text);
  });

  it.each([
    ['a line beyond the end goes to the last line', 99, 3],
    ['line 0 goes to line 1', 0, 1],
    ['a negative line goes to line 1', -4, 1],
    ['a fraction is rounded', 1.6, 2],
  ])('scrollToLine: %s', (_name, line, expected) => {
    const { ref } = mount();
    act(() => ref.current!.scrollToLine(line));
    expect(ref.current!.getCursorLine()).toBe(expected);
    act(() => ref.current!.focusLine(1));
    act(() => ref.current!.focusLine(line));
    expect(ref.current!.getCursorLine()).toBe(expected);
  });

  it('scrollToLine keeps the selection in Reading mode', () => {
    const { ref } = mount({ mode: 'reading' });
    act(() => ref.current!.scrollToLine(3, { flash: true }));
    expect(ref.current!.getCursorLine()).toBe(1);
  });

  it('insertText replaces the main selection and leaves the caret after it', () => {
    const { ref, view } = mount();
    act(() => view().dispatch({ selection: { anchor: 4, head: 7 } }));
    expect(ref.current!.getSelectionText()).toBe('two');
    act(() => ref.current!.insertText('2\n2'));
    expect(view().state.doc.toString()).toBe('one\n2\n2\nthree');
    expect(view().state.selection.main.head).toBe(7);
  });

  it('replaceDocument keeps the caret at its offset, cut to the new length', () => {
    const { ref, view } = mount();
    act(() => view().dispatch({ selection: { anchor: 10 } }));
    act(() => ref.current!.replaceDocument('short'));
    expect(view().state.doc.toString()).toBe('short');
    expect(view().state.selection.main.head).toBe(5);
    act(() => ref.current!.undo());
    expect(view().state.doc.toString()).toBe('one\ntwo\nthree');
  });

  it('answers defaults once the view is gone', () => {
    const { ref, result } = mount();
    const handle = ref.current!;
    result.unmount();
    expect(handle.getCursorLine()).toBe(1);
    expect(handle.getSelectionText()).toBe('');
    expect(handle.replaceRanges([{ from: 0, to: 0, insert: 'x' }], 'one\ntwo\nthree')).toBe(false);
    expect(handle.search.findNext()).toEqual({ total: 0, current: 0 });
    expect(() => handle.insertText('x')).not.toThrow();
  });
});

describe('keeping the text in step with the host', () => {
  it('replaces the text when content differs, and only then', () => {
    const { view, onChange, result, props } = mount();
    const before = view();
    result.rerender(<MarkdownEditor {...props} content={'one\ntwo\nthree'} />);
    expect(onChange).not.toHaveBeenCalled();
    result.rerender(<MarkdownEditor {...props} content="new text" />);
    act(() => flushPendingEditorChanges());
    expect(view().state.doc.toString()).toBe('new text');
    expect(onChange).toHaveBeenCalledWith('new text');
    expect(view()).toBe(before);
  });

  it('takes back what onChange gave without a second change', () => {
    const seen: string[] = [];
    function Host() {
      const [text, setText] = useState('a');
      return (
        <MarkdownEditor
          content={text}
          mode="live"
          onChange={(t) => {
            seen.push(t);
            setText(t);
          }}
        />
      );
    }
    const { container } = render(<Host />);
    const view = EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;
    act(() => view.dispatch({ changes: { from: 1, insert: 'b' } }));
    expect(seen).toEqual([]);
    act(() => flushPendingEditorChanges());
    expect(seen).toEqual(['ab']);
    expect(view.state.doc.toString()).toBe('ab');
  });

  it.each([
    ['a shortcut anywhere', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }))],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a mouse press anywhere', () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
    ['the page going away', () => window.dispatchEvent(new Event('pagehide'))],
  ])('changes on their way are handed over before %s', (_name, event) => {
    const { view, onChange } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: '1' } }));
    act(() => view().dispatch({ changes: { from: 0, insert: '2' } }));
    expect(onChange).not.toHaveBeenCalled();
    act(event);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith('21one\ntwo\nthree');
  });

  it('a shortcut handler the page adds later on the window already sees the new text', () => {
    const { view, onChange } = mount();
    let seen = -1;
    const handler = () => (seen = onChange.mock.calls.length);
    window.addEventListener('keydown', handler, true);
    try {
      act(() => view().dispatch({ changes: { from: 0, insert: '1' } }));
      act(() => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }));
      });
      expect(seen).toBe(1);
    } finally {
      window.removeEventListener('keydown', handler, true);
    }
  });

  it('plain typing does not hand changes over early', () => {
    const { view, onChange } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: '1' } }));
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    });
    expect(onChange).not.toHaveBeenCalled();
  });

  it('hands changes over by itself after the frame is painted', async () => {
    const { view, onChange } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: '1' } }));
    // A busy machine can hold the next frame back for seconds.
    await vi.waitFor(() => expect(onChange).toHaveBeenCalledWith('1one\ntwo\nthree'), { timeout: 15_000 });
  });

  it('a late echo of an earlier text does not undo newer typing', () => {
    const { view, onChange, result, props } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: 'a' } }));
    act(() => flushPendingEditorChanges());
    const first = onChange.mock.calls[0][0] as string;
    act(() => view().dispatch({ changes: { from: 1, insert: 'b' } }));
    // The host renders the first text only now, while "b" is still on its way.
    result.rerender(<MarkdownEditor {...props} content={first} />);
    expect(view().state.doc.toString()).toBe('abone\ntwo\nthree');
    act(() => flushPendingEditorChanges());
    expect(onChange).toHaveBeenLastCalledWith('abone\ntwo\nthree', first);
  });

  it.each([
    ['typing in prose', [{ from: 3, insert: 'x' }], true],
    ['a new line in prose', [{ from: 3, insert: '\n' }], true],
    ['typing on a fence line', [{ from: 10, insert: 'x' }], false],
    ['typing inline code in prose', [{ from: 3, insert: '`a`' }], true],
    ['making a run of three backticks in prose', [{ from: 3, insert: '``' }, { from: 5, insert: '`' }], false],
    ['prose, then a fence line within the same frame', [{ from: 3, insert: 'x' }, { from: 11, insert: 'y' }], false],
    ['joining prose with the fence line below', [{ from: 8, to: 9 }], false],
    ['joining two prose lines', [{ from: 4, to: 5 }], true],
  ])('says which earlier text a new one kept the fences of: %s', (_name, edits, kept) => {
    const { view, onChange } = mount({ content: 'one\ntwo\n```js\ncode\n```\n' });
    act(() => view().dispatch({ changes: { from: 0, insert: 'a' } }));
    act(() => flushPendingEditorChanges());
    const first = onChange.mock.calls[0][0] as string;
    expect(onChange.mock.calls[0]).toHaveLength(1);
    for (const e of edits) act(() => view().dispatch({ changes: e }));
    act(() => flushPendingEditorChanges());
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange.mock.calls[1]).toEqual(kept ? [view().state.doc.toString(), first] : [view().state.doc.toString()]);
  });

  // Rows: what the host renders after "x" was typed and handed over; whether "b" is
  // typed before that render; the text then shown; whether the document was kept.
  it.each([
    ['the text it was handed', 'own', false, 'xone\ntwo\nthree', true],
    ['that text while newer typing is on its way', 'own', true, 'xbone\ntwo\nthree', true],
    ['an equal copy of it (saved)', 'xone\ntwo\nthree', false, 'xone\ntwo\nthree', true],
    ['one letter replaced from outside', 'yone\ntwo\nthree', false, 'yone\ntwo\nthree', false],
    ['the text from before the change (reloaded)', 'one\ntwo\nthree', false, 'one\ntwo\nthree', false],
    ['its text with CR LF', 'xone\r\ntwo\r\nthree', false, 'xone\ntwo\nthree', true],
  ])('the host renders %s', (_name, rendered, typeMore, expected, kept) => {
    const { view, onChange, result, props } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: 'x' } }));
    act(() => flushPendingEditorChanges());
    const handed = onChange.mock.calls[0][0] as string;
    expect(handed).toBe('xone\ntwo\nthree');
    // The workspace renders each text it is handed before any later one.
    if (rendered !== 'own') result.rerender(<MarkdownEditor {...props} content={handed} />);
    if (typeMore) act(() => view().dispatch({ changes: { from: 1, insert: 'b' } }));
    const doc = view().state.doc;
    result.rerender(<MarkdownEditor {...props} content={rendered === 'own' ? handed : rendered} />);
    expect(view().state.doc.toString()).toBe(expected);
    // Replacing even with equal text would lose the caret's place and the history's steps.
    expect(view().state.doc === doc).toBe(kept);
  });

  // A host like the workspace: it keeps each text it is handed and renders it, and may
  // later set a text of its own (a reload from disk, a form reset).
  function echoingHost() {
    const first = 'one\ntwo\nthree';
    let setText: (text: string) => void = () => {};
    let hostText = first;
    function Host() {
      const [text, set] = useState(first);
      setText = set;
      hostText = text;
      return <MarkdownEditor content={text} mode="live" onChange={set} />;
    }
    const { container } = render(<Host />);
    const view = EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;
    return {
      view,
      first,
      hostText: () => hostText,
      type: (from: number, insert: string) => act(() => view.dispatch({ changes: { from, insert } })),
      set: (text: string) => act(() => setText(text)),
    };
  }

  it.each([
    ['with nothing on its way', false],
    ['while newer typing is on its way', true],
  ])('a host text equal to the first one, set after typing, is shown %s', (_name, typeMore) => {
    const h = echoingHost();
    for (const [at, letter] of [[0, 'x'], [1, 'y']] as const) {
      h.type(at, letter);
      act(() => flushPendingEditorChanges());
    }
    expect(h.hostText()).toBe('xyone\ntwo\nthree');
    if (typeMore) h.type(2, 'z');
    // A string of its own, equal to the text the editor was first given.
    h.set(['one', 'two', 'three'].join('\n'));
    expect(h.view.state.doc.toString()).toBe(h.first);
    act(() => flushPendingEditorChanges());
    expect(h.hostText()).toBe(h.first);
    // And once more after the next key: the editor and the host still agree.
    h.type(0, 'w');
    act(() => flushPendingEditorChanges());
    h.set(h.first);
    expect(h.view.state.doc.toString()).toBe(h.first);
  });

  it('hands over the last change when the editor goes away', () => {
    const { view, onChange, result } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: 'z' } }));
    result.unmount();
    expect(onChange).toHaveBeenCalledWith('zone\ntwo\nthree');
  });

  it('switching Live to Source and back keeps the caret and starts a new history', () => {
    const { view, result, props } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: 'x' }, selection: { anchor: 6 } }));
    expect(undoDepth(view().state)).toBe(1);
    result.rerender(<MarkdownEditor {...props} content={'xone\ntwo\nthree'} mode="source" />);
    expect(view().state.selection.main.head).toBe(6);
    expect(undoDepth(view().state)).toBe(0);
    result.rerender(<MarkdownEditor {...props} content={'xone\ntwo\nthree'} mode="live" />);
    expect(view().state.selection.main.head).toBe(6);
  });
});

describe('modes and kinds', () => {
  it.each([
    ['markdown', 'live', true],
    ['markdown', 'source', true],
    ['markdown', 'reading', false],
    ['text', 'reading', true],
  ] as const)('%s in %s mode takes typing: %s', (kind, mode, editable) => {
    const { view } = mount({ kind, mode });
    expect(view().state.readOnly).toBe(!editable);
    expect(view().contentDOM.getAttribute('contenteditable')).toBe(String(editable));
  });

  it('Ctrl+B in a plain-text file writes no Markdown', () => {
    const { view } = mount({ kind: 'text', mode: 'reading', content: 'word' });
    act(() => {
      key(view(), { key: 'b', keyCode: 66, ctrlKey: true });
    });
    expect(view().state.doc.toString()).toBe('word');
  });
});

describe('keys that go to the page', () => {
  it.each([
    ['Ctrl+F', { key: 'f', keyCode: 70, ctrlKey: true }, 'penrik-find', null],
  ])('%s', (_name, init, event, detail) => {
    const { view } = mount();
    const got: (CustomEvent | Event)[] = [];
    const listener = (e: Event) => got.push(e);
    window.addEventListener('penrik-find', listener);
    try {
      const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      expect(runScopeHandlers(view(), e, 'editor')).toBe(true);
      expect(got.map((g) => g.type)).toEqual([event]);
      expect((got[0] as CustomEvent).detail).toEqual(detail);
    } finally {
      window.removeEventListener('penrik-find', listener);
    }
  });

  it.each([
    ['Ctrl+S', { key: 's', keyCode: 83, ctrlKey: true }],
    ['Ctrl+Shift+S', { key: 'S', keyCode: 83, ctrlKey: true, shiftKey: true }],
  ])('%s is left to the window, which saves once', (_name, init) => {
    const { view } = mount();
    const got: Event[] = [];
    const listener = (e: Event) => got.push(e);
    window.addEventListener('penrik-save', listener);
    try {
      expect(key(view(), init)).toBe(false);
      expect(got).toEqual([]);
    } finally {
      window.removeEventListener('penrik-save', listener);
    }
  });

  it.each([
    ['Enter continues a list item', '- one', 5, { key: 'Enter', keyCode: 13 }, '- one\n- '],
    ['Enter continues a task', '- [ ] one', 9, { key: 'Enter', keyCode: 13 }, '- [ ] one\n- [ ] '],
    ['Enter continues a quote', '> ข้อความ', 9, { key: 'Enter', keyCode: 13 }, '> ข้อความ\n> '],
    ['Backspace after an empty item removes its mark', '- a\n- ', 6, { key: 'Backspace', keyCode: 8 }, '- a\n  '],
  ])('%s', (_name, content, caret, init, expected) => {
    const { view } = mount({ content });
    act(() => view().dispatch({ selection: { anchor: caret } }));
    act(() => {
      key(view(), init);
    });
    expect(view().state.doc.toString()).toBe(expected);
  });

  it('Alt+Up does not move the current line', () => {
    const { view } = mount();
    act(() => view().dispatch({ selection: { anchor: 5 } }));
    act(() => {
      key(view(), { key: 'ArrowUp', keyCode: 38, altKey: true });
    });
    expect(view().state.doc.toString()).toBe('one\ntwo\nthree');
  });
});

describe('keys on layouts that type no Latin letters', () => {
  // A real key press on the editor, as a Thai layout sends it: a Thai letter, the
  // physical key's code and no usable key code.
  function press(view: EditorView, init: KeyboardEventInit) {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    act(() => {
      view.contentDOM.dispatchEvent(e);
    });
    return e;
  }

  it('Ctrl+Z undoes and Ctrl+Y redoes by the physical keys', () => {
    const { view } = mount();
    act(() => view().dispatch({ changes: { from: 0, insert: 'x' } }));
    expect(press(view(), { key: 'ผ', code: 'KeyZ', ctrlKey: true }).defaultPrevented).toBe(true);
    expect(view().state.doc.toString()).toBe('one\ntwo\nthree');
    press(view(), { key: 'ั', code: 'KeyY', ctrlKey: true });
    expect(view().state.doc.toString()).toBe('xone\ntwo\nthree');
  });

  it('Ctrl+Shift+[ folds the heading under the caret', () => {
    const { view } = mount({ content: '# Heading\nbody line\n\n# Next\nmore', mode: 'source' });
    act(() => view().dispatch({ selection: { anchor: 2 } }));
    press(view(), { key: 'ฐ', code: 'BracketLeft', ctrlKey: true, shiftKey: true });
    const folded: string[] = [];
    foldedRanges(view().state).between(0, view().state.doc.length, (from, to) => {
      folded.push(view().state.sliceDoc(from, to));
    });
    expect(folded).toEqual(['\nbody line']);
  });

  it('typing Thai without Ctrl is left alone', () => {
    const { view } = mount();
    expect(press(view(), { key: 'ผ', code: 'KeyZ' }).defaultPrevented).toBe(false);
  });
});

describe('format keys in Markdown', () => {
  it.each([
    ['Ctrl+B', { key: 'b', keyCode: 66, ctrlKey: true }, '# Title\nsome ***text*** here', 18],
    ['Ctrl+I', { key: 'i', keyCode: 73, ctrlKey: true }, '# Title\nsome text here', 15],
  ])('%s toggles its format on the word at the caret', (_name, init, text, caret) => {
    const { view } = mount({ content: '# Title\nsome *text* here' });
    act(() => view().dispatch({ selection: { anchor: 16 } }));
    let handled = false;
    act(() => {
      handled = key(view(), init);
    });
    expect(handled).toBe(true);
    expect(view().state.doc.toString()).toBe(text);
    expect(view().state.selection.main.head).toBe(caret);
    expect(view().state.selection.main.empty).toBe(true);
  });

  it('Ctrl+I in Reading mode gives way to the library\'s binding', () => {
    const { view } = mount({ content: 'some *text* here', mode: 'reading' });
    act(() => view().dispatch({ selection: { anchor: 7 } }));
    act(() => {
      key(view(), { key: 'i', keyCode: 73, ctrlKey: true });
    });
    // The library's Ctrl+I selects the enclosing syntax node.
    expect(view().state.selection.main.empty).toBe(false);
  });
});
