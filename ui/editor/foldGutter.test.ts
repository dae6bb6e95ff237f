import { json } from './jsonLanguage';
import { codeFolding, ensureSyntaxTree, foldEffect } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { computeFoldRanges, foldGuideGutter, foldRoles } from './foldGutter';

const FIXTURE = ['{', '  "a": [', '    1,', '    2', '  ],', '  "b": { "c": 1 },', '  "d": {', '    "e": {}', '  }', '}'].join(
  '\n',
);

function stateOf(doc: string) {
  const state = EditorState.create({ doc, extensions: [json(), codeFolding()] });
  // The parse gives up at its deadline; a generous one keeps a busy machine from leaving the tree short.
  if (!ensureSyntaxTree(state, state.doc.length, 60_000)) throw new Error('the JSON parse did not finish');
  // The state's own tree is the one its first parse reached (on a busy machine, maybe
  // none of it); an update takes the finished one.
  return state.update({}).state;
}

describe('fold guides of a JSON file', () => {
  it('finds a range on each line that opens a multi-line object or array, down to the given end', () => {
    const state = stateOf(FIXTURE);
    expect(computeFoldRanges(state, 0, state.doc.length).map((r) => [r.startLine, r.endLine])).toEqual([
      [1, 10],
      [2, 5],
      [7, 9],
    ]);
    expect(computeFoldRanges(state, 0, state.doc.line(3).from).map((r) => r.startLine)).toEqual([1, 2]);
    // From the middle: the ranges reaching in from above, then those starting in view.
    expect(computeFoldRanges(state, state.doc.line(4).from, state.doc.line(8).from).map((r) => r.startLine)).toEqual([1, 2, 7]);
    expect(computeFoldRanges(state, state.doc.line(6).from, state.doc.line(6).to).map((r) => r.startLine)).toEqual([1]);
  });

  it('gives each line its role, the innermost range winning, and shows a folded start closed', () => {
    let state = stateOf(FIXTURE);
    const ranges = computeFoldRanges(state, 0, state.doc.length);
    const roles = (s: EditorState) => {
      const map = foldRoles(s, ranges, 1, 10);
      return Array.from({ length: 10 }, (_, i) => map.get(i + 1) ?? '');
    };
    expect(roles(state)).toEqual([
      'start-open',
      'start-open',
      'body',
      'body',
      'end',
      'body',
      'start-open',
      'body',
      'end',
      'end',
    ]);
    state = state.update({ effects: foldEffect.of({ from: ranges[1].from, to: ranges[1].to }) }).state;
    expect(roles(state)[1]).toBe('start-closed');
    // Only the lines asked for get roles.
    expect([...foldRoles(state, ranges, 3, 4).keys()].sort()).toEqual([3, 4]);
  });

  it('gives the lines of any stretch the same roles as a computation from the top', () => {
    const data = Array.from({ length: 30 }, (_, i) => ({ id: i, tags: ['a', { deep: [i, { x: i }] }], empty: [] }));
    const state = stateOf(JSON.stringify({ data }, null, 2));
    const lines = state.doc.lines;
    for (let first = 1; first < lines; first += 7) {
      const last = Math.min(lines, first + 11);
      const from = state.doc.line(first).from;
      const to = state.doc.line(last).to;
      const fromTop = foldRoles(state, computeFoldRanges(state, 0, to), first, last);
      const inView = foldRoles(state, computeFoldRanges(state, from, to), first, last);
      expect([...inView]).toEqual([...fromTop]);
    }
  });

  describe('the gutter in a view', () => {
    afterEach(() => {
      vi.useRealTimers();
      document.body.replaceChildren();
    });

    it('catches up after the last of a burst of edits, wherever its pauses fall', () => {
      vi.useFakeTimers();
      const view = new EditorView({
        state: EditorState.create({ doc: '{\n  "a": [\n    1\n  ],\n  "b": 2\n}', extensions: [json(), codeFolding(), foldGuideGutter()] }),
        parent: document.body,
      });
      // The boxes beside lines (the gutter's hidden spacer, which sets its width, left out).
      const starts = () =>
        [...view.dom.querySelectorAll('.cmpp-gutter .cmpp-start')].filter((box) => (box.parentElement as HTMLElement).style.visibility !== 'hidden').length;
      expect(starts()).toBe(2);
      const type = (at: number, insert: string) => view.dispatch({ changes: { from: at, insert } });
      // An edit inside the pause waits for the refresh; one after the pause computes
      // again while that refresh is still to come; the refresh runs; then an edit that
      // makes a new range falls inside the next pause.
      vi.advanceTimersByTime(50);
      type(1, ' ');
      vi.advanceTimersByTime(160);
      type(1, ' ');
      vi.advanceTimersByTime(40);
      vi.advanceTimersByTime(50);
      const two = view.state.doc.toString().indexOf('2');
      view.dispatch({ changes: { from: two, to: two + 1, insert: '[\n    3\n  ]' } });
      vi.advanceTimersByTime(1000);
      expect(starts()).toBe(3);
      view.destroy();
    });

    /**
     * What the gutter shows: each box or guide with the gap above it, the hidden spacer
     * left out. The first one's gap holds the editor's top padding once a view has
     * measured it, so it is not compared.
     */
    const shown = (view: EditorView) =>
      [...view.dom.querySelectorAll('.cmpp-gutter .cm-gutterElement')]
        .filter((el) => (el as HTMLElement).style.visibility !== 'hidden')
        .map((el, i) => {
          const { marginTop, height } = (el as HTMLElement).style;
          return `${i ? marginTop : ''}/${height} ${el.firstElementChild?.className ?? ''}`;
        });
    /** The same state drawn by a gutter that starts from nothing, so computes every range afresh. */
    const drawnAfresh = (view: EditorView) => {
      const parent = document.createElement('div');
      document.body.append(parent);
      const fresh = new EditorView({ state: view.state, parent });
      // Let it measure, as the view it is compared with has.
      vi.advanceTimersByTime(100);
      const out = shown(fresh);
      fresh.destroy();
      return out;
    };

    const FILE = ['{', '  "a": [', '    1,', '    2', '  ],', '  "b": { "c": 1 },', '  "d": {', '    "e": "x"', '  }', '}'].join('\n');
    type Step = (view: EditorView) => void;
    const at = (view: EditorView, find: string) => {
      const i = view.state.doc.toString().indexOf(find);
      if (i < 0) throw new Error(`no ${find} in the text`);
      return i;
    };
    const insert = (find: string, offset: number, text: string): Step => (view) =>
      view.dispatch({ changes: { from: at(view, find) + offset, insert: text } });
    const replace = (find: string, by = ''): Step => (view) => {
      const from = at(view, find);
      view.dispatch({ changes: { from, to: from + find.length, insert: by } });
    };
    const foldLine = (line: number): Step => (view) => {
      const range = computeFoldRanges(view.state, 0, view.state.doc.length).find((r) => r.startLine === line);
      if (!range) throw new Error(`no range on line ${line}`);
      view.dispatch({ effects: foldEffect.of({ from: range.from, to: range.to }) });
    };
    const typeInString = insert('"e": "', 6, 'y');

    // Bursts of steps 60 ms apart, each followed by a pause long enough for every
    // refresh. A step that changes the ranges comes within the throttle's pause after a
    // key, so what it changes is drawn by the refresh; the bursts that change nothing
    // the gutter shows come before and after.
    const t = typeInString;
    const cases: [string, Step[][]][] = [
      ['letters typed inside a string', [[t, t, t, t, t]]],
      ['a line added inside a range', [[t, t], [t, insert('1,', 2, '\n    3,')], [t]]],
      ['a one-line object opened over lines', [[t, t, t, insert('{ "c"', 1, '\n   ')], [t, t]]],
      ['a range joined onto one line', [[t, t], [t, replace('{\n    "e"', '{ "e"')], [t, replace('"\n  }', '" }')]]],
      ['an unclosed quote, then closed', [[t, insert('"b"', 0, '"')], [t, insert('"b"', 0, '"')]]],
      ['a whole range deleted', [[t, replace('[\n    1,\n    2\n  ]', '0')], [t]]],
      ['edits beside a folded range', [[foldLine(2), t, t, insert('"e"', 0, '"f": [\n1],\n    ')], [t]]],
      ['a new range after a pause of typing', [[t, t, t, t, t, t], [t, insert('2\n', 1, ', [\n    ]')]]],
    ];

    it.each(cases)('shows what a gutter drawn afresh shows after each pause: %s', (_name, bursts) => {
      vi.useFakeTimers();
      const view = new EditorView({
        state: EditorState.create({ doc: FILE, extensions: [json(), codeFolding(), foldGuideGutter()] }),
        parent: document.body,
      });
      expect(shown(view)).toEqual(drawnAfresh(view));
      for (const burst of bursts) {
        for (const step of burst) {
          step(view);
          vi.advanceTimersByTime(60);
        }
        vi.advanceTimersByTime(1000);
        expect(shown(view)).toEqual(drawnAfresh(view));
      }
      view.destroy();
    });
  });
});
