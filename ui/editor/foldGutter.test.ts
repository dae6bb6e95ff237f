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
  });
});
