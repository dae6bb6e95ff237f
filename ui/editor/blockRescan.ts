// The block fields (tables, diagrams) keep the blocks they found in the syntax tree and
// look again only where a change landed and where the parser has reached since.
import type { Range, RangeSet, RangeValue } from '@codemirror/state';

export interface ScannedRange {
  from: number;
  to: number;
}

export interface ScanResult<B> {
  found: B[];
  /** The stretch the scan covered, widened to the blocks it found. */
  from: number;
  to: number;
}

/**
 * Runs `scan` over `regions` and whatever the tree covers past `scannedTo`, each cut at
 * the tree's end, and answers how far the tree has then been looked at: what the
 * parser has not reached yet is scanned when it gets there.
 */
function scanStretches<B>(
  regions: Array<[number, number]>,
  scannedTo: number,
  treeLength: number,
  scan: (from: number, to: number) => ScanResult<B>,
  take: (result: ScanResult<B>) => void,
): number {
  const all = treeLength > scannedTo ? [...regions, [scannedTo, treeLength] as [number, number]] : regions;
  let reached = Math.max(scannedTo, treeLength);
  for (const [from, to] of all) {
    const end = Math.min(to, treeLength);
    if (end >= from) take(scan(from, end));
    if (to > treeLength) reached = Math.min(reached, treeLength);
  }
  return reached;
}

/**
 * Whether any range of `set` touches [from, to]. A filter over a stretch no range
 * touches would build the chunk there again for nothing, so this is asked first:
 * a key typed in prose then leaves the set's chunks as they were mapped.
 */
export function touchesAny(set: RangeSet<RangeValue>, from: number, to: number): boolean {
  let hit = false;
  set.between(from, to, () => {
    hit = true;
    return false;
  });
  return hit;
}

/**
 * `set` without the ranges that touch [from, to]; those taken out are pushed to
 * `taken` when it is given. A stretch no range touches leaves the set as it was.
 */
export function takeTouching<V extends RangeValue>(set: RangeSet<V>, from: number, to: number, taken?: Range<V>[]): RangeSet<V> {
  if (!touchesAny(set, from, to)) return set;
  return set.update({
    filterFrom: from,
    filterTo: to,
    filter: (a, z, value) => {
      if (z < from || a > to) return true;
      taken?.push(value.range(a, z));
      return false;
    },
  });
}

/**
 * Scans `regions` and whatever the tree covers past `scannedTo`, for blocks kept as a
 * range set (mapped through changes, never copied): the ranges a scanned stretch
 * touches give way to what the scan found there. `place` makes the ranges of the found blocks and is handed the ranges taken
 * out, so that it may keep a value that is still the same.
 */
export function rescanRangeSet<B extends ScannedRange, V extends RangeValue>(
  set: RangeSet<V>,
  regions: Array<[number, number]>,
  scannedTo: number,
  treeLength: number,
  scan: (from: number, to: number) => ScanResult<B>,
  place: (found: B[], removed: Range<V>[]) => Range<V>[],
): { set: RangeSet<V>; scannedTo: number } {
  const reached = scanStretches(regions, scannedTo, treeLength, scan, (result) => {
    const removed: Range<V>[] = [];
    set = takeTouching(set, result.from, result.to, removed);
    const add = place(result.found, removed);
    if (add.length > 0) set = set.update({ add });
  });
  return { set, scannedTo: reached };
}
