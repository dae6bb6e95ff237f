// Ranges of an editor's text held across a wait (a paste being read, pictures being
// saved): every edit made meanwhile moves them along, so the answer lands where the
// user left it and never at a stale offset. A range whose text was deleted around
// it collapses; callers check the text before they replace it.
import { StateEffect, StateField } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

type Held = ReadonlyMap<number, { from: number; to: number }>;

const hold = StateEffect.define<{ id: number; from: number; to: number }[]>();
const release = StateEffect.define<number[]>();

const heldRanges = StateField.define<Held>({
  create: () => new Map(),
  update(held, tr) {
    let next = held;
    if (tr.docChanged && held.size > 0) {
      const mapped = new Map<number, { from: number; to: number }>();
      for (const [id, r] of held) {
        const from = tr.changes.mapPos(r.from, 1);
        mapped.set(id, { from, to: Math.max(from, tr.changes.mapPos(r.to, -1)) });
      }
      next = mapped;
    }
    for (const e of tr.effects) {
      if (e.is(hold)) {
        const m = new Map(next);
        for (const h of e.value) m.set(h.id, { from: h.from, to: h.to });
        next = m;
      } else if (e.is(release)) {
        const m = new Map(next);
        for (const id of e.value) m.delete(id);
        next = m;
      }
    }
    return next;
  },
});

let nextId = 1;

/** Holds ranges of the view's text; answers their ids in the same order. */
export function holdRanges(view: EditorView, ranges: readonly { from: number; to: number }[]): number[] {
  const len = view.state.doc.length;
  const items = ranges.map((r) => ({
    id: nextId++,
    from: Math.min(Math.max(0, r.from), len),
    to: Math.min(Math.max(0, r.to), len),
  }));
  const effects: StateEffect<unknown>[] = [];
  if (view.state.field(heldRanges, false) === undefined) effects.push(StateEffect.appendConfig.of(heldRanges));
  effects.push(hold.of(items));
  view.dispatch({ effects });
  return items.map((i) => i.id);
}

/** Where a held range is now; null when the editor is gone or the range was released. */
export function heldRange(view: EditorView, id: number): { from: number; to: number } | null {
  if (!view.dom.isConnected) return null;
  return view.state.field(heldRanges, false)?.get(id) ?? null;
}

/** Forgets held ranges. */
export function releaseRanges(view: EditorView, ids: readonly number[]): void {
  if (ids.length === 0 || view.state.field(heldRanges, false) === undefined) return;
  view.dispatch({ effects: release.of([...ids]) });
}
