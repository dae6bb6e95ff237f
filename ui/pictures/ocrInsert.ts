// Where the picture bar puts recognised text. Recognition takes seconds and the
// user may go on typing meanwhile, so the place noted when the bar opened is
// carried through every later edit; once the editor is gone the answer is dropped.
import { StateEffect, StateField } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

const hold = StateEffect.define<{ id: number; pos: number }>();
const release = StateEffect.define<number>();

const heldPlaces = StateField.define<ReadonlyMap<number, number>>({
  create: () => new Map(),
  update(places, tr) {
    let next = places;
    if (tr.docChanged && places.size > 0) {
      const mapped = new Map<number, number>();
      for (const [id, pos] of places) mapped.set(id, tr.changes.mapPos(pos, 1));
      next = mapped;
    }
    for (const e of tr.effects) {
      if (e.is(hold)) next = new Map(next).set(e.value.id, e.value.pos);
      else if (e.is(release) && next.has(e.value)) {
        const rest = new Map(next);
        rest.delete(e.value);
        next = rest;
      }
    }
    return next;
  },
});

let nextId = 1;

export interface HeldPlace {
  readonly view: EditorView;
  readonly id: number;
}

/** Notes `offset` (the end of a picture's markup) so that later edits move it along. */
export function holdPlace(view: EditorView, offset: number): HeldPlace {
  const id = nextId++;
  const effects: StateEffect<unknown>[] = [];
  if (view.state.field(heldPlaces, false) === undefined) effects.push(StateEffect.appendConfig.of(heldPlaces));
  effects.push(hold.of({ id, pos: Math.min(Math.max(0, offset), view.state.doc.length) }));
  view.dispatch({ effects });
  return { view, id };
}

/**
 * Inserts two line breaks and `text` at the end of the line that now holds the
 * noted place, scrolls there and gives the editor the focus. Answers false, and
 * changes nothing, when the editor is gone.
 */
export function insertRecognisedText(place: HeldPlace, text: string): boolean {
  const { view, id } = place;
  if (!view.dom.isConnected) return false;
  const pos = view.state.field(heldPlaces, false)?.get(id);
  if (pos === undefined) return false;
  const line = view.state.doc.lineAt(Math.min(pos, view.state.doc.length));
  const insert = `\n\n${text}`;
  view.dispatch({
    changes: { from: line.to, insert },
    effects: [release.of(id), EditorView.scrollIntoView(line.to + insert.length)],
  });
  view.focus();
  return true;
}

/** Forgets a noted place whose answer will not come (the request failed). */
export function releasePlace(place: HeldPlace): void {
  if (place.view.dom.isConnected) place.view.dispatch({ effects: release.of(place.id) });
}
