import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { SearchQuery, search, setSearchQuery } from '@codemirror/search';
import { afterEach, describe, expect, it } from 'vitest';
import { MARGIN_PX, searchMatchHighlight } from './searchHighlight';

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

const DOC = 'Cat cat catalog\nCAT scat';

function marksAfter(first: ConstructorParameters<typeof SearchQuery>[0], second: ConstructorParameters<typeof SearchQuery>[0]) {
  const view = new EditorView({
    state: EditorState.create({ doc: DOC, extensions: [search(), searchMatchHighlight] }),
    parent: document.body,
  });
  views.push(view);
  const marks = () => view.plugin(searchMatchHighlight)!.decorations;
  const ranges = () => {
    const out: number[][] = [];
    marks().between(0, view.state.doc.length, (from, to) => {
      out.push([from, to]);
    });
    return out;
  };
  view.dispatch({ effects: setSearchQuery.of(new SearchQuery(first)) });
  const before = marks();
  view.dispatch({ effects: setSearchQuery.of(new SearchQuery(second)) });
  return { kept: marks() === before, ranges: ranges() };
}

// The marks are worked out again only when the matches can differ: a key in the
// Replace box leaves them as they are.
describe('match marks', () => {
  it.each([
    ['a new replacement', { search: 'cat' }, { search: 'cat', replace: 'dog' }, true, [[0, 3], [4, 7], [8, 11], [16, 19], [21, 24]]],
    ['the same query', { search: 'cat', replace: 'x' }, { search: 'cat', replace: 'x' }, true, [[0, 3], [4, 7], [8, 11], [16, 19], [21, 24]]],
    ['case on', { search: 'cat' }, { search: 'cat', caseSensitive: true }, false, [[4, 7], [8, 11], [21, 24]]],
    ['whole word on', { search: 'cat' }, { search: 'cat', wholeWord: true }, false, [[0, 3], [4, 7], [16, 19]]],
    ['a regular expression', { search: 'c.t' }, { search: 'c.t', regexp: true }, false, [[0, 3], [4, 7], [8, 11], [16, 19], [21, 24]]],
    ['another query', { search: 'cat' }, { search: 'scat' }, false, [[20, 24]]],
    ['an empty query', { search: 'cat' }, { search: '' }, false, []],
  ])('%s', (_name, first, second, kept, ranges) => {
    const got = marksAfter(first, second);
    expect(got.ranges).toEqual(ranges);
    expect(got.kept).toBe(kept);
  });
});

// The marks reach a margin past the screen, not the whole rendered range, and follow
// the screen as it scrolls. jsdom lays nothing out: the fixture gives the editor a
// screen one line high (each line is 14 px here) that starts `top` px down the note.
describe('marks around the screen', () => {
  const LINES = 3000;
  const LINE_PX = 14;
  const doc = Array.from({ length: LINES }, (_, i) => `line ${i + 1} cat`).join('\n');

  function onScreen(extensions = [search(), searchMatchHighlight]) {
    const view = new EditorView({ state: EditorState.create({ doc, extensions }), parent: document.body });
    views.push(view);
    let top = 0;
    view.scrollDOM.getBoundingClientRect = () => new DOMRect(0, 0, 800, LINE_PX);
    view.contentDOM.getBoundingClientRect = () => new DOMRect(0, -top, 800, LINES * LINE_PX);
    // What the view measured last (its own measuring reads line heights jsdom lacks).
    const measured = (view as unknown as { viewState: object }).viewState;
    Object.defineProperty(measured, 'visibleTop', { get: () => top });
    Object.defineProperty(measured, 'visibleBottom', { get: () => top + LINE_PX });
    const markedLines = () => {
      const lines: number[] = [];
      view.plugin(searchMatchHighlight)!.decorations.between(0, view.state.doc.length, (from) => {
        lines.push(view.state.doc.lineAt(from).number);
      });
      return lines;
    };
    return {
      view,
      markedLines,
      scrollTo(px: number) {
        top = px;
        view.scrollDOM.dispatchEvent(new Event('scroll'));
      },
    };
  }
  // Lines within MARGIN_PX of the screen's first line, `first`.
  const around = (first: number) => {
    const reach = Math.floor(MARGIN_PX / LINE_PX);
    return { from: Math.max(1, first - reach), to: first + reach + 1 };
  };

  it('marks every match on screen and none far past it', () => {
    const { view, markedLines } = onScreen();
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: 'cat' })) });
    const lines = markedLines();
    const { to } = around(1);
    expect(lines[0]).toBe(1);
    expect(lines).toEqual(Array.from({ length: lines.length }, (_, i) => i + 1));
    expect(lines.at(-1)).toBeGreaterThanOrEqual(to - 1);
    // The rendered range reaches further than the marks.
    expect(view.state.doc.lineAt(view.viewport.to).number).toBeGreaterThan(lines.at(-1)!);
  });

  it('follows the screen when it scrolls past the marks', () => {
    const { view, markedLines, scrollTo } = onScreen();
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: 'cat' })) });
    const before = markedLines();
    const line = view.state.doc.lineAt(view.viewport.to).number - 2;
    scrollTo((line - 1) * LINE_PX);
    const after = markedLines();
    expect(after).not.toEqual(before);
    expect(after).toContain(line);
    expect(after[0]).toBeGreaterThan(1);
  });

  it('leaves the marks as they are for a small scroll', () => {
    const { view, scrollTo } = onScreen();
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: 'cat' })) });
    const before = view.plugin(searchMatchHighlight)!.decorations;
    scrollTo(LINE_PX * 3);
    expect(view.plugin(searchMatchHighlight)!.decorations).toBe(before);
  });

  it.each(['center', 'start', 'end', 'nearest'] as const)('marks where a query scrolls to (%s) in the same update', (y) => {
    const { view, markedLines } = onScreen();
    const target = view.state.doc.line(2000);
    view.dispatch({
      effects: [setSearchQuery.of(new SearchQuery({ search: 'cat' })), EditorView.scrollIntoView(target.from, { y })],
      selection: { anchor: target.to - 3, head: target.to },
    });
    expect(markedLines()).toContain(2000);
  });

  it('marks the whole rendered range while the editor is not laid out', () => {
    const view = new EditorView({ state: EditorState.create({ doc, extensions: [search(), searchMatchHighlight] }), parent: document.body });
    views.push(view);
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: 'cat' })) });
    const last = view.state.doc.lineAt(view.viewport.to).number;
    expect(view.plugin(searchMatchHighlight)!.decorations.size).toBe(last);
  });
});
