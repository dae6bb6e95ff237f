// Rewriting a whole table for the table buttons and the column drag: the table is
// found again from its first line, parsed, changed by an action and written back in
// one transaction (one undo step).
import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { type TableText, isTableLine, parseTableText, serializeTable } from './tableText';
import { commonEnds } from './commonEnds';

/**
 * An action changes a copy of the table, answers "delete" to remove the table, or
 * "keep" when it has nothing to do: the text then stays as it is, not even respaced.
 */
export type TableAction = (table: TableText) => TableText | 'delete' | 'keep';

/** The lines of the table whose first line holds `start`: that line and every following line holding "|". */
export function tableExtent(doc: Text, start: number): { from: number; to: number } {
  const first = doc.lineAt(Math.min(Math.max(0, start), doc.length));
  let last = first;
  while (last.number < doc.lines) {
    const next = doc.line(last.number + 1);
    if (!isTableLine(next.text)) break;
    last = next;
  }
  return { from: first.from, to: last.to };
}

const fill = (row: string[], width: number) => (row.length >= width ? [...row] : [...row, ...Array<string>(width - row.length).fill('')]);

const copy = (t: TableText): TableText => ({ header: [...t.header], align: [...t.align], rows: t.rows.map((r) => [...r]) });

/** Removes column `col`; a one-column table stays as it is, its text untouched. */
export const deleteColumn =
  (col: number): TableAction =>
  (t) => {
    const width = t.header.length;
    if (width <= 1) return 'keep';
    if (col < 0 || col >= width) return t;
    const drop = <T>(list: T[]) => list.filter((_, i) => i !== col);
    return { header: drop(t.header), align: drop(fill(t.align as string[], width)) as TableText['align'], rows: t.rows.map((r) => drop(fill(r, width))) };
  };

/**
 * Moves column `from` to the place `to`; cells beyond the last column stay where they are.
 * A move to the same place, or from or to a place outside the header, leaves the text
 * untouched.
 */
export const moveColumn =
  (from: number, to: number): TableAction =>
  (t) => {
    const width = t.header.length;
    if (from === to || from < 0 || to < 0 || from >= width || to >= width) return 'keep';
    const move = <T>(list: T[]) => {
      const out = [...list];
      const [item] = out.splice(from, 1);
      out.splice(to, 0, item);
      return out;
    };
    const moveRow = <T>(list: T[]) => [...move(list.slice(0, width)), ...list.slice(width)];
    return {
      header: move(t.header),
      align: moveRow(fill(t.align as string[], width)) as TableText['align'],
      rows: t.rows.map((r) => moveRow(fill(r, width))),
    };
  };

export const deleteRow =
  (row: number): TableAction =>
  (t) =>
    row < 0 || row >= t.rows.length ? t : { ...t, rows: t.rows.filter((_, i) => i !== row) };

/** A new last column "Column"; in rows with extra cells the empty cell goes before them. */
export const addColumn: TableAction = (t) => {
  const width = t.header.length;
  return {
    header: [...t.header, 'Column'],
    align: [...fill(t.align as string[], width).slice(0, width), ''] as TableText['align'],
    rows: t.rows.map((r) => {
      const row = fill(r, width);
      return [...row.slice(0, width), '', ...row.slice(width)];
    }),
  };
};

export const addRow: TableAction = (t) => ({ ...t, rows: [...t.rows, t.header.map(() => '')] });

export const deleteTable: TableAction = () => 'delete';

/** The change that applies an action to the table starting on the line of `start`, or null when there is none. */
export function tableRewrite(doc: Text, start: number, action: TableAction): { from: number; to: number; insert: string } | null {
  const { from, to } = tableExtent(doc, start);
  const parsed = parseTableText(doc.sliceString(from, to));
  if (!parsed) return null;
  const result = action(copy(parsed));
  if (result === 'keep') return null;
  if (result === 'delete') {
    // The line break after the table goes with it; a table ending the note leaves the one before.
    return { from, to: to < doc.length ? to + 1 : to, insert: '' };
  }
  return { from, to, insert: serializeTable(result) };
}

/**
 * The same change without the text it leaves as it is at either end: adding a row
 * then inserts one line instead of writing the whole table again.
 */
function narrowed(doc: Text, change: { from: number; to: number; insert: string }): { from: number; to: number; insert: string } {
  const old = doc.sliceString(change.from, change.to);
  const text = change.insert;
  const [p, s] = commonEnds(old, text);
  return { from: change.from + p, to: change.to - s, insert: text.slice(p, text.length - s) };
}

/**
 * User-timing entries for each rewrite, around its own steps only: working out the new
 * text, the transaction (the editor's new state and the view's update, the table's
 * drawing included), and giving the editor the focus.
 */
export const TABLE_TEXT_MEASURE = 'penrik-table-rewrite-text';
export const TABLE_UPDATE_MEASURE = 'penrik-table-rewrite-update';
export const TABLE_FOCUS_MEASURE = 'penrik-table-rewrite-focus';

/** Applies an action to the table of a widget starting at `start`, as one undo step; then the editor has the focus. */
export function rewriteTable(view: EditorView, start: number, action: TableAction): boolean {
  const begun = performance.now();
  const change = tableRewrite(view.state.doc, start, action);
  if (!change) return false;
  const changes = narrowed(view.state.doc, change);
  const computed = performance.now();
  performance.measure?.(TABLE_TEXT_MEASURE, { start: begun, end: computed });
  // A deleted table leaves the caret where it stood. Any other rewrite keeps the selection
  // where it is (mapped through the change), and the focus where the editor has it:
  // placing the caret anew made the page lay the whole table out before the press was
  // over, and once more for the frame.
  const deleted = change.insert === '' && change.to > change.from;
  view.dispatch({ changes, userEvent: 'input.table', ...(deleted ? { selection: { anchor: change.from } } : {}) });
  const updated = performance.now();
  performance.measure?.(TABLE_UPDATE_MEASURE, { start: computed, end: updated });
  if (!view.hasFocus) view.focus();
  performance.measure?.(TABLE_FOCUS_MEASURE, { start: updated, end: performance.now() });
  return true;
}
