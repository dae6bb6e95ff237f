// The find adapter of one editor: the find and replace panel drives the editor's
// search state through it and reads back where the selection stands among the matches.
import { ChangeSet, EditorSelection, EditorState, Text, Transaction } from '@codemirror/state';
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
import { rememberDocText, textOfDoc } from './docText';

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
  /** Readies what the first query of a long note would otherwise wait on. */
  prepare(): void;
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

/** Whether no character of `text` turns into ASCII when decomposed (or lower-cased). */
function staysApart(text: string): boolean {
  for (const m of text.matchAll(OTHER_CHARS)) if (becomesAscii(m[0])) return false;
  return true;
}

/** Longest stretch compared character by character when two documents are diffed. */
const DIFF_SPAN = 1 << 16;

/**
 * How many characters at the start (`end` false) or the end of two documents are
 * surely the same: parts an edit left alone keep their identity, so only the branch
 * that holds the change is walked. May answer less than the true length.
 */
function sameAtEdge(a: Text, b: Text, end: boolean): number {
  if (a === b) return a.length;
  const ac = a.children;
  const bc = b.children;
  if (ac && bc) {
    let same = 0;
    const n = Math.min(ac.length, bc.length);
    for (let i = 0; i < n; i++) {
      const x = ac[end ? ac.length - 1 - i : i];
      const y = bc[end ? bc.length - 1 - i : i];
      if (x !== y) return same + sameAtEdge(x, y, end);
      same += x.length + 1;
    }
    return Math.max(0, same - 1);
  }
  if (a.length > DIFF_SPAN || b.length > DIFF_SPAN) return 0;
  const x = a.sliceString(0);
  const y = b.sliceString(0);
  const n = Math.min(x.length, y.length);
  let i = 0;
  if (end) while (i < n && x.charCodeAt(x.length - 1 - i) === y.charCodeAt(y.length - 1 - i)) i++;
  else while (i < n && x.charCodeAt(i) === y.charCodeAt(i)) i++;
  return i;
}

/** The view of the last document asked about; the next one is made from it by its edit. */
let lastView: { doc: Text; view: AsciiView } | null = null;

/** The view of `doc` made from the view of an earlier document it differs from in one small stretch. */
function editedView(doc: Text): AsciiView | null {
  if (!lastView) return null;
  const { doc: old, view } = lastView;
  const head = sameAtEdge(old, doc, false);
  const tail = Math.min(sameAtEdge(old, doc, true), old.length - head, doc.length - head);
  if (doc.length - tail - head > DIFF_SPAN || old.length - tail - head > DIFF_SPAN) return null;
  const inserted = doc.sliceString(head, doc.length - tail);
  const lowerInserted = inserted.toLowerCase();
  if (!staysApart(inserted) || lowerInserted.length !== inserted.length) return null;
  return { text: textOfDoc(doc), lower: view.lower.slice(0, head) + lowerInserted + view.lower.slice(old.length - tail) };
}

function asciiViewOf(doc: Text): AsciiView | null {
  let view = asciiViews.get(doc);
  if (view === undefined) {
    view = editedView(doc);
    if (!view) {
      const text = textOfDoc(doc);
      const lower = staysApart(text) ? text.toLowerCase() : null;
      view = lower !== null && lower.length === text.length ? { text, lower } : null;
    }
    asciiViews.set(doc, view);
  }
  if (view) lastView = { doc, view };
  return view;
}

/**
 * "Replace all" reaches the editor as one change, from the first match to the last,
 * holding the new text between them. The editor maps every position it keeps
 * (selection, decorations, widgets, heights, history) through each change one by one,
 * so tens of thousands of separate changes cost seconds to apply and to undo, and
 * even a few hundred runs cost twice what one change does. The selection is mapped
 * through the separate changes, so it lands where the library's command puts it.
 */
export const replaceAllAsOneChange = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('input.replace.all')) return tr;
  let first = -1;
  let last = -1;
  let count = 0;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (count++ === 0) first = fromA;
    last = toA;
  });
  if (count <= 1) return tr;
  const addToHistory = tr.annotation(Transaction.addToHistory);
  return {
    changes: { from: first, to: last, insert: newTextBetween(tr.startState.doc, tr.changes, first) },
    selection: tr.selection ?? tr.startState.selection.map(tr.changes),
    effects: tr.effects,
    scrollIntoView: tr.scrollIntoView,
    annotations: [
      Transaction.userEvent.of(tr.annotation(Transaction.userEvent)!),
      ...(addToHistory === undefined ? [] : [Transaction.addToHistory.of(addToHistory)]),
    ],
  };
});

/** The new text `changes` put in place of `doc` from `from` to the end of their last change, as one string. */
function newTextBetween(doc: Text, changes: ChangeSet, from: number): string {
  const old = textOfDoc(doc);
  const parts: string[] = [];
  let pos = from;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (fromA > pos) parts.push(old.slice(pos, fromA));
    if (inserted.length > 0) parts.push(inserted.toString());
    pos = toA;
  });
  return parts.join('');
}

/** Whether `indexOf` finds exactly the search cursor's matches of `query` in `view`. */
function isPlainQuery(query: SearchQuery): boolean {
  return !query.regexp && !query.wholeWord && /^[\x20-\x5b\x5d-\x7e]+$/.test(query.search);
}

/**
 * Calls `found` with the start of each match of a plain query, left to right and never
 * overlapping, as the search cursor finds them; stops when it answers false. Answers
 * the match length, or null where only the cursor can answer.
 */
function eachPlainMatch(
  state: EditorState,
  query: SearchQuery,
  found: (from: number, to: number) => boolean,
  from = 0,
  to = state.doc.length,
): number | null {
  if (!isPlainQuery(query)) return null;
  const view = asciiViewOf(state.doc);
  if (!view) return null;
  const text = query.caseSensitive ? view.text : view.lower;
  const needle = query.caseSensitive ? query.search : query.search.toLowerCase();
  const last = to - needle.length;
  for (let i = text.indexOf(needle, from); i >= 0 && i <= last; i = text.indexOf(needle, i + needle.length)) {
    if (!found(i, i + needle.length)) break;
  }
  return needle.length;
}

/**
 * Calls `found` for each match lying wholly between `from` and `to`, as the search
 * cursor over that stretch finds them, at most `limit` times. A plain query is
 * looked up with `indexOf` where the search has already made the text for it.
 */
export function eachMatchIn(
  state: EditorState,
  query: SearchQuery,
  from: number,
  to: number,
  limit: number,
  found: (from: number, to: number) => void,
): void {
  let n = 0;
  // Only where that text is made already: a keystroke in the note must not make it.
  const known = asciiViews.get(state.doc) ? eachPlainMatch(state, query, (a, b) => (found(a, b), ++n < limit), from, to) : null;
  if (known !== null) return;
  const cursor = query.getCursor(state, from, to);
  for (let m = cursor.next(); !m.done && n < limit; m = cursor.next(), n++) found(m.value.from, m.value.to);
}

/** The count of a plain query by `indexOf`; null where only the cursor can answer. */
function countPlainMatches(state: EditorState, query: SearchQuery): MatchCount | null {
  const main = state.selection.main;
  let total = 0;
  let current = 0;
  const length = eachPlainMatch(state, query, (from, to) => {
    total++;
    if (from === main.from && to === main.to) current = total;
    return total < MATCH_COUNT_LIMIT;
  });
  return length === null ? null : { total, current };
}

/** A replacement as the search library reads it: \n, \r, \t and \\ stand for their characters. */
function unquoteReplacement(text: string): string {
  return text.replace(/\\([nrt\\])/g, (_, ch: string) => (ch === 'n' ? '\n' : ch === 'r' ? '\r' : ch === 't' ? '\t' : '\\'));
}

const KEEPS_ASCII_VIEW = /^[\x00-\x7f\u0e00-\u0e7f]*$/;

/**
 * Replaces every match of a plain query in one transaction (one undo step) that holds
 * one change. The matches come from `indexOf`, and the new text (with its lower-cased
 * form) is put together from the old one, so neither the search nor the next count
 * walks the document again. False where only the library's command can do it.
 */
function replaceAllPlain(view: EditorView, query: SearchQuery): boolean {
  const state = view.state;
  const starts: number[] = [];
  const length = eachPlainMatch(state, query, (from) => starts.push(from) > 0);
  if (length === null) return false;
  if (starts.length === 0) return true;
  const insert = unquoteReplacement(query.replace);
  const old = asciiViewOf(state.doc)!;
  const keepsView = KEEPS_ASCII_VIEW.test(insert);
  const lowerInsert = insert.toLowerCase();
  const text: string[] = [];
  const lower: string[] = [];
  let pos = 0;
  for (const from of starts) {
    text.push(old.text.slice(pos, from), insert);
    if (keepsView) lower.push(old.lower.slice(pos, from), lowerInsert);
    pos = from + length;
  }
  text.push(old.text.slice(pos));
  if (keepsView) lower.push(old.lower.slice(pos));
  const newText = text.join('');
  const first = starts[0];
  const last = starts[starts.length - 1] + length;
  // The selection goes where the separate replacements would put it.
  const inserted = Text.of(insert.split(/\r\n?|\n/));
  const separate = ChangeSet.of(
    starts.map((from) => ({ from, to: from + length, insert: inserted })),
    state.doc.length,
  );
  view.dispatch({
    changes: { from: first, to: last, insert: newText.slice(first, newText.length - (old.text.length - last)) },
    selection: state.selection.map(separate),
    effects: EditorView.announce.of(`${state.phrase('replaced $ matches', starts.length)}.`),
    userEvent: 'input.replace.all',
  });
  // A carriage return becomes a line break in the editor: the string would no longer be its text.
  const doc = view.state.doc;
  if (!asciiViews.has(doc) && !insert.includes('\r') && newText.length === doc.length) {
    rememberDocText(doc, newText);
    const newLower = keepsView ? lower.join('') : '';
    if (keepsView && newLower.length === doc.length) asciiViews.set(doc, { text: newText, lower: newLower });
  }
  return true;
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
  // A plain query is looked up with indexOf: the cursor would read the whole note
  // (twice) for a query with no match after `pos`.
  const view = isPlainQuery(query) ? asciiViewOf(state.doc) : null;
  if (view) {
    const text = query.caseSensitive ? view.text : view.lower;
    const needle = query.caseSensitive ? query.search : query.search.toLowerCase();
    let from = text.indexOf(needle, pos);
    if (from < 0) from = text.indexOf(needle);
    return from < 0 ? null : { from, to: from + needle.length };
  }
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
    prepare() {
      const view = getView();
      if (view) asciiViewOf(view.state.doc);
    },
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
      // The query and the match it selects go in one update of the view. A match that
      // is selected already stays as it is and is not scrolled to again: a key in the
      // Replace box or a toggled option would otherwise redraw the selection each time.
      const found = query.valid ? firstMatchFrom(view.state, query, view.state.selection.main.from) : null;
      const selection = view.state.selection;
      const match = found && (selection.ranges.length > 1 || selection.main.from !== found.from || selection.main.to !== found.to) ? found : null;
      view.dispatch({
        effects: match ? [setSearchQuery.of(query), EditorView.scrollIntoView(match.from, { y: 'center' })] : setSearchQuery.of(query),
        selection: match ? EditorSelection.single(match.from, match.to) : undefined,
        userEvent: match ? 'select.search' : undefined,
      });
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
    replaceAll() {
      const view = getView();
      if (!view) return NONE;
      const query = getSearchQuery(view.state);
      if (query.valid && !view.state.readOnly && !replaceAllPlain(view, query)) cmReplaceAll(view);
      return countMatches(view.state);
    },
    clear() {
      const view = getView();
      if (!view) return;
      view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '' })) });
    },
  };
}
