// The outline's model: the headings of the document in front, where the reader is,
// and the rows the panel draws from them (depth and folding applied).
import type { OutlineFeed, OutlineHeading } from './outline';

export interface OutlineRow {
  index: number;
  level: number;
  text: string;
  indent: number;
  hasChildren: boolean;
  collapsed: boolean;
  parent: number;
}

export interface OutlineRows {
  rows: OutlineRow[];
  foldedAway: number;
  tooDeep: number;
}

/** What the HTML preview reports to: headings of the rendered page and the one in view. */
export interface PreviewOutlineFeed {
  onHeadings(headings: OutlineHeading[]): void;
  onActive(index: number): void;
  onUserScroll(): void;
}

export const DEFAULT_DEPTH = 3;
export const MIN_WIDTH = 200;
export const DEFAULT_WIDTH = 290;

/** A stored depth: rounded; 1 to 6 kept, anything else 3. */
export function depthOf(value: unknown): number {
  const n = typeof value === 'number' ? Math.round(value) : NaN;
  return Number.isInteger(n) && n >= 1 && n <= 6 ? n : DEFAULT_DEPTH;
}

export function widthOf(value: number): number {
  return Number.isFinite(value) ? Math.max(MIN_WIDTH, value) : DEFAULT_WIDTH;
}

/** The key of each heading: level, text and how many identical ones came before. */
export function headingKeys(headings: readonly OutlineHeading[]): string[] {
  const seen = new Map<string, number>();
  return headings.map((h) => {
    const base = `${h.level}${h.text}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}${n}`;
  });
}

/** The rows shown for `depth` with the headings at the indices in `folded` folded. */
export function outlineRows(headings: readonly OutlineHeading[], depth: number, folded: ReadonlySet<number>): OutlineRows {
  const kept: number[] = [];
  let tooDeep = 0;
  headings.forEach((h, i) => {
    if (h.level <= depth) kept.push(i);
    else tooDeep++;
  });
  if (kept.length === 0) return { rows: [], foldedAway: 0, tooDeep };
  const base = Math.min(...kept.map((i) => headings[i].level));
  const rows: OutlineRow[] = [];
  let foldedAway = 0;
  const stack: number[] = [];
  for (let k = 0; k < kept.length; k++) {
    const i = kept[k];
    const h = headings[i];
    while (stack.length > 0 && headings[stack[stack.length - 1]].level >= h.level) stack.pop();
    if (stack.some((s) => folded.has(s))) {
      foldedAway++;
    } else {
      const next = k + 1 < kept.length ? headings[kept[k + 1]] : null;
      const hasChildren = next !== null && next.level > h.level;
      rows.push({
        index: i,
        level: h.level,
        text: h.text,
        indent: h.level - base,
        hasChildren,
        collapsed: hasChildren && folded.has(i),
        parent: stack.length > 0 ? stack[stack.length - 1] : -1,
      });
    }
    stack.push(i);
  }
  return { rows, foldedAway, tooDeep };
}

/** The folded set (by key) as indices of the current list. */
export function foldedIndices(headings: readonly OutlineHeading[], folded: ReadonlySet<string>): Set<number> {
  const out = new Set<number>();
  if (folded.size === 0) return out;
  headingKeys(headings).forEach((k, i) => {
    if (folded.has(k)) out.add(i);
  });
  return out;
}

/** The row marked as where the reader is: the reading heading's, else its nearest shown ancestor's. */
export function activeRow(headings: readonly OutlineHeading[], rows: readonly OutlineRow[], reading: number): number {
  if (reading < 0 || reading >= headings.length) return -1;
  const shown = new Set(rows.map((r) => r.index));
  if (shown.has(reading)) return reading;
  let level = headings[reading].level;
  for (let i = reading - 1; i >= 0; i--) {
    if (headings[i].level < level) {
      if (shown.has(i)) return i;
      level = headings[i].level;
    }
  }
  return -1;
}

/** The index of the last heading at or before `offset`; -1 when none. */
export function readingIndexAt(headings: readonly OutlineHeading[], offset: number): number {
  let lo = 0;
  let hi = headings.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if ((headings[mid].from ?? 0) <= offset) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** Whether two lists hold the same headings at the same places. */
export function sameHeadings(a: readonly OutlineHeading[], b: readonly OutlineHeading[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x.from !== y.from || x.line !== y.line || x.level !== y.level || x.text !== y.text) return false;
  }
  return true;
}

export interface OutlineSnapshot {
  headings: OutlineHeading[];
  reading: number;
}

/** One per workspace: fed by the editor in front or the HTML preview. */
export class OutlineModel {
  private snap: OutlineSnapshot = { headings: [], reading: -1 };
  private hold: number | null = null;
  private offset = 0;
  private resetKey: string | null = null;
  private readonly listeners = new Set<() => void>();

  get = (): OutlineSnapshot => this.snap;
  /** The list as it is now, without waiting for a render. */
  get headingsRef(): OutlineHeading[] {
    return this.snap.headings;
  }

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(next: Partial<OutlineSnapshot>) {
    const merged = { ...this.snap, ...next };
    if (merged.headings === this.snap.headings && merged.reading === this.snap.reading) return;
    this.snap = merged;
    for (const fn of this.listeners) fn();
  }

  private readingFor(headings: OutlineHeading[]): number {
    return this.hold ?? readingIndexAt(headings, this.offset);
  }

  readonly editorFeed: OutlineFeed = {
    // A list equal to the one shown keeps the one shown, so the panel does not draw again.
    onHeadings: (headings) => {
      const kept = sameHeadings(headings, this.snap.headings) ? this.snap.headings : headings;
      this.set({ headings: kept, reading: this.readingFor(kept) });
    },
    onReadingPos: (offset) => {
      this.offset = offset;
      this.set({ reading: this.readingFor(this.snap.headings) });
    },
    onUserScroll: () => this.releaseHold(),
  };

  readonly previewFeed: PreviewOutlineFeed = {
    onHeadings: (headings) => this.set({ headings }),
    onActive: (index) => {
      if (this.hold === null) this.set({ reading: index });
    },
    onUserScroll: () => this.releaseHold(),
  };

  /** Forgets the list when the document in front is another one. */
  resetOn(key: string): void {
    if (key === this.resetKey) return;
    this.resetKey = key;
    this.hold = null;
    this.set({ headings: this.snap.headings.length > 0 ? [] : this.snap.headings, reading: -1 });
  }

  holdAt(index: number): void {
    this.hold = index;
    this.set({ reading: index });
  }

  releaseHold(): void {
    this.hold = null;
  }
}
