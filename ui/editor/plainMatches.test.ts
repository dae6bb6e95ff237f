import { describe, expect, it } from 'vitest';
import { plainMatchStarts } from './plainMatches';

/** The matches as a left-to-right search that skips past each match finds them. */
function expected(text: string, needle: string, limit: number) {
  const starts: number[] = [];
  for (let i = 0; i + needle.length <= text.length; ) {
    if (text.startsWith(needle, i)) {
      if (starts.length === limit) return { starts, complete: false };
      starts.push(i);
      i += needle.length;
    } else i++;
  }
  return { starts, complete: true };
}

describe('plain match starts', () => {
  // Each row is asked in order over the same text, as typing in the Find box does;
  // where a list could be read from the one before, it must still equal a fresh search.
  const cases: Array<{ name: string; text: string; needles: string[]; limit?: number }> = [
    { name: 'a query growing a letter at a time', text: 'the section, a sect, sections and insects', needles: ['s', 'se', 'sec', 'sect', 'secti', 'section'] },
    { name: 'a query that can overlap itself, then grows', text: 'aaab aab aaaab', needles: ['aa', 'aab', 'aaab'] },
    { name: 'a grown query that can overlap itself', text: 'ababab abab', needles: ['ab', 'aba', 'abab'] },
    { name: 'the same query again, then shorter, then another', text: 'one two one two', needles: ['one', 'one', 'on', 'two', 'x'] },
    { name: 'no match at all, then longer', text: 'nothing here', needles: ['z', 'zz'] },
    { name: 'a list cut at the limit is not refined', text: 'ab ab ab ab ab ac', needles: ['a', 'ab', 'ac'], limit: 3 },
    { name: 'a refined list cut at the limit', text: 'ab ab ab ab ab', needles: ['ab', 'ab '], limit: 2 },
  ];

  it.each(cases)('$name', ({ text, needles, limit = 100 }) => {
    for (const needle of needles) expect(plainMatchStarts(text, needle, limit), needle).toEqual(expected(text, needle, limit));
  });

  it('a list is never carried over to another text', () => {
    expect(plainMatchStarts('cat cat', 'ca', 10).starts).toEqual([0, 4]);
    expect(plainMatchStarts('a cat', 'cat', 10).starts).toEqual([2]);
    expect(plainMatchStarts('a cat', 'cat', 1).starts).toEqual([2]);
    expect(plainMatchStarts('cat', 'cat', 1).starts).toEqual([0]);
  });
});
