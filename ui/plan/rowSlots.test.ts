import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { assignSlots } from './rowSlots';

const slots = (pairs: Array<[number, number]>) => new Map(pairs);
const asPairs = (m: Map<number, number>) => [...m.entries()];

describe('assignSlots', () => {
  it.each([
    ['nothing drawn before', [], [10, 11, 12], [[10, 0], [11, 1], [12, 2]]],
    ['the same rows', [[10, 0], [11, 1], [12, 2]], [10, 11, 12], [[10, 0], [11, 1], [12, 2]]],
    // Scrolled down by two: the rows that left hand their slots to the rows that came.
    ['scrolled down', [[10, 0], [11, 1], [12, 2], [13, 3]], [12, 13, 14, 15], [[12, 2], [13, 3], [14, 0], [15, 1]]],
    ['scrolled up', [[12, 2], [13, 3], [14, 0], [15, 1]], [10, 11, 12, 13], [[10, 0], [11, 1], [12, 2], [13, 3]]],
    // A row inserted in the middle: the rows around it keep theirs, it takes a new one.
    ['a row inserted', [[10, 0], [11, 1], [12, 2]], [10, 99, 11, 12], [[10, 0], [99, 3], [11, 1], [12, 2]]],
    ['a row removed', [[10, 0], [11, 1], [12, 2]], [10, 12], [[10, 0], [12, 2]]],
    // A shorter list keeps the slot of a row that stays, past its length.
    ['a shorter list', [[10, 0], [11, 1], [12, 2], [13, 3]], [13, 20], [[13, 3], [20, 0]]],
    ['everything new', [[1, 0], [2, 1]], [7, 8, 9], [[7, 0], [8, 1], [9, 2]]],
  ] as Array<[string, Array<[number, number]>, number[], Array<[number, number]>]>)('%s', (_name, before, ids, want) => {
    expect(asPairs(assignSlots(slots(before), ids))).toEqual(want);
  });

  it('gives distinct slots below the longest list, and keeps the slot of every row still drawn', () => {
    const list = fc.uniqueArray(fc.integer({ min: 1, max: 60 }), { maxLength: 25 });
    fc.assert(
      fc.property(fc.array(list, { minLength: 1, maxLength: 12 }), (lists) => {
        let before = new Map<number, number>();
        let longest = 0;
        for (const ids of lists) {
          const out = assignSlots(before, ids);
          longest = Math.max(longest, ids.length);
          expect([...out.keys()]).toEqual(ids);
          const used = [...out.values()];
          expect(new Set(used).size).toBe(used.length);
          for (const s of used) expect(s).toBeLessThan(longest);
          for (const id of ids) if (before.has(id)) expect(out.get(id)).toBe(before.get(id));
          before = out;
        }
      }),
    );
  });
});
