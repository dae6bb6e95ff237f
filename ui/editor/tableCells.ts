// The editable cells of Live tables as seen from outside the editor: which cell has
// the focus, its text and selection as offsets, and the edits the workspace, the
// toolbar and the keys make in it (insert, inline format, line break). A cell's text
// is held as text nodes and <br> elements; every edit ends in an input event, on which
// the cell writes itself back into the document.
import { useEffect, useState } from 'react';
import { activeFormatsEqual, type ActiveFormats } from './activeFormats';
import { cellActiveFormats, type InlineFormat, toggleFormatInText } from './inlineFormats';

export const CELL_CLASS = 'cm-md-tablecell';

/** The focused element when it is a table cell. */
export function focusedTableCell(): HTMLElement | null {
  const el = document.activeElement;
  return el instanceof HTMLElement && el.classList.contains(CELL_CLASS) ? el : null;
}

/**
 * Runs `check` whenever the focus may have entered or left a table cell (on leaving, once
 * the focus has landed), and on every selection change when `selection` is set. Answers
 * the function that stops it.
 */
function watchCellFocus(check: () => void, selection: boolean): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(check, 0);
  };
  document.addEventListener('focusin', check);
  document.addEventListener('focusout', later);
  if (selection) document.addEventListener('selectionchange', check);
  return () => {
    clearTimeout(timer);
    document.removeEventListener('focusin', check);
    document.removeEventListener('focusout', later);
    if (selection) document.removeEventListener('selectionchange', check);
  };
}

/** True while a table cell has the focus. */
export function useInTableCell(): boolean {
  const [inCell, setInCell] = useState(() => focusedTableCell() !== null);
  useEffect(() => watchCellFocus(() => setInCell(focusedTableCell() !== null), false), []);
  return inCell;
}

/** Whether a table cell has the focus, and the inline formats at its selection (for the toolbar). */
export function useCellFormats(): { inCell: boolean; formats: ActiveFormats | null } {
  const [state, setState] = useState<{ inCell: boolean; formats: ActiveFormats | null }>({ inCell: false, formats: null });
  useEffect(() => {
    const check = () => {
      const cell = focusedTableCell();
      if (!cell) {
        setState((s) => (s.inCell ? { inCell: false, formats: null } : s));
        return;
      }
      const sel = cellSelection(cell);
      const formats: ActiveFormats = { formats: sel ? cellActiveFormats(readCellText(cell), sel.from, sel.to) : new Set<never>(), heading: 0 };
      // Typing in a cell moves the selection on every key: the toolbar draws again only
      // when the lit formats change, not before each key's paint.
      setState((s) => (s.inCell && s.formats && activeFormatsEqual(s.formats, formats) ? s : { inCell: true, formats }));
    };
    return watchCellFocus(check, true);
  }, []);
  return state;
}

/** The cell's text: text nodes as they are, a <br> as a line break (a last <br> only holds the line open). */
export function readCellText(cell: HTMLElement): string {
  let out = '';
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) out += (child as Text).data;
      else if (child.nodeName === 'BR') {
        if (!isLastInCell(cell, child)) out += '\n';
      } else walk(child);
    }
  };
  walk(cell);
  return out;
}

function isLastInCell(cell: HTMLElement, node: Node): boolean {
  for (let n: Node | null = node; n && n !== cell; n = n.parentNode) if (n.nextSibling) return false;
  return true;
}

/** Replaces the cell's content by a plain text, line breaks as <br>. */
export function writeCellText(cell: HTMLElement, text: string): void {
  const parts = text.split('\n');
  const nodes: Node[] = [];
  parts.forEach((part, i) => {
    if (i > 0) nodes.push(document.createElement('br'));
    if (part) nodes.push(document.createTextNode(part));
  });
  // A text ending in a line break needs one more <br> for the empty last line to show.
  if (text.endsWith('\n')) nodes.push(document.createElement('br'));
  cell.replaceChildren(...nodes);
}

/** The character offset in the cell's text of a DOM point, or null when the point is outside the cell. */
export function offsetOfPoint(cell: HTMLElement, node: Node, offset: number): number | null {
  if (node !== cell && !cell.contains(node)) return null;
  let count = 0;
  let found: number | null = null;
  const walk = (n: Node): boolean => {
    if (n === node && n.nodeType === Node.TEXT_NODE) {
      found = count + offset;
      return true;
    }
    let index = 0;
    for (let child = n.firstChild; child; child = child.nextSibling, index++) {
      if (n === node && index === offset) {
        found = count;
        return true;
      }
      if (child.nodeType === Node.TEXT_NODE) {
        if (child === node) {
          found = count + offset;
          return true;
        }
        count += (child as Text).data.length;
      } else if (child.nodeName === 'BR') {
        if (!isLastInCell(cell, child)) count += 1;
      } else if (walk(child)) return true;
    }
    if (n === node) {
      found = count;
      return true;
    }
    return false;
  };
  walk(cell);
  return found;
}

/** The DOM point for a character offset in the cell's text. */
export function pointAtOffset(cell: HTMLElement, offset: number): { node: Node; offset: number } {
  let left = offset;
  let point: { node: Node; offset: number } | null = null;
  const walk = (n: Node): boolean => {
    let index = 0;
    for (let child = n.firstChild; child; child = child.nextSibling, index++) {
      if (child.nodeType === Node.TEXT_NODE) {
        const len = (child as Text).data.length;
        if (left <= len) {
          point = { node: child, offset: left };
          return true;
        }
        left -= len;
      } else if (child.nodeName === 'BR') {
        if (left === 0) {
          point = { node: n, offset: index };
          return true;
        }
        if (!isLastInCell(cell, child)) left -= 1;
      } else if (walk(child)) return true;
    }
    return false;
  };
  walk(cell);
  return point ?? { node: cell, offset: cell.childNodes.length };
}

/** The selection as offsets into the cell's text (smaller first), or null when it is not inside the cell. */
export function cellSelection(cell: HTMLElement): { from: number; to: number } | null {
  const sel = cell.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !sel.focusNode) return null;
  const a = offsetOfPoint(cell, sel.anchorNode, sel.anchorOffset);
  const b = offsetOfPoint(cell, sel.focusNode, sel.focusOffset);
  if (a === null || b === null) return null;
  return { from: Math.min(a, b), to: Math.max(a, b) };
}

/** Selects [from, to) of the cell's text. */
export function setCellSelection(cell: HTMLElement, from: number, to = from): void {
  const sel = cell.ownerDocument.getSelection();
  if (!sel) return;
  const a = pointAtOffset(cell, from);
  const b = pointAtOffset(cell, to);
  const range = cell.ownerDocument.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  sel.removeAllRanges();
  sel.addRange(range);
}

/** The input events raised by the edits below: their callers read the document right after, so these are written back at once. */
const raisedInputs = new WeakSet<Event>();

/** Whether an input event was raised by one of this module's edits rather than typed. */
export const raisedByEdit = (e: Event): boolean => raisedInputs.has(e);

function raiseInput(cell: HTMLElement, inputType: string): void {
  const e = new InputEvent('input', { bubbles: true, inputType });
  raisedInputs.add(e);
  cell.dispatchEvent(e);
}

/** Replaces [from, to) of the cell's text, puts the caret after the new text and writes the cell back. */
export function insertIntoCell(cell: HTMLElement, from: number, to: number, text: string): void {
  const current = readCellText(cell);
  const a = Math.max(0, Math.min(from, to, current.length));
  const b = Math.min(current.length, Math.max(from, to));
  writeCellText(cell, current.slice(0, a) + text + current.slice(b));
  setCellSelection(cell, a + text.length);
  raiseInput(cell, 'insertText');
}

/** Bold, italic and the other inline formats on the cell's selection; false when the selection is not in the cell. */
export function formatCell(cell: HTMLElement, format: InlineFormat): boolean {
  const sel = cellSelection(cell);
  if (!sel) return false;
  const edit = toggleFormatInText(readCellText(cell), sel.from, sel.to, format);
  writeCellText(cell, edit.text);
  setCellSelection(cell, edit.from, edit.to);
  raiseInput(cell, 'insertReplacementText');
  return true;
}

/** For the window keys (Mod+B, Mod+I): formats the focused cell's selection; false when no cell has it. */
export function formatFocusedCell(format: InlineFormat): boolean {
  const cell = focusedTableCell();
  return cell ? formatCell(cell, format) : false;
}

/** A line break at the cell's caret, replacing the selection. */
export function cellLineBreak(cell: HTMLElement): void {
  const before = readCellText(cell);
  let done = false;
  try {
    done = cell.ownerDocument.execCommand?.('insertLineBreak') ?? false;
  } catch {
    done = false;
  }
  // The command may report success without having changed the text.
  if (done && readCellText(cell) !== before) return;
  const sel = cellSelection(cell) ?? { from: before.length, to: before.length };
  writeCellText(cell, before.slice(0, sel.from) + '\n' + before.slice(sel.to));
  setCellSelection(cell, sel.from + 1);
  raiseInput(cell, 'insertLineBreak');
}

export { insertIntoCell as replaceCellText, formatCell as applyCellFormat };
