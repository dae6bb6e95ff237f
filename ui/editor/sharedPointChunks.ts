// On every change the view compares its old and new decorations twice (to know what
// to draw again and which heights may have changed). A range set keeps its ranges in
// chunks of up to 250, and mapping a set through a change keeps every chunk the change
// does not reach as the same object. The comparison passes over such a chunk held by
// both sides, but only when it holds no widget or replaced text, so in a note with
// thousands of diagrams and tables every keystroke walked all of their block widgets.
//
// A chunk held by the old and the new set alike, at the place the change maps it to and
// untouched by the change, holds the same ranges at the same places on both sides.
// Widgets and replaced text only hide what lies under them, so leaving such a chunk
// out of both sides can at most report a stretch more, never one less. This teaches the
// comparison to leave those chunks out; the sets compared otherwise stay as they were.
import { type ChangeDesc, RangeSet, type RangeValue } from '@codemirror/state';
import { type PluginValue, ViewPlugin } from '@codemirror/view';

/** The parts of a range set and its chunks this uses (the library's own fields). */
interface Chunk {
  maxPoint: number;
  length: number;
}

interface ChunkedSet {
  chunkPos: number[];
  chunk: Chunk[];
  nextLayer: unknown;
  maxPoint: number;
}

type Compare = typeof RangeSet.compare;

function isChunked(set: unknown): set is ChunkedSet {
  const s = set as Partial<ChunkedSet> | null;
  return !!s && Array.isArray(s.chunkPos) && Array.isArray(s.chunk) && typeof s.maxPoint === 'number' && 'nextLayer' in s;
}

/** The chunks holding points that both sides hold unchanged. */
function sharedPointChunks(a: readonly ChunkedSet[], b: readonly ChunkedSet[], diff: ChangeDesc): Set<Chunk> {
  const shared = new Set<Chunk>();
  const inA = new Map<Chunk, number>();
  for (const set of a) for (let i = 0; i < set.chunk.length; i++) if (set.chunk[i].maxPoint > 0) inA.set(set.chunk[i], set.chunkPos[i]);
  if (inA.size === 0) return shared;
  for (const set of b) {
    for (let i = 0; i < set.chunk.length; i++) {
      const chunk = set.chunk[i];
      const at = inA.get(chunk);
      if (at !== undefined && diff.mapPos(at) === set.chunkPos[i] && !diff.touchesRange(at, at + chunk.length)) shared.add(chunk);
    }
  }
  return shared;
}

/** The set without the given chunks; its lower layers stay whole. */
function without<T extends RangeValue>(set: RangeSet<T>, shared: Set<Chunk>): RangeSet<T> {
  const { chunk, chunkPos, nextLayer, maxPoint } = set as unknown as ChunkedSet;
  if (!chunk.some((c) => shared.has(c))) return set;
  const keptPos: number[] = [];
  const kept: Chunk[] = [];
  for (let i = 0; i < chunk.length; i++) {
    if (shared.has(chunk[i])) continue;
    keptPos.push(chunkPos[i]);
    kept.push(chunk[i]);
  }
  // The set's largest point stays as it was: it only lets the comparison pass over
  // sets without points, and this one had them.
  const create = (RangeSet as unknown as { create: (...args: unknown[]) => RangeSet<T> }).create;
  return create(keptPos, kept, nextLayer, maxPoint);
}

/** The library's comparison, with the chunks both sides hold unchanged left out. */
export function withoutSharedPointChunks(compare: Compare): Compare {
  return function compareChanged(oldSets, newSets, textDiff, comparator, minPointSize) {
    if (!textDiff || !oldSets.every(isChunked) || !newSets.every(isChunked)) return compare(oldSets, newSets, textDiff, comparator, minPointSize);
    const shared = sharedPointChunks(
      oldSets as unknown as ChunkedSet[],
      newSets as unknown as ChunkedSet[],
      textDiff,
    );
    if (shared.size === 0) return compare(oldSets, newSets, textDiff, comparator, minPointSize);
    return compare(
      oldSets.map((s) => without(s, shared)),
      newSets.map((s) => without(s, shared)),
      textDiff,
      comparator,
      minPointSize,
    );
  };
}

let taught = false;

function teach(): void {
  if (taught) return;
  taught = true;
  const create = (RangeSet as unknown as { create?: unknown }).create;
  // A library that no longer keeps its sets this way is left as it is.
  if (typeof create !== 'function' || !isChunked(RangeSet.empty)) return;
  RangeSet.compare = withoutSharedPointChunks(RangeSet.compare.bind(RangeSet));
}

/** Teaches the decoration comparison to pass over unchanged widget chunks, once, when the first view starts. */
export const sharedPointChunkWalk = ViewPlugin.fromClass(
  class implements PluginValue {
    constructor() {
      teach();
    }
  },
);
