import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { assignSlots, kindsBySlot } from './rowSlots';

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

  // Ids ending in 0 are summaries, the rest tasks.
  const kindOf = (id: number) => (id % 10 === 0 ? 'summary' : 'task');
  it.each([
    // The summary coming in takes the slot the summary left, not the lowest free one.
    ['scrolled down', [[11, 0], [10, 1], [12, 2], [13, 3]], [12, 13, 20, 14], [[12, 2], [13, 3], [20, 1], [14, 0]]],
    ['scrolled up', [[21, 0], [22, 1], [31, 2], [30, 3]], [10, 11, 21, 22], [[10, 3], [11, 2], [21, 0], [22, 1]]],
    // With no slot of its kind left free, a row takes the lowest free one.
    ['no slot of its kind', [[11, 0], [10, 1], [12, 2]], [12, 30, 40], [[12, 2], [30, 1], [40, 0]]],
    ['the kinds swapped', [[10, 0], [11, 1], [20, 2], [13, 3]], [31, 40, 33, 50], [[31, 1], [40, 0], [33, 3], [50, 2]]],
  ] as Array<[string, Array<[number, number]>, number[], Array<[number, number]>]>)('by kind: %s', (_name, before, ids, want) => {
    const kinds = kindsBySlot(slots(before), kindOf);
    expect(asPairs(assignSlots(slots(before), ids, { before: kinds, of: kindOf }))).toEqual(want);
  });

  it.each([false, true])('gives distinct slots below the longest list, and keeps the slot of every row still drawn (by kind: %s)', (byKind) => {
    const list = fc.uniqueArray(fc.integer({ min: 1, max: 60 }), { maxLength: 25 });
    fc.assert(
      fc.property(fc.array(list, { minLength: 1, maxLength: 12 }), (lists) => {
        let before = new Map<number, number>();
        let longest = 0;
        for (const ids of lists) {
          const kinds = kindsBySlot(before, kindOf);
          const out = assignSlots(before, ids, byKind ? { before: kinds, of: kindOf } : undefined);
          longest = Math.max(longest, ids.length);
          expect([...out.keys()]).toEqual(ids);
          const used = [...out.values()];
          expect(new Set(used).size).toBe(used.length);
          for (const s of used) expect(s).toBeLessThan(longest);
          for (const id of ids) if (before.has(id)) expect(out.get(id)).toBe(before.get(id));
          if (byKind) {
            // A row coming in takes a slot of another kind only when every slot of its kind was taken.
            const taken = new Set(used);
            for (const [id, slot] of out) {
              if (before.has(id) || kinds.get(slot) === undefined || kinds.get(slot) === kindOf(id)) continue;
              for (const [s, k] of kinds) if (k === kindOf(id)) expect(taken.has(s)).toBe(true);
            }
          }
          before = out;
        }
      }),
    );
  });
});
