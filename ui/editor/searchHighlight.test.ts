import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { SearchQuery, search, setSearchQuery } from '@codemirror/search';
import { afterEach, describe, expect, it } from 'vitest';
import { searchMatchHighlight } from './searchHighlight';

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
