import { ensureSyntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { editorExtensions } from './editorExtensions';
import { editorMarkdown } from './editorMarkdown';
import { activeFormatsAt, applyFormat, orderedListIndent } from './formatCommands';

// Markers in the texts below: "‸" a caret, "«" and "»" the two ends of a selection.
const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
});

function stateOf(marked: string, extensions: Extension = editorMarkdown()): EditorState {
  let selection: EditorSelection;
  let doc = marked;
  const caret = doc.indexOf('‸');
  if (caret >= 0) {
    doc = doc.replace('‸', '');
    selection = EditorSelection.single(caret);
  } else {
    const from = doc.indexOf('«');
    doc = doc.replace('«', '');
    const to = doc.indexOf('»');
    doc = doc.replace('»', '');
    selection = EditorSelection.single(from, to);
  }
  const state = EditorState.create({ doc, selection, extensions });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

function viewOf(marked: string): EditorView {
  const view = new EditorView({ state: stateOf(marked) });
  views.push(view);
  return view;
}

function marked(view: EditorView): string {
  const { from, to, empty } = view.state.selection.main;
  const doc = view.state.doc.toString();
  if (empty) return doc.slice(0, from) + '‸' + doc.slice(from);
  return doc.slice(0, from) + '«' + doc.slice(from, to) + '»' + doc.slice(to);
}

describe('format commands', () => {
  it.each([
    // inline toggles on the word at the caret and on selections
    ['bold', 'a wo‸rd here', 'a **wo‸rd** here'],
    ['bold', 'a **wo‸rd** here', 'a wo‸rd here'],
    ['bold', 'a «word» here', 'a **«word»** here'],
    ['bold', 'a **«word»** here', 'a «word» here'],
    ['bold', 'a «**word**» here', 'a «word» here'],
    ['bold', 'a __wo‸rd__ here', 'a wo‸rd here'],
    ['bold', 'one two‸ three', 'one **two‸** three'],
    ['bold', '‸ ', '‸ '],
    ['italic', 'a «word» b', 'a _«word»_ b'],
    ['italic', 'in«sid»e', 'in*«sid»*e'],
    ['italic', 'a _wo‸rd_ b', 'a wo‸rd b'],
    ['italic', 'a **wo‸rd** b', 'a **_wo‸rd_** b'],
    ['strike', 'old ‸text', 'old ~~‸text~~'],
    ['strike', '~~ol‸d~~', 'ol‸d'],
    ['highlight', 'x «y» z', 'x ==«y»== z'],
    ['highlight', 'x ==‸y== z', 'x ‸y z'],
    ['inlineCode', 'call fo‸o now', 'call `fo‸o` now'],
    ['inlineCode', 'call `fo‸o` now', 'call fo‸o now'],
    ['bold', 'see `co‸de` here', 'see `co‸de` here'],
    ['bold', '```\nco‸de\n```', '```\nco‸de\n```'],
    ['bold', '```\n«code»\n```', '```\n**«code»**\n```'],
    // Thai: the word at the caret, not the whole run; a tone mark stays with its letter
    ['bold', 'ภาษาไทยเป็นภา‸ษาที่ไม่มี', 'ภาษาไทยเป็น**ภา‸ษา**ที่ไม่มี'],
    ['bold', 'ภาษาไทยเป็น**ภา‸ษา**ที่ไม่มี', 'ภาษาไทยเป็นภา‸ษาที่ไม่มี'],
    ['bold', 'ไก่ไ‸ข่', 'ไก่**ไ‸ข่**'],
    ['italic', 'ภาษาไ‸ทยเป็น', 'ภาษา*ไ‸ทย*เป็น'],
    // headings, on the start line only, the caret on the same character
    ['heading2', '# Ti‸tle', '## Ti‸tle'],
    ['heading1', 'Ti‸tle', '# Ti‸tle'],
    ['paragraph', '### Ti‸tle', 'Ti‸tle'],
    ['heading3', '‸## x', '### ‸x'],
    ['heading4', 'Ti‸tle', '#### Ti‸tle'],
    ['heading5', '#### Ti‸tle', '##### Ti‸tle'],
    ['heading6', '# Ti‸tle', '###### Ti‸tle'],
    // line toggles
    ['bulletList', '«one\n- two\nthree»', '- «one\n- two\n- three»'],
    ['bulletList', '«- one\n- two\n- three»', '«one\ntwo\nthree»'],
    ['numberedList', '«- one\n* two»', '«1. one\n1. two»'],
    ['taskList', 'do ‸it', '- [ ] do ‸it'],
    ['taskList', '- [x] do ‸it', 'do ‸it'],
    ['bulletList', '> quo‸ted', '> - quo‸ted'],
    ['blockquote', '«> one\ntwo»', '> «> one\n> two»'],
    ['blockquote', '«> one\n>two»', '«one\ntwo»'],
    ['bulletList', '«one\n\ntwo»', '- «one\n\n- two»'],
    ['bulletList', '«one\n»two', '- «one\n»two'],
    // inserts
    ['codeBlock', 'a«b»c', 'a\n```\n«b»\n```\nc'],
    ['codeBlock', '‸', '```\n‸\n```'],
    ['table', '‸', '| Column | Value |\n| --- | --- |\n| Name | Example |‸'],
    ['horizontalRule', 'x‸', 'x\n---\n‸'],
    ['link', 'see wo‸rd', 'see [word](‸)'],
    ['link', 'x ‸ ', 'x [‸]() '],
    ['image', 'x ‸ ', 'x ![](‸) '],
    ['image', '«pic»', '![pic](‸)'],
    // an unknown name does nothing; the numbering repair counts a list up from its start
    ['nothing', 'a‸b', 'a‸b'],
    ['fixNumbering', '1. a\n1. b‸', '1. a\n2. b‸'],
  ])('%s: %j → %j', (format, before, after) => {
    const view = viewOf(before);
    applyFormat(view, format);
    expect(marked(view)).toBe(after);
  });
});

describe('ordered-list Tab and Shift+Tab', () => {
  it.each<[string, 1 | -1, string, boolean]>([
    ['second item in', 1, '1. one\n2. tw‸o\n3. three', true],
    ['deeper item out', -1, '1. one\n    1. tw‸o', true],
    ['bullet: not ours', 1, '- one\n- tw‸o', false],
    ['plain text: not ours', 1, 'te‸xt', false],
  ])('%s', (_name, direction, before, applies) => {
    const view = viewOf(before);
    expect(orderedListIndent(view, direction)).toBe(applies);
  });

  // The keys as a Live Markdown editor binds them: what orderedListIndent leaves is
  // indented or outdented by one unit of four spaces, and no number changes.
  it.each([
    ['Tab', '1. one\n2. tw‸o', '1. one\n    1. tw‸o'],
    ['Tab', '- one\n- tw‸o', '- one\n    - tw‸o'],
    ['Shift+Tab', '- one\n    - tw‸o', '- one\n- tw‸o'],
    ['Tab', '1. one\n    - a\n    - b‸\n2. two', '1. one\n    - a\n        - b‸\n2. two'],
    ['Shift+Tab', '1. one\n    - a‸\n2. two', '1. one\n- a‸\n2. two'],
  ])('%s in an editor: %j → %j', (key, before, after) => {
    const extensions = editorExtensions(
      { mode: 'live', documentPath: null, kind: 'markdown', wrap: true },
      { onChange: () => {}, onCursorLine: () => {}, onPaste: () => false },
    );
    const view = new EditorView({ state: stateOf(before, extensions) });
    views.push(view);
    expect(runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Tab', shiftKey: key === 'Shift+Tab' }), 'editor')).toBe(true);
    expect(marked(view)).toBe(after);
  });

  it('numbers an indented item 1 and an outdented one after the item above', () => {
    const view = viewOf('1. one\n2. tw‸o\n3. three');
    orderedListIndent(view, 1);
    expect(marked(view)).toBe('1. one\n    1. tw‸o\n3. three');
    orderedListIndent(view, -1);
    expect(marked(view)).toBe('1. one\n2. tw‸o\n3. three');
  });

  it('continues a deeper list and skips blank lines and deeper items', () => {
    const view = viewOf('1. a\n    1. b\n        1. c\n\n4. «d\n5. e»');
    orderedListIndent(view, 1);
    expect(marked(view)).toBe('1. a\n    1. b\n        1. c\n\n    2. «d\n    3. e»');
  });

  it('counts a tab as four columns and never goes below the margin', () => {
    const view = viewOf('\t7. x‸');
    orderedListIndent(view, -1);
    expect(view.state.doc.toString()).toBe('1. x');
    orderedListIndent(view, -1);
    expect(view.state.doc.toString()).toBe('1. x');
  });

  it('marks the step as one undoable indent', () => {
    const view = viewOf('1. a\n2. b‸');
    let event = '';
    const spy = new EditorView({
      state: view.state,
      dispatch: (tr) => {
        event = tr.isUserEvent('input.indent') ? 'indent' : tr.isUserEvent('delete.dedent') ? 'dedent' : 'other';
      },
    });
    views.push(spy);
    orderedListIndent(spy, 1);
    expect(event).toBe('indent');
    event = 'none';
    const flat = new EditorView({ state: stateOf('1. b‸'), dispatch: () => (event = 'dispatched') });
    views.push(flat);
    // Nothing to outdent: the key is consumed and nothing is dispatched.
    expect(orderedListIndent(flat, -1)).toBe(true);
    expect(event).toBe('none');
  });
});

describe('active formats', () => {
  it.each<[string, string[], number]>([
    ['**bo‸ld**', ['bold'], 0],
    ['***bo‸th***', ['bold', 'italic'], 0],
    ['_it_ ‸x', [], 0],
    ['a «`code`» b', ['inlineCode'], 0],
    ['~~a‸b~~ ==c==', ['strike'], 0],
    ['## Hea‸d', [], 2],
    ['#no‸heading', [], 0],
    ['«- a\n- b»', ['bulletList'], 0],
    ['«- a\n1. b»', [], 0],
    ['«- [ ] a\n- [x] b»', ['taskList'], 0],
    ['«> a\n>b»', ['blockquote'], 0],
    ['> 1. it‸em', ['numberedList', 'blockquote'], 0],
  ])('%j', (text, formats, heading) => {
    const active = activeFormatsAt(stateOf(text));
    expect([...active.formats].sort()).toEqual([...formats].sort());
    expect(active.heading).toBe(heading);
  });
});
