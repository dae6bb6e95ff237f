// The fold gutter of text files: guide lines and a box on every foldable range. The
// ranges that reach the view are cached per view and recomputed at most every 200 ms,
// so typing in a long file does not redo the work on each keystroke. An edit never
// recomputes them in its own update: its frame shows the ranges as they were, and
// they are recomputed once that frame is painted, and not before the 200 ms are up.
import { foldEffect, foldable, foldedRanges, syntaxTree, unfoldEffect } from '@codemirror/language';
import { type EditorState, type Extension, StateEffect, type Text } from '@codemirror/state';
import { type BlockInfo, EditorView, GutterMarker, gutter } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { afterNextPaint } from '../shell/afterPaint';

export interface FoldRange {
  from: number;
  to: number;
  startLine: number;
  endLine: number;
}

export type FoldRole = 'start-open' | 'start-closed' | 'body' | 'end';

const THROTTLE_MS = 200;

interface Cache {
  doc: Text;
  treeLength: number;
  coveredFrom: number;
  coveredTo: number;
  ranges: FoldRange[];
  computedAt: number;
  roles: Map<number, FoldRole> | null;
  rolesFor: FoldRange[] | null;
  /** The refresh has come: the next look computes the ranges, edited text or not. */
  due: boolean;
}

const caches = new WeakMap<EditorView, Cache>();
/** The views with a refresh waiting, one at a time each, kept apart from the caches that come and go. */
const refreshes = new WeakSet<EditorView>();
const refresh = StateEffect.define<null>();

/**
 * Asks for the ranges again once the next frame is painted, or at `notBefore` (a time
 * of Date.now()) if that is later: a refresh due just after an edit never comes
 * between the edit and its paint.
 */
function scheduleRefresh(view: EditorView, notBefore: number) {
  if (refreshes.has(view)) return;
  refreshes.add(view);
  const run = () => {
    refreshes.delete(view);
    const cache = caches.get(view);
    if (cache) cache.due = true;
    try {
      view.dispatch({ effects: refresh.of(null) });
    } catch {
      // The view may be gone.
    }
  };
  afterNextPaint(() => {
    const wait = notBefore - Date.now();
    if (wait > 0) setTimeout(run, wait);
    else run();
  }, THROTTLE_MS);
}

/**
 * The foldable ranges that matter for the lines from `from` to `to`: each line's range
 * that ends on a later line, for the lines in that stretch and for the lines above it
 * whose range reaches into it. A range reaching in from above belongs to a node that
 * holds the stretch's first line, so only the lines where those nodes begin are asked,
 * not every line from the top: in a long file that is the difference between a few
 * dozen questions and a few hundred thousand.
 */
export function computeFoldRanges(state: EditorState, from: number, to: number): FoldRange[] {
  const out: FoldRange[] = [];
  const doc = state.doc;
  const firstLine = doc.lineAt(Math.min(from, doc.length));
  const last = doc.lineAt(Math.min(to, doc.length)).number;
  const above = new Set<number>();
  const tree = syntaxTree(state);
  for (const side of [-1, 1] as const) {
    for (let n: SyntaxNode | null = tree.resolveInner(firstLine.from, side); n; n = n.parent) {
      if (n.from < firstLine.from) above.add(doc.lineAt(n.from).number);
    }
  }
  const ask = (n: number, reachAtLeast: number) => {
    const line = doc.line(n);
    const range = foldable(state, line.from, line.to);
    if (!range) return;
    const endLine = doc.lineAt(range.to).number;
    if (endLine > n && endLine >= reachAtLeast) out.push({ from: range.from, to: range.to, startLine: n, endLine });
  };
  for (const n of [...above].sort((a, b) => a - b)) ask(n, firstLine.number);
  for (let n = firstLine.number; n <= last; n++) ask(n, n + 1);
  return out;
}

/** The role of each line between `first` and `last` (1-based). */
export function foldRoles(state: EditorState, ranges: readonly FoldRange[], first: number, last: number): Map<number, FoldRole> {
  const roles = new Map<number, FoldRole>();
  const folded = foldedRanges(state);
  // Ranges come in start order: a later start overwrites, so the innermost wins.
  for (const r of ranges) {
    if (r.endLine < first || r.startLine + 1 > last) continue;
    for (let n = Math.max(first, r.startLine + 1); n <= Math.min(last, r.endLine); n++) {
      roles.set(n, n === r.endLine ? 'end' : 'body');
    }
  }
  for (const r of ranges) {
    if (r.startLine < first || r.startLine > last) continue;
    const line = state.doc.line(r.startLine);
    let closed = false;
    folded.between(line.from, line.to, (from) => {
      if (from >= line.from && from <= line.to) closed = true;
    });
    roles.set(r.startLine, closed ? 'start-closed' : 'start-open');
  }
  return roles;
}

function rangesFor(view: EditorView): FoldRange[] {
  const { state } = view;
  const treeLength = syntaxTree(state).length;
  const { from: start, to: end } = view.viewport;
  let cache = caches.get(view);
  if (
    cache &&
    cache.doc === state.doc &&
    cache.treeLength === treeLength &&
    cache.coveredFrom <= start &&
    cache.coveredTo >= end
  ) {
    cache.due = false;
    return cache.ranges;
  }
  const now = Date.now();
  const since = cache ? now - cache.computedAt : Infinity;
  if (cache && !cache.due && (since < THROTTLE_MS || cache.doc !== state.doc)) {
    scheduleRefresh(view, cache.computedAt + THROTTLE_MS);
    return cache.ranges;
  }
  const ranges = computeFoldRanges(state, start, end);
  const coveredFrom = state.doc.lineAt(Math.min(start, state.doc.length)).from;
  const coveredTo = state.doc.lineAt(Math.min(end, state.doc.length)).to;
  cache = { doc: state.doc, treeLength, coveredFrom, coveredTo, ranges, computedAt: now, roles: null, rolesFor: null, due: false };
  caches.set(view, cache);
  return ranges;
}

class FoldMarker extends GutterMarker {
  constructor(readonly role: FoldRole) {
    super();
  }
  eq(other: FoldMarker) {
    return other.role === this.role;
  }
  toDOM() {
    const cell = document.createElement('div');
    if (this.role === 'start-open' || this.role === 'start-closed') {
      const open = this.role === 'start-open';
      cell.className = `cmpp-cell cmpp-start ${open ? 'is-open' : 'is-closed'}`;
      const box = document.createElement('span');
      box.className = 'cmpp-box';
      box.textContent = open ? '−' : '+';
      cell.append(box);
    } else {
      cell.className = `cmpp-cell cmpp-${this.role}`;
    }
    return cell;
  }
}

const MARKERS: Record<FoldRole, FoldMarker> = {
  'start-open': new FoldMarker('start-open'),
  'start-closed': new FoldMarker('start-closed'),
  body: new FoldMarker('body'),
  end: new FoldMarker('end'),
};

function roleOf(view: EditorView, line: BlockInfo): FoldRole | null {
  const ranges = rangesFor(view);
  const cache = caches.get(view)!;
  const { state } = view;
  const first = state.doc.lineAt(view.viewport.from).number;
  const last = state.doc.lineAt(view.viewport.to).number;
  const n = state.doc.lineAt(line.from).number;
  // Markers are drawn for the lines in view only.
  if (n < first || n > last) return null;
  if (!cache.roles || cache.rolesFor !== ranges) {
    cache.roles = foldRoles(state, ranges, first, last);
    cache.rolesFor = ranges;
  }
  return cache.roles.get(n) ?? null;
}

export function foldGuideGutter(): Extension {
  return [
    gutter({
      class: 'cmpp-gutter',
      lineMarker: (view, line) => {
        const role = roleOf(view, line);
        return role ? MARKERS[role] : null;
      },
      lineMarkerChange: (u) => {
        if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) {
          const cache = caches.get(u.view);
          if (cache) cache.roles = null;
          return true;
        }
        const folds = u.transactions.some((tr) =>
          tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect) || e.is(refresh)),
        );
        if (folds) {
          const cache = caches.get(u.view);
          if (cache) cache.roles = null;
        }
        return folds;
      },
      initialSpacer: () => MARKERS['start-open'],
      domEventHandlers: {
        mousedown: (view, line) => {
          const { state } = view;
          let folded: { from: number; to: number } | null = null;
          foldedRanges(state).between(line.from, line.to, (from, to) => {
            if (!folded && from >= line.from && from <= line.to) folded = { from, to };
          });
          if (folded) {
            view.dispatch({ effects: unfoldEffect.of(folded) });
            return true;
          }
          const range = foldable(state, line.from, line.to);
          if (range && range.to > range.from) {
            view.dispatch({ effects: foldEffect.of(range) });
            return true;
          }
          return false;
        },
      },
    }),
  ];
}
