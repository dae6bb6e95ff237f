// A short highlight on a line the reader jumped to.
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView } from '@codemirror/view';

export const FLASH_MS = 900;

export const flashLine = StateEffect.define<number>({ map: (pos, change) => change.mapPos(pos) });
export const clearFlash = StateEffect.define<null>();

const flashDeco = Decoration.line({ class: 'cm-outline-flash' });

export const lineFlashField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let next = value.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(flashLine)) next = Decoration.set([flashDeco.range(tr.state.doc.lineAt(e.value).from)]);
      else if (e.is(clearFlash)) next = Decoration.none;
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});
