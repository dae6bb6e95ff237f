// Column (box) selection from the keyboard: Shift+Alt+arrows grow a box of one
// range per line. Columns count tab stops and whole characters (grapheme clusters),
// so a box never cuts a Thai vowel or tone mark off its consonant.
import {
  EditorSelection,
  type EditorState,
  StateEffect,
  StateField,
  countColumn,
  findColumn,
} from '@codemirror/state';
import { EditorView, type KeyBinding, keymap } from '@codemirror/view';

export interface ColumnPoint {
  line: number;
  col: number;
}
export interface ColumnBox {
  anchor: ColumnPoint;
  head: ColumnPoint;
}

export const setColumnBox = StateEffect.define<ColumnBox>();

export const columnBoxField = StateField.define<ColumnBox | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setColumnBox)) return e.value;
    return tr.docChanged || tr.selection ? null : value;
  },
});

function pointAt(state: EditorState, pos: number): ColumnPoint {
  const line = state.doc.lineAt(pos);
  return { line: line.number, col: countColumn(line.text, state.tabSize, pos - line.from) };
}

/** The selection a box stands for: one range per line, the main one at the head's end. */
export function boxSelection(state: EditorState, box: ColumnBox): EditorSelection {
  const lo = Math.min(box.anchor.col, box.head.col);
  const hi = Math.max(box.anchor.col, box.head.col);
  const first = Math.min(box.anchor.line, box.head.line);
  const last = Math.max(box.anchor.line, box.head.line);
  const ranges = [];
  for (let l = first; l <= last; l++) {
    const line = state.doc.line(l);
    // findColumn stops at the line's end when the line is shorter than the column.
    const from = line.from + findColumn(line.text, lo, state.tabSize);
    const to = line.from + findColumn(line.text, hi, state.tabSize);
    ranges.push(EditorSelection.range(from, to));
  }
  const main = box.head.line >= box.anchor.line ? ranges.length - 1 : 0;
  return EditorSelection.create(ranges, main);
}

export function moveColumnBox(state: EditorState, box: ColumnBox | null, dLine: number, dCol: number): ColumnBox {
  const start = box ?? {
    anchor: pointAt(state, state.selection.main.anchor),
    head: pointAt(state, state.selection.main.head),
  };
  return {
    anchor: start.anchor,
    head: {
      line: Math.min(state.doc.lines, Math.max(1, start.head.line + dLine)),
      col: Math.max(0, start.head.col + dCol),
    },
  };
}

function mover(dLine: number, dCol: number) {
  return (view: EditorView) => {
    const box = moveColumnBox(view.state, view.state.field(columnBoxField, false) ?? null, dLine, dCol);
    const selection = boxSelection(view.state, box);
    view.dispatch({
      selection,
      effects: [setColumnBox.of(box), EditorView.scrollIntoView(selection.main)],
      userEvent: 'select',
    });
    return true;
  };
}

export const columnSelectionKeys: KeyBinding[] = [
  { key: 'Shift-Alt-ArrowUp', run: mover(-1, 0) },
  { key: 'Shift-Alt-ArrowDown', run: mover(1, 0) },
  { key: 'Shift-Alt-ArrowLeft', run: mover(0, -1) },
  { key: 'Shift-Alt-ArrowRight', run: mover(0, 1) },
];

export const columnSelection = [columnBoxField, keymap.of(columnSelectionKeys)];
