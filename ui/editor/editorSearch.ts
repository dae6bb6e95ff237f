// The find adapter of one editor: the find and replace panel drives the editor's
// search state through it and reads back where the selection stands among the matches.
import { EditorSelection, type EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import {
  SearchQuery,
  findNext as cmFindNext,
  findPrevious as cmFindPrevious,
  getSearchQuery,
  replaceAll as cmReplaceAll,
  replaceNext as cmReplaceNext,
  setSearchQuery,
} from '@codemirror/search';

export interface SearchSpec {
  query: string;
  replace: string;
  caseSensitive: boolean;
  regexp: boolean;
  wholeWord: boolean;
}

export interface MatchCount {
  total: number;
  /** 1-based place of the selected match among all matches; 0 when the selection is no match. */
  current: number;
}

export interface EditorSearch {
  setQuery(spec: SearchSpec): MatchCount;
  findNext(): MatchCount;
  findPrev(): MatchCount;
  replaceNext(): MatchCount;
  replaceAll(): MatchCount;
  clear(): void;
}

/** Counting stops here so a one-letter query in a huge note stays quick. */
export const MATCH_COUNT_LIMIT = 100000;

const NONE: MatchCount = { total: 0, current: 0 };

export function countMatches(state: EditorState): MatchCount {
  const query = getSearchQuery(state);
  if (!query.valid) return NONE;
  const main = state.selection.main;
  const cursor = query.getCursor(state);
  let total = 0;
  let current = 0;
  for (let m = cursor.next(); !m.done; m = cursor.next()) {
    total++;
    if (m.value.from === main.from && m.value.to === main.to) current = total;
    if (total >= MATCH_COUNT_LIMIT) break;
  }
  return { total, current };
}

/** The first match starting at or after `pos`, wrapping to the document start. */
function firstMatchFrom(state: EditorState, query: SearchQuery, pos: number): { from: number; to: number } | null {
  const after = query.getCursor(state, pos).next();
  if (!after.done) return after.value;
  const wrapped = query.getCursor(state, 0).next();
  return wrapped.done ? null : wrapped.value;
}

function select(view: EditorView, match: { from: number; to: number }) {
  view.dispatch({
    selection: EditorSelection.single(match.from, match.to),
    effects: EditorView.scrollIntoView(match.from, { y: 'center' }),
    userEvent: 'select.search',
  });
}

export function createEditorSearch(getView: () => EditorView | null): EditorSearch {
  // The library's commands open their own panel when the query is empty or invalid;
  // this program has its own panel, so such calls only answer the count.
  const run = (command: (view: EditorView) => boolean): MatchCount => {
    const view = getView();
    if (!view) return NONE;
    if (getSearchQuery(view.state).valid) command(view);
    return countMatches(view.state);
  };
  return {
    setQuery(spec) {
      const view = getView();
      if (!view) return NONE;
      const query = new SearchQuery({
        search: spec.query,
        replace: spec.replace,
        caseSensitive: spec.caseSensitive,
        regexp: spec.regexp,
        wholeWord: spec.wholeWord,
      });
      view.dispatch({ effects: setSearchQuery.of(query) });
      if (query.valid) {
        const match = firstMatchFrom(view.state, query, view.state.selection.main.from);
        if (match) select(view, match);
      }
      return countMatches(view.state);
    },
    findNext: () => run(cmFindNext),
    findPrev: () => run(cmFindPrevious),
    replaceNext() {
      const view = getView();
      if (!view) return NONE;
      const query = getSearchQuery(view.state);
      if (!query.valid) return countMatches(view.state);
      const before = view.state.selection.main;
      const oldDoc = view.state.doc;
      cmReplaceNext(view);
      if (view.state.doc !== oldDoc) {
        // Never match inside the text just written (replacing "a" with "aa").
        const replacedEnd = before.to + (view.state.doc.length - oldDoc.length);
        if (view.state.selection.main.from < replacedEnd) {
          const match = firstMatchFrom(view.state, query, replacedEnd);
          if (match) select(view, match);
        }
      }
      return countMatches(view.state);
    },
    replaceAll: () => run(cmReplaceAll),
    clear() {
      const view = getView();
      if (!view) return;
      view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '' })) });
    },
  };
}
