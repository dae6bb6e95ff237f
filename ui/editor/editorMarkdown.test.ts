import { ensureSyntaxTree, foldable, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { loadEmbeddedHtml } from './embeddedHtml';

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function stateOf(doc: string, selection?: number) {
  const state = EditorState.create({ doc, selection: selection === undefined ? undefined : { anchor: selection }, extensions: editorMarkdown() });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

function viewOf(doc: string, selection?: number) {
  const view = new EditorView({ state: stateOf(doc, selection), parent: document.body });
  views.push(view);
  return view;
}

/** The node the parse puts right after `pos`, nested languages included. */
const nodeAt = (state: EditorState, pos: number) => syntaxTree(state).resolveInner(pos, 1).name;

/** Types `text` at the cursor as the user would, through the editor's input handlers; whether one took it. */
function typeAtCursor(view: EditorView, text: string): boolean {
  const at = view.state.selection.main.head;
  const plain = () => view.state.update({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } });
  return view.state.facet(EditorView.inputHandler).some((h) => h(view, at, at, text, plain));
}

// The file's cases run in order: the HTML support is not loaded until the second block.
describe('HTML in a note', () => {
  const doc = 'Some text.\n\n<div class="x">\n<b>bold</b>\n</div>\n';
  const tagName = doc.indexOf('div');

  it('is left unparsed, and typing in it inserts only what was typed, before its support is in', () => {
    expect(nodeAt(stateOf(doc), tagName)).not.toBe('TagName');
    const view = viewOf('<div', 4);
    expect(typeAtCursor(view, '>')).toBe(false);
  });

  it('is parsed once the support is in: an open view parses it again without an edit', async () => {
    const view = viewOf(doc);
    await loadEmbeddedHtml();
    await vi.waitFor(() => expect(nodeAt(view.state, tagName)).toBe('TagName'), { timeout: 20000, interval: 20 });
    expect(nodeAt(stateOf(doc), doc.indexOf('b>bold'))).toBe('TagName');
  });

  it.each([
    ['an element opened in an HTML block is closed', '<div', '>', '<div></div>'],
    ['a closing tag is completed', '<div>\n<', '/', '<div>\n</div>'],
  ])('%s', (_name, before, typed, after) => {
    const view = viewOf(before, before.length);
    expect(typeAtCursor(view, typed)).toBe(true);
    expect(view.state.doc.toString()).toBe(after);
  });

  it('a ">" in plain text is left to the plain input', () => {
    const view = viewOf('a > b', 1);
    expect(typeAtCursor(view, '>')).toBe(false);
  });
});

describe('a fenced block marked as Markdown', () => {
  it('is parsed as Markdown once its language is in, with the HTML inside it', async () => {
    await loadEmbeddedHtml();
    const doc = 'Text.\n\n```markdown\n# Inner\n\n<i>x</i>\n```\n';
    const view = viewOf(doc);
    await vi.waitFor(() => expect(nodeAt(view.state, doc.indexOf('# Inner'))).toBe('HeaderMark'), { timeout: 20000, interval: 20 });
    expect(nodeAt(view.state, doc.indexOf('i>x'))).toBe('TagName');
  });
});

describe('section folding', () => {
  const doc = ['# One', 'text', '## Two', 'more', '### Three', 'deep', '## Four', 'last', '# Five'].join('\n');
  const lineEnd = (n: number) => stateOf(doc).doc.line(n).to;
  it.each<[string, number, number | null]>([
    ['a top heading folds up to the next top heading', 1, lineEnd(8)],
    ['a second-level heading folds over the deeper one beneath it', 3, lineEnd(6)],
    ['the deepest heading folds its own text', 5, lineEnd(6)],
    ['a heading with nothing under it does not fold', 9, null],
    ['a line of text does not fold', 2, null],
  ])('%s', (_name, line, to) => {
    const state = stateOf(doc);
    const l = state.doc.line(line);
    const range = foldable(state, l.from, l.to);
    expect(range).toEqual(to === null ? null : { from: l.to, to });
  });
});
