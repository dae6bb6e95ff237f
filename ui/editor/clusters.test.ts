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
    ['a range ending before a tone mark takes it', at - 1, at + 1, [at - 1, at + 3]],
    ['a range across a line break stays', 2, 4, [2, 4]],
  ])('%s', (_name, from, to, expected) => {
    expect(wholeCharacters(state, from, to)).toEqual(expected);
  });
});

describe('around accents, marks and emoji after plain letters', () => {
  const doc = 'cafe\u0301 x\u200dy 👍🏽z e\u0301\u0301';
  const state = EditorState.create({ doc });
  it.each([
    ['a range ending before a combining accent takes it', 0, 4, [0, 5]],
    ['a range ending before a joiner takes the joined pair', 6, 7, [6, 9]],
    ['a range ending inside an emoji with its skin tone takes both', 10, 12, [10, 14]],
    ['a range ending before two accents takes both', 16, 17, [16, 19]],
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
