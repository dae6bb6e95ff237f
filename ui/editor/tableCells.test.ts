// The toolbar's view of a focused table cell: whether a cell has the focus and which
// inline formats are lit at its selection, drawn again only when that changes.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { CELL_CLASS, setCellSelection, useCellFormats } from './tableCells';

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
});

/** An editable cell in the page, showing `text`. */
function makeCell(text: string): HTMLElement {
  const cell = document.createElement('div');
  cell.className = CELL_CLASS;
  cell.contentEditable = 'true';
  cell.tabIndex = -1;
  cell.textContent = text;
  document.body.append(cell);
  return cell;
}

/** Puts the caret at `offset` in the cell, as a click or a typed key does, and says so. */
function caretAt(cell: HTMLElement, offset: number) {
  act(() => {
    setCellSelection(cell, offset);
    document.dispatchEvent(new Event('selectionchange'));
  });
}

describe('useCellFormats', () => {
  it('follows the focus and lights the formats at the caret, drawing again only when they change', async () => {
    const cell = makeCell('plain **bold** end');
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return useCellFormats();
    });
    expect(result.current.inCell).toBe(false);

    act(() => cell.focus());
    caretAt(cell, 2);
    expect(result.current.inCell).toBe(true);
    expect([...(result.current.formats?.formats ?? [])]).toEqual([]);

    // Typing plain text moves the caret on every key and lights nothing new.
    const drawn = renders;
    const before = result.current;
    for (const offset of [3, 4, 5]) caretAt(cell, offset);
    expect(renders).toBe(drawn);
    expect(result.current).toBe(before);

    // Into the bold text, and out of it again.
    caretAt(cell, 10);
    expect([...(result.current.formats?.formats ?? [])]).toEqual(['bold']);
    caretAt(cell, 16);
    expect([...(result.current.formats?.formats ?? [])]).toEqual([]);

    // The focus leaving the cell is seen once it has settled.
    await act(async () => {
      cell.blur();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(result.current).toEqual({ inCell: false, formats: null });
  });
});
