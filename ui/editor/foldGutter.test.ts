import { json } from '@codemirror/lang-json';
import { codeFolding, ensureSyntaxTree, foldEffect } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { computeFoldRanges, foldRoles } from './foldGutter';

const FIXTURE = ['{', '  "a": [', '    1,', '    2', '  ],', '  "b": { "c": 1 },', '  "d": {', '    "e": {}', '  }', '}'].join(
  '\n',
);

function stateOf(doc: string) {
  const state = EditorState.create({ doc, extensions: [json(), codeFolding()] });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

describe('fold guides of a JSON file', () => {
  it('finds a range on each line that opens a multi-line object or array, down to the given end', () => {
    const state = stateOf(FIXTURE);
    expect(computeFoldRanges(state, state.doc.length).map((r) => [r.startLine, r.endLine])).toEqual([
      [1, 10],
      [2, 5],
      [7, 9],
    ]);
    expect(computeFoldRanges(state, state.doc.line(3).from).map((r) => r.startLine)).toEqual([1, 2]);
  });

  it('gives each line its role, the innermost range winning, and shows a folded start closed', () => {
    let state = stateOf(FIXTURE);
    const ranges = computeFoldRanges(state, state.doc.length);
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
});
