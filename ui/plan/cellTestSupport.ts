// For the view tests: a task cell's input, put in the way a click or Tab puts it in.
import { act } from '@testing-library/react';

/**
 * Focuses the cell of `col` in the row element `row` and answers its input, or null
 * when the cell cannot be edited. A cell already being edited answers its input as is.
 */
export function editCell(row: Element, col: string): HTMLInputElement | null {
  const cell = row.querySelector(`[data-col="${col}"]`);
  const text = cell?.querySelector<HTMLElement>('.plan-cell-text');
  if (text) act(() => text.focus());
  return cell?.querySelector('input') ?? null;
}
