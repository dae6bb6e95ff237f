import { EditorSelection, EditorState, StateEffect } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { SearchQuery, replaceAll as libraryReplaceAll, search, setSearchQuery } from '@codemirror/search';
import { history, undo, undoDepth } from '@codemirror/commands';
import { afterEach, describe, expect, it } from 'vitest';
import { createEditorSearch, eachMatchIn, replaceAllAsOneChange, type SearchSpec } from './editorSearch';
import { textOfDoc } from './docText';

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function setup(doc: string, anchor = 0, head = anchor) {
  const view = new EditorView({
    state: EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: [search(), replaceAllAsOneChange, history()] }),
    parent: document.body,
  });
  views.push(view);
  return { view, s: createEditorSearch(() => view) };
}

const q = (query: string, more: Partial<SearchSpec> = {}): SearchSpec => ({
  query,
  replace: '',
  caseSensitive: false,
  regexp: false,
  wholeWord: false,
  ...more,
});

const sel = (v: EditorView) => [v.state.selection.main.from, v.state.selection.main.to];

describe('find adapter', () => {
  it('selects the first match at or after the selection, wrapping, and counts', () => {
    const { view, s } = setup('cat dog cat dog cat', 5);
    expect(s.setQuery(q('cat'))).toEqual({ total: 3, current: 2 });
    expect(sel(view)).toEqual([8, 11]);
    expect(s.findNext()).toEqual({ total: 3, current: 3 });
    expect(s.findNext()).toEqual({ total: 3, current: 1 });
    expect(s.findPrev()).toEqual({ total: 3, current: 3 });
  });

  it('the count and the selected match follow a query typed a letter at a time', () => {
    const { view, s } = setup('Cab cat. CAT catcat ca', 4);
    const steps: Array<[string, { total: number; current: number }, number[]]> = [
      ['c', { total: 6, current: 2 }, [4, 5]],
      ['ca', { total: 6, current: 2 }, [4, 6]],
      ['cat', { total: 4, current: 1 }, [4, 7]],
      ['catc', { total: 1, current: 1 }, [13, 17]],
      ['cat', { total: 4, current: 3 }, [13, 16]],
    ];
    for (const [query, count, selection] of steps) {
      expect(s.setQuery(q(query)), query).toEqual(count);
      expect(sel(view), query).toEqual(selection);
    }
    expect(s.setQuery(q('cat', { caseSensitive: true }))).toEqual({ total: 3, current: 2 });
  });

  it('an empty or invalid query matches nothing and the commands do nothing', () => {
    const { view, s } = setup('a(b', 1);
    expect(s.setQuery(q('(', { regexp: true }))).toEqual({ total: 0, current: 0 });
    expect(s.findNext()).toEqual({ total: 0, current: 0 });
    expect(s.replaceNext()).toEqual({ total: 0, current: 0 });
    expect(s.setQuery(q(''))).toEqual({ total: 0, current: 0 });
    expect(s.replaceAll()).toEqual({ total: 0, current: 0 });
    expect(view.state.doc.toString()).toBe('a(b');
    expect(sel(view)).toEqual([1, 1]);
    expect(view.dom.querySelector('.cm-search')).toBeNull();
  });

  it('replace-next never matches inside its own replacement', () => {
    const { view, s } = setup('a b a');
    s.setQuery(q('a', { replace: 'aa' }));
    s.replaceNext();
    expect(view.state.doc.toString()).toBe('aa b a');
    expect(sel(view)).toEqual([5, 6]);
    s.replaceNext();
    expect(view.state.doc.toString()).toBe('aa b aa');
  });

  it('escapes stand for line breaks and tabs; replace-all is one undo step', () => {
    const { view, s } = setup('x;y;z');
    expect(s.setQuery(q(';', { replace: '\\n' })).total).toBe(2);
    expect(s.replaceAll()).toEqual({ total: 0, current: 0 });
    expect(view.state.doc.toString()).toBe('x\ny\nz');
    undo(view);
    expect(view.state.doc.toString()).toBe('x;y;z');
  });

  // The count of a plain query is taken from the text; it must agree with the
  // library's cursor, which compares characters in their NFKD form.
  it.each([
    ['Section and section, SECTION', 'section', false],
    ['Section and section, SECTION', 'Section', true],
    ['aaaa', 'aa', false],
    ['ภาษาไทย section ส่วนที่ section น้ำใจ', 'section', false],
    ['café cafe CAFÉ', 'cafe', false],
    ['ﬁne fine', 'fine', false],
    ['Ｋelvin K kelvin', 'kelvin', false],
    ['İstanbul istanbul', 'istanbul', false],
    ['line one\nline two', 'e\nl', false],
    ['a.b a-b', 'a.b', false],
    ['x "q" y [z]', '"q"', true],
  ])('in %j, %j (case-sensitive %s) counts as the cursor does', (doc, query, caseSensitive) => {
    const { view, s } = setup(doc);
    const count = s.setQuery(q(query, { caseSensitive }));
    const cursor = new SearchQuery({ search: query, caseSensitive }).getCursor(view.state);
    let n = 0;
    for (let m = cursor.next(); !m.done; m = cursor.next()) n++;
    expect(count.total).toBe(n);
    expect(count.current).toBe(n > 0 ? 1 : 0);
  });

  // Between keystrokes the count reuses what it knew of the text before the edit.
  it('after each edit, counts as the cursor does', () => {
    const lines = Array.from({ length: 3000 }, (_, i) => `Section ${i} ภาษาไทย section`).join('\n');
    const { view, s } = setup(lines);
    const cursorCount = (query: string) => {
      let n = 0;
      for (let c = new SearchQuery({ search: query }).getCursor(view.state), m = c.next(); !m.done; m = c.next()) n++;
      return n;
    };
    const at = (text: string) => view.state.doc.toString().indexOf(text);
    const edits = [
      () => ({ from: at('Section 1500'), insert: 'x' }),
      () => ({ from: at('section'), to: at('section') + 3 }),
      () => ({ from: 0, insert: 'SECTION ' }),
      () => ({ from: view.state.doc.length, insert: '\nsection at the end' }),
      () => ({ from: at('Section 2000'), insert: 'ﬁ sécTion ' }), // letters that fold to ASCII
      () => ({ from: at('ﬁ'), to: at('ﬁ') + 1 }),
      () => ({ from: at('Section 10'), to: at('Section 2500'), insert: 'SeCtIoN\nsection' }),
      () => ({ from: 0, to: view.state.doc.length, insert: 'section' }),
    ];
    for (const edit of edits) {
      view.dispatch({ changes: edit() });
      for (const query of ['section', 'sec', 'n s']) expect(s.setQuery(q(query)).total).toBe(cursorCount(query));
    }
  });

  // A plain query's first match is looked up in the text itself; it must be the one
  // the library's cursor picks, overlaps, case, wrapping and folding letters included.
  it('selects the match the cursor would, from any caret', () => {
    const docs = ['aaa ab AAA x', 'ﬁle fi FI', 'ภาษา ab ไทย AB'];
    for (const doc of docs) {
      for (const [query, caseSensitive] of [['aa', false], ['AB', false], ['AB', true], ['fi', false], ['zz', false]] as const) {
        for (let pos = 0; pos <= doc.length; pos++) {
          const { view, s } = setup(doc, pos);
          const cursor = new SearchQuery({ search: query, caseSensitive });
          const after = cursor.getCursor(view.state, pos).next();
          const first = after.done ? cursor.getCursor(view.state, 0).next() : after;
          s.setQuery(q(query, { caseSensitive }));
          expect(sel(view), `${doc} ${query} ${caseSensitive} ${pos}`).toEqual(first.done ? [pos, pos] : [first.value.from, first.value.to]);
        }
      }
    }
  });

  // A change of the query that leaves the selected match where it is does not select it
  // again: no selection change reaches the view, and no scroll either.
  it.each([
    ['a new replacement', q('cat'), q('cat', { replace: 'dog' }), false, [3, 6]],
    ['case on, the match keeps its case', q('cat'), q('cat', { caseSensitive: true }), false, [3, 6]],
    ['the same query again', q('cat'), q('cat'), false, [3, 6]],
    ['a query with no match', q('cat'), q('dog'), false, [3, 6]],
    ['a letter more, the match grows', q('ca'), q('cat'), true, [3, 6]],
    ['whole word on, the match was part of a word', q('cat'), q('cat', { wholeWord: true }), true, [12, 15]],
    ['case on, the match moves', q('cat', { replace: 'x' }), q('Cat', { caseSensitive: true }), true, [12, 15]],
  ])('%s', (_name, first, second, selects, selection) => {
    const { view, s } = setup('ca catalog. Cat cat', 3);
    s.setQuery(first);
    const seen: { selection: boolean; effects: number }[] = [];
    const listen = EditorView.updateListener.of((u) => {
      for (const tr of u.transactions) seen.push({ selection: tr.selection !== undefined, effects: tr.effects.length });
    });
    view.dispatch({ effects: StateEffect.appendConfig.of(listen) });
    s.setQuery(first);
    seen.length = 0;
    const count = s.setQuery(second);
    expect(seen).toEqual([{ selection: selects, effects: selects ? 2 : 1 }]);
    expect(sel(view)).toEqual(selection);
    // The count answers the same as when the query is set from scratch at that selection.
    const fresh = setup('ca catalog. Cat cat', view.state.selection.main.from);
    expect(count).toEqual(fresh.s.setQuery(second));
  });

  it('counting stops at 100,000', () => {
    const { s } = setup('a'.repeat(100_500));
    expect(s.setQuery(q('a')).total).toBe(100_000);
  });
});

// The matches marked in view: over any stretch, those the library's cursor finds there.
describe('matches in a stretch', () => {
  const doc = 'Section one: section, SECTION; aaaa ภาษาไทย section café cafe\nsection';
  it.each([
    ['section', false],
    ['Section', true],
    ['aa', false],
    ['cafe', false],
    ['on: s', false],
  ])('%j (case-sensitive %s) over every stretch', (query, caseSensitive) => {
    const { view, s } = setup(doc);
    s.setQuery(q(query, { caseSensitive }));
    const spec = new SearchQuery({ search: query, caseSensitive });
    for (let from = 0; from <= doc.length; from += 3) {
      for (let to = from; to <= doc.length; to += 5) {
        const got: number[][] = [];
        eachMatchIn(view.state, spec, from, to, 1000, (a, b) => got.push([a, b]));
        const want: number[][] = [];
        const cursor = spec.getCursor(view.state, from, to);
        for (let m = cursor.next(); !m.done; m = cursor.next()) want.push([m.value.from, m.value.to]);
        expect(got, `${from}-${to}`).toEqual(want);
      }
    }
    const few: number[] = [];
    eachMatchIn(view.state, spec, 0, doc.length, 2, (a) => few.push(a));
    expect(few.length).toBeLessThanOrEqual(2);
  });
});

describe('replace all', () => {
  // The library's own command on the same text and selection, one change per match.
  function libraryResult(doc: string, from: number, to: number, spec: SearchSpec) {
    const view = new EditorView({
      state: EditorState.create({ doc, selection: EditorSelection.single(from, to), extensions: [search(), history()] }),
      parent: document.body,
    });
    views.push(view);
    const { query, ...rest } = spec;
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: query, ...rest })) });
    libraryReplaceAll(view);
    return { text: view.state.doc.toString(), selection: sel(view) };
  }

  const many = Array.from({ length: 800 }, (_, i) => `Section ${i}: ภาษาไทย section and SECTION.`).join('\n');
  // The matches reach the editor as one change: the result, the selection, the count
  // and the single undo step must be those of the library's change per match.
  it.each([
    ['a plain query, case ignored', many, q('section', { replace: 'part' })],
    ['a replacement holding the query', many, q('section', { replace: 'sections' })],
    ['an empty replacement', many, q('section')],
    ['a case-sensitive query and an escape', many, q('Section', { replace: '\\t§', caseSensitive: true })],
    ['a regular expression with a group', many, q('(\\d+):', { regexp: true, replace: '#$1' })],
    ['whole words', 'cat cats cat\n'.repeat(400), q('cat', { replace: 'dog', wholeWord: true })],
    ['letters that fold to the query', 'café cafe CAFÉ ﬁne\n'.repeat(400), q('e', { replace: 'E' })],
    ['a few matches', 'one two one', q('one', { replace: '1' })],
    ['overlapping matches', 'aaaaa b aaa\n'.repeat(300), q('aa', { replace: 'a' })],
    ['a replacement that makes new matches', 'aab\n'.repeat(300), q('ab', { replace: 'b' })],
    ['regular expression groups swapped', many, q('(\\w+) (\\d+):', { regexp: true, replace: '$2 $1;' })],
    ['a match across line ends', many, q('\\.\\nSection', { regexp: true, replace: '. Section' })],
    ['a Thai query and replacement', many, q('ภาษาไทย', { replace: 'ไทย' })],
    ['a Thai replacement of a plain query', many, q('section', { replace: 'ส่วน' })],
    ['lines that ended in CR LF', many.replace(/\n/g, '\r\n'), q('section', { replace: 'part' })],
    ['a line break put in', many, q('and', { replace: '\\n' })],
    ['a carriage return put in', many, q('and', { replace: '\\r' })],
  ])('%s: equals the library command and undoes in one step', (_, doc, spec) => {
    const { view, s } = setup(doc, Math.min(40, doc.length));
    const count = s.setQuery(spec);
    expect(count.total).toBeGreaterThan(0);
    const [from, to] = sel(view);
    const expected = libraryResult(doc, from, to, spec);
    const after = s.replaceAll();
    expect(view.state.doc.toString()).toBe(expected.text);
    expect(sel(view)).toEqual(expected.selection);
    const cursor = new SearchQuery({ search: spec.query, ...spec }).getCursor(view.state);
    let n = 0;
    for (let m = cursor.next(); !m.done; m = cursor.next()) n++;
    expect(after.total).toBe(n);
    // What the host saves is the editor's text.
    expect(textOfDoc(view.state.doc)).toBe(view.state.doc.toString());
    expect(undoDepth(view.state)).toBe(1);
    undo(view);
    expect(view.state.doc.toString()).toBe(view.state.toText(doc).toString());
  });

  // Thousands of separate changes cost the editor seconds to map, apply and undo.
  it.each([
    ['a plain query', q('section', { replace: 'part' })],
    ['a regular expression', q('s(ec)tion', { regexp: true, replace: '$1' })],
  ])('%s reaches the editor as one change', (_, spec) => {
    const ranges: number[] = [];
    const view = new EditorView({
      state: EditorState.create({
        doc: many,
        extensions: [search(), replaceAllAsOneChange, history(), EditorView.updateListener.of((u) => {
          let n = 0;
          u.changes.iterChangedRanges(() => n++);
          if (u.docChanged) ranges.push(n);
        })],
      }),
      parent: document.body,
    });
    views.push(view);
    const s = createEditorSearch(() => view);
    s.setQuery(spec);
    s.replaceAll();
    expect(ranges).toEqual([1]);
  });

  it('changes nothing in a read-only editor', () => {
    const view = new EditorView({
      state: EditorState.create({ doc: many, extensions: [search(), replaceAllAsOneChange, history(), EditorState.readOnly.of(true)] }),
      parent: document.body,
    });
    views.push(view);
    const s = createEditorSearch(() => view);
    s.setQuery(q('section', { replace: 'part' }));
    expect(s.replaceAll().total).toBe(3 * 800);
    expect(view.state.doc.toString()).toBe(many);
  });
});
