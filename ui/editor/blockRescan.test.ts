import { RangeSet, RangeValue } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { rescanRangeSet, type ScannedRange } from './blockRescan';

// Blocks are the stretches of "#" in a text; a scan finds those overlapping its range.
function blocksOf(text: string, from = 0, to = text.length): ScannedRange[] {
  const out: ScannedRange[] = [];
  for (const m of text.matchAll(/#+/g)) {
    const b = { from: m.index, to: m.index + m[0].length };
    if (b.to >= from && b.from <= to) out.push(b);
  }
  return out;
}

class Mark extends RangeValue {}
const mark = new Mark();

function setOf(blocks: ScannedRange[]): RangeSet<Mark> {
  return RangeSet.of(blocks.map((b) => mark.range(b.from, b.to)));
}

function blocksIn(set: RangeSet<Mark>): ScannedRange[] {
  const out: ScannedRange[] = [];
  set.between(0, 1e9, (from, to) => {
    out.push({ from, to });
  });
  return out;
}

/** The rescan over a range set, answered as the blocks it then holds. */
function rescan(
  blocks: ScannedRange[],
  regions: Array<[number, number]>,
  scannedTo: number,
  treeLength: number,
  scan: (from: number, to: number) => { found: ScannedRange[]; from: number; to: number },
) {
  const out = rescanRangeSet(setOf(blocks), regions, scannedTo, treeLength, scan, (found) =>
    found.map((b) => mark.range(b.from, b.to)),
  );
  return { blocks: blocksIn(out.set), scannedTo: out.scannedTo };
}

describe('rescanning regions of the block set', () => {
  const text = '..##..###....#..##...####..#';
  it.each([
    ['a region in the middle', [[7, 14]]],
    ['a region at the start', [[0, 3]]],
    ['a region at the end', [[25, 28]]],
    ['two regions', [[2, 4], [16, 22]]],
    ['a region covering all', [[0, 28]]],
    ['a region between blocks', [[10, 12]]],
  ] as Array<[string, Array<[number, number]>]>)('%s: the blocks stay in order, once each', (_name, regions) => {
    // What the list held is stale in the regions (one block there was never found).
    const stale = blocksOf(text).filter((b) => !regions.some(([a, z]) => b.from <= z && b.to >= a) || b.from % 2 === 0);
    const scan = (from: number, to: number) => {
      const found = blocksOf(text, from, to);
      return { found, from: Math.min(from, ...found.map((b) => b.from)), to: Math.max(to, ...found.map((b) => b.to)) };
    };
    const { blocks, scannedTo } = rescan(stale, regions, text.length, text.length, scan);
    expect(blocks).toEqual(blocksOf(text));
    expect(scannedTo).toBe(text.length);
  });

  it('scans on to where the tree reaches and remembers how far that is', () => {
    const { blocks, scannedTo } = rescan(blocksOf(text, 0, 10), [], 10, 20, (from, to) => ({ found: blocksOf(text, from, to), from, to }));
    expect(blocks).toEqual(blocksOf(text, 0, 20));
    expect(scannedTo).toBe(20);
  });
});
