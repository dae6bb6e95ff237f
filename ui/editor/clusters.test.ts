import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { wholeCharacters } from './clusters';

describe('decorations on whole characters', () => {
  const state = EditorState.create({ doc: 'abc\nน้ำใจ ok' });
  const at = state.doc.line(2).from;
  it.each([
    ['Latin letters stay as they are', 1, 2, [1, 2]],
    ['a range starting on a tone mark takes its consonant', at + 1, at + 3, [at, at + 3]],
    ['a range ending before the vowel takes the vowel', at, at + 2, [at, at + 3]],
    ['whole clusters stay as they are', at, at + 3, [at, at + 3]],
  ])('%s', (_name, from, to, expected) => {
    expect(wholeCharacters(state, from, to)).toEqual(expected);
  });
});

describe('in a long line', () => {
  it('finds the edges near the range alone', () => {
    const line = `${'x'.repeat(5000)}น้ำ${'y'.repeat(5000)}`;
    const state = EditorState.create({ doc: line });
    expect(wholeCharacters(state, 5001, 5002)).toEqual([5000, 5003]);
  });
});
