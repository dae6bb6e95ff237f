// The find adapter of one editor: the find and replace panel drives the editor's
// search state through it and reads back where the selection stands among the matches.
import { EditorSelection, type EditorState, type Text } from '@codemirror/state';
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
import { textOfDoc } from './docText';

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

/**
 * The search cursor compares the NFKD form of each character (lower-cased when the case
 * is ignored). A query of printable ASCII can only meet ASCII characters, so where no
 * other character of the note turns into ASCII that way ("é", "ﬁ", "Ｋ", "İ" do; Thai
 * does not), `indexOf` over the text finds exactly the cursor's matches.
 */
interface AsciiView {
  text: string;
  lower: string;
}
const asciiViews = new WeakMap<Text, AsciiView | null>();
const OTHER_CHARS = /[^\x00-\x7f\u0e00-\u0e7f]/gu;
const HAS_ASCII = /[\x00-\x7f]/;
const charBecomesAscii = new Map<string, boolean>();

function becomesAscii(ch: string): boolean {
  let known = charBecomesAscii.get(ch);
  if (known === undefined) {
    const decomposed = ch.normalize('NFKD');
    known = HAS_ASCII.test(decomposed) || HAS_ASCII.test(decomposed.toLowerCase());
    charBecomesAscii.set(ch, known);
  }
  return known;
}

function asciiViewOf(doc: Text): AsciiView | null {
  let view = asciiViews.get(doc);
  if (view === undefined) {
    const text = textOfDoc(doc);
    let plain = true;
    for (const m of text.matchAll(OTHER_CHARS)) {
      if (becomesAscii(m[0])) {
        plain = false;
        break;
      }
    }
    const lower = plain ? text.toLowerCase() : '';
    view = plain && lower.length === text.length ? { text, lower } : null;
    asciiViews.set(doc, view);
  }
  return view;
}

/**
 * The count of a query of printable ASCII by `indexOf`, as the search cursor finds the
 * matches (left to right, never overlapping); null where only the cursor can answer.
 */
function countPlainMatches(state: EditorState, query: SearchQuery): MatchCount | null {
  const search = query.search;
  if (query.regexp || query.wholeWord || !/^[\x20-\x5b\x5d-\x7e]+$/.test(search)) return null;
  const view = asciiViewOf(state.doc);
  if (!view) return null;
  const text = query.caseSensitive ? view.text : view.lower;
  const needle = query.caseSensitive ? search : search.toLowerCase();
  const main = state.selection.main;
  let total = 0;
  let current = 0;
  for (let i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + needle.length)) {
    total++;
    if (i === main.from && i + needle.length === main.to) current = total;
    if (total >= MATCH_COUNT_LIMIT) break;
  }
  return { total, current };
}

export function countMatches(state: EditorState): MatchCount {
  const query = getSearchQuery(state);
  if (!query.valid) return NONE;
  const plain = countPlainMatches(state, query);
  if (plain) return plain;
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
