// Pipe tables drawn as HTML tables in Live and Reading mode. In Live mode the cells
// are edited in place: a focused cell shows its Markdown, typing writes it straight
// back into the table line (a transaction marked as a cell edit, which only maps the
// table widgets), and the buttons and the column drag rewrite the whole table.
// Block widgets cannot come from a view plugin, so the tables are a state field that
// rescans only the lines a transaction changed.
import { undo, redo } from '@codemirror/commands';
import { syntaxTree } from '@codemirror/language';
import { Annotation, type EditorState, type Extension, type Range, StateField, type Text, type Transaction } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';
import type { Tree } from '@lezer/common';
import { isUrlSource, resolveImageFsPath, resolveImageUrl, trackImage } from '../pictures/references';
import { ChangeDelivery } from './changeDelivery';
import { inlineTokens } from './inlineTokens';
import { pictureDocPath } from './livePictures';
import { rescanRangeSet, takeTouching } from './blockRescan';
import { addColumn, addRow, deleteColumn, deleteRow, deleteTable, moveColumn, rewriteTable, type TableAction, tableExtent } from './rewriteTable';
import {
  CELL_CLASS,
  cellLineBreak,
  cellSelection,
  offsetOfPoint,
  raisedByEdit,
  readCellText,
  setCellSelection,
  writeCellText,
} from './tableCells';
import { type Align, cellMarkdown, cellShownText, isTableLine, isTableText, markdownToShownOffset, parseTablePositions, splitRow, type TablePositions } from './tableText';
import { storeTableCells } from './tableRowParse';
import { watchHeight, widgetHeightCache } from './widgetHeights';

/** Marks the transactions that write a cell back. */
export const cellEdit = Annotation.define<boolean>();

interface Block {
  from: number;
  to: number;
  text: string;
}

/** The table block whose Table node starts at `nodeFrom`, when its text parses as a table. */
function tableBlock(state: EditorState, nodeFrom: number): Block | null {
  const { from, to } = tableExtent(state.doc, nodeFrom);
  const text = state.doc.sliceString(from, to);
  return isTableText(text) ? { from, to, text } : null;
}

function scan(tree: Tree, state: EditorState, from: number, to: number): { found: Block[]; from: number; to: number } {
  const found: Block[] = [];
  let lo = from;
  let hi = to;
  tree.iterate({
    from,
    to,
    enter: (n) => {
      if (n.name === 'Table') {
        const block = tableBlock(state, n.from);
        if (block) {
          found.push(block);
          lo = Math.min(lo, block.from);
          hi = Math.max(hi, block.to);
        }
        return false;
      }
      return n.name === 'Document' || n.type.isAnonymous;
    },
  });
  return { found, from: lo, to: hi };
}

// ---- Cells ---------------------------------------------------------------------

/** Where each shown character of a drawn cell sits in its Markdown; 'same' where the two are alike. */
const OFFSETS = new WeakMap<HTMLElement, number[] | 'same'>();
const BR_TAG = /<br\s*\/?>/gi;
/** The characters that may start a form, an escape or a line break: without them a cell shows its Markdown as it is. */
const MAY_FORMAT = /[*_`[\\~=!<]/;

/** Draws a cell's Markdown with inline formatting, never as HTML; remembers where each shown character sits in the Markdown. */
function drawFormatted(cell: HTMLElement, markdown: string, docPath: string | null): void {
  if (!MAY_FORMAT.test(markdown)) {
    cell.textContent = markdown;
    OFFSETS.set(cell, 'same');
    return;
  }
  const offsets: number[] = [];
  const nodes: Node[] = [];
  const textInto = (parent: Node[] | HTMLElement, text: string, at: number[]) => {
    const put = (n: Node) => (Array.isArray(parent) ? parent.push(n) : parent.append(n));
    let last = 0;
    BR_TAG.lastIndex = 0;
    for (let m = BR_TAG.exec(text); m; m = BR_TAG.exec(text)) {
      if (m.index > last) put(document.createTextNode(text.slice(last, m.index)));
      offsets.push(...at.slice(last, m.index), at[m.index]);
      put(document.createElement('br'));
      last = m.index + m[0].length;
    }
    if (last < text.length) put(document.createTextNode(text.slice(last)));
    offsets.push(...at.slice(last));
  };
  for (const token of inlineTokens(markdown)) {
    if (token.kind === 'plain') {
      textInto(nodes, token.text, token.offsets);
      continue;
    }
    if (token.kind === 'image') {
      nodes.push(cellPicture(token.text, token.target ?? '', docPath));
      continue;
    }
    const el =
      token.kind === 'strong'
        ? document.createElement('strong')
        : token.kind === 'emphasis'
          ? document.createElement('em')
          : token.kind === 'code'
            ? document.createElement('code')
            : document.createElement('span');
    const cls = { code: 'cm-md-code', link: 'cm-md-link', strike: 'cm-md-strike', highlight: 'cm-md-highlight' } as Record<string, string>;
    if (cls[token.kind]) el.className = cls[token.kind];
    textInto(el, token.text, token.offsets);
    nodes.push(el);
  }
  offsets.push(markdown.length);
  cell.replaceChildren(...nodes);
  OFFSETS.set(cell, offsets);
}

function cellPicture(alt: string, src: string, docPath: string | null): HTMLElement {
  const img = document.createElement('img');
  img.className = 'cm-md-cellimg';
  img.alt = alt;
  img.draggable = false;
  const missing = () => {
    const span = document.createElement('span');
    span.className = 'cm-md-cellimg-missing';
    span.textContent = alt || src;
    span.title = src;
    img.replaceWith(span);
  };
  img.addEventListener('error', missing, { once: true });
  if (isUrlSource(src)) img.src = src;
  else if (resolveImageFsPath(src, docPath) === null) queueMicrotask(missing);
  else {
    trackImage(img, src, docPath);
    void resolveImageUrl(src, docPath).then((url) => {
      if (url === null) missing();
      else img.src = url;
    });
  }
  return img;
}

function widgetStart(view: EditorView, dom: HTMLElement): number | null {
  try {
    return view.posAtDOM(dom);
  } catch {
    return null;
  }
}

/** The range of the table block the field holds at `start`, or null. */
function blockAt(state: EditorState, start: number): { from: number; to: number } | null {
  const decorations = state.field(tableField, false)?.decorations;
  if (!decorations) return null;
  let found: { from: number; to: number } | null = null;
  decorations.between(start, start, (from, to) => {
    if (from !== start) return;
    found = { from, to };
    return false;
  });
  return found;
}

/**
 * The cell's range in the document now: the table found again from the widget's place.
 * The field keeps every table block current, and a block has no blank line, so row r
 * is the block's line r + 2 and only that line is split into cells.
 */
function currentRange(view: EditorView, dom: HTMLElement, row: number, col: number): { from: number; to: number } | null {
  const start = widgetStart(view, dom);
  if (start === null) return null;
  const block = blockAt(view.state, start);
  if (!block) return null;
  const doc = view.state.doc;
  const first = doc.lineAt(block.from).number;
  const number = row < 0 ? first : first + 2 + row;
  if (number > doc.lineAt(block.to).number) return null;
  const line = doc.line(number);
  const cell = splitRow(line.text, line.from)[col];
  return cell ? { from: cell.from, to: cell.to } : null;
}

/** Blanks around a cell's text are no part of it in the table line. */
const trimCell = (md: string) => md.replace(/^[ \t]+|[ \t]+$/g, '');

function writeBack(view: EditorView, dom: HTMLElement, cell: HTMLElement): void {
  const { row, col } = placeOf(cell);
  const range = currentRange(view, dom, row, col);
  if (!range) return;
  const doc = view.state.doc;
  // Written trimmed: the table line holds the cell without its outer blanks, and a
  // blank typed at either end would otherwise be written again on every keystroke.
  let md = trimCell(cellMarkdown(readCellText(cell)));
  keepWritten(dom, cell, row, col, md);
  // A backslash right before the closing pipe would escape it.
  if (md.endsWith('\\') && doc.sliceString(range.to, range.to + 1) === '|') md += ' ';
  const old = doc.sliceString(range.from, range.to);
  if (md === old) return;
  let p = 0;
  while (p < old.length && p < md.length && old[p] === md[p]) p++;
  let s = 0;
  while (s < old.length - p && s < md.length - p && old[old.length - 1 - s] === md[md.length - 1 - s]) s++;
  view.dispatch({
    changes: { from: range.from + p, to: range.to - s, insert: md.slice(p, md.length - s) },
    annotations: cellEdit.of(true),
    userEvent: 'input.type',
  });
}

/**
 * Records the Markdown a cell writes back as what its table and its row hold for it: a
 * cell edit keeps the table's drawing, and the row drawn again from an older record
 * (the kept rows of a long table moving as the view scrolls) would show the older text
 * in the cell being typed into, and the next key would write that back.
 */
function keepWritten(dom: HTMLElement, cell: HTMLElement, row: number, col: number, md: string): void {
  const drawn = drawnTables.get(dom);
  if (!drawn) return;
  const cells = row >= 0 ? drawn.model[row] : undefined;
  if (cells && col < cells.length) cells[col] = md;
  const drawnRow = row < 0 ? drawn.header : drawn.rows[row];
  if (drawnRow?.cellEls[col] === cell) drawnRow.cells[col] = md;
}

/**
 * The cell typed into whose text is not yet written back, by table: the write follows
 * the paint that shows the typed character, so that a key's frame holds the engine's own
 * edit and not the editor's update. It goes as the editor's changes do (any press other
 * than plain typing, the focus leaving the page, or a moment without frames, write it
 * first), and also before the table's own keys, buttons and undo, and when the cell
 * loses the focus.
 */
const typedCells = new WeakMap<HTMLElement, { cell: HTMLElement | null; delivery: ChangeDelivery }>();

/** Writes back the cell of `dom` typed into and not yet written. */
function flushTyped(dom: HTMLElement): void {
  typedCells.get(dom)?.delivery.flush();
}

/** Writes the typed cell back after the next paint. */
function writeBackAfterPaint(view: EditorView, dom: HTMLElement, cell: HTMLElement): void {
  let typed = typedCells.get(dom);
  if (!typed) {
    const entry: { cell: HTMLElement | null; delivery: ChangeDelivery } = {
      cell: null,
      delivery: new ChangeDelivery(() => {
        const c = entry.cell;
        entry.cell = null;
        if (c?.isConnected) writeBack(view, dom, c);
      }),
    };
    typed = entry;
    typedCells.set(dom, typed);
  }
  if (typed.cell !== null && typed.cell !== cell) typed.delivery.flush();
  typed.cell = cell;
  typed.delivery.schedule();
}

/** Whether `cell` holds typed text not yet written back. */
const typedPending = (dom: HTMLElement, cell: HTMLElement) => typedCells.get(dom)?.cell === cell;

/** The part of the editor's DOM observer that a cell's own edit holds off. */
interface ContentObserver {
  active: boolean;
  start(): void;
  stop(): void;
  pendingRecords(): unknown;
}

function contentObserver(view: EditorView): ContentObserver | null {
  const o = (view as unknown as { observer?: Partial<ContentObserver> }).observer;
  return o && typeof o.start === 'function' && typeof o.stop === 'function' && typeof o.pendingRecords === 'function' ? (o as ContentObserver) : null;
}

/**
 * Keeps the engine's edit of a cell from the editor's DOM observer, from the cell's
 * beforeinput until its input event (at the latest the next task). The observer watches
 * all of the editor's content, cells too: it throws a widget's changes away, but each key
 * still cost an editor update with nothing in it and a measuring of the whole view in the
 * key's frame. The editor offers no switch for a widget's own editable content, so its
 * observer is stopped and started as the editor itself does around its own writes;
 * records it took before are kept for its next flush. The cell writes itself back.
 */
function quietEdit(view: EditorView): () => void {
  const observer = contentObserver(view);
  if (!observer?.active) return () => {};
  observer.pendingRecords();
  observer.stop();
  let held = true;
  const resume = () => {
    if (!held) return;
    held = false;
    clearTimeout(timer);
    // A closed editor leaves its observer stopped.
    if (!(view as unknown as { destroyed?: boolean }).destroyed) observer.start();
  };
  const timer = setTimeout(resume, 0);
  return resume;
}

const PAGE_RESET_MS = [0, 80, 180, 320, 520];

function keepCellInView(view: EditorView, cell: HTMLElement): void {
  const scroll = () => {
    if (!cell.isConnected) return;
    const box = cell.getBoundingClientRect();
    const port = view.scrollDOM.getBoundingClientRect();
    if (box.top < port.top + 24) view.scrollDOM.scrollTop -= port.top + 24 - box.top;
    else if (box.bottom > port.bottom - 24) view.scrollDOM.scrollTop += box.bottom - (port.bottom - 24);
  };
  const resetPage = () => {
    // The cell may be gone (the table rewritten, the editor closed) when a later reset runs.
    if (!cell.isConnected) return;
    window.scrollTo?.(0, 0);
    document.documentElement.scrollTop = 0;
    document.body.scrollTop = 0;
  };
  scroll();
  requestAnimationFrame(scroll);
  resetPage();
  for (const ms of PAGE_RESET_MS) setTimeout(resetPage, ms);
}

/**
 * The editable cell `step` places before or after (row, col), header first, then row by
 * row; a long table's row left out of the page is drawn first.
 */
function cellBeside(view: EditorView, dom: HTMLElement, row: number, col: number, step: 1 | -1): HTMLElement | null {
  const drawn = drawnTables.get(dom);
  if (!drawn) return null;
  const cellsOf = (r: number) => (r < 0 ? drawn.header.cells : drawn.model[r]);
  let r = row;
  let c = col + step;
  for (;;) {
    const cells = cellsOf(r);
    if (!cells) return null;
    if (c < 0) {
      r--;
      c = (cellsOf(r)?.length ?? 0) - 1;
      if (r < -1) return null;
      continue;
    }
    if (c >= cells.length) {
      r++;
      c = 0;
      continue;
    }
    if (cells[c] !== null) return cellAt(view, dom, r, c);
    c += step;
  }
}

/** The editable cell at (row, col), its row drawn first when a long table left it out. */
function cellAt(view: EditorView, dom: HTMLElement, row: number, col: number): HTMLElement | null {
  showRow(view, dom, row);
  return dom.querySelector<HTMLElement>(`.${CELL_CLASS}[data-editable][data-row="${row}"][data-col="${col}"]`);
}

/** Whether the caret is on the cell's first (up) or last (down) visual line. */
function onEdgeLine(cell: HTMLElement, up: boolean, offset: number): boolean {
  const sel = cell.ownerDocument.getSelection();
  const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
  const caret = range && typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect() : null;
  if (caret && caret.height > 0) {
    const box = cell.getBoundingClientRect();
    const lh = parseFloat(getComputedStyle(cell).lineHeight) || caret.height;
    return up ? caret.top - box.top < 0.75 * lh : box.bottom - caret.bottom < 0.75 * lh;
  }
  const text = readCellText(cell);
  return up ? !text.slice(0, offset).includes('\n') : !text.slice(offset).includes('\n');
}

/** The keys of a focused cell; true when the key was handled. */
export function cellKey(view: EditorView, dom: HTMLElement, cell: HTMLElement, e: KeyboardEvent): boolean {
  if (e.isComposing) return false;
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (mod && !e.altKey && (key === 'z' || key === 'y')) {
    // The editor's history, not the cell's own.
    if (key === 'y' || e.shiftKey) redo(view);
    else undo(view);
    return true;
  }
  if (e.key === 'Enter' && !mod && !e.altKey) {
    if (e.shiftKey) cellLineBreak(cell);
    else cell.blur();
    return true;
  }
  if (e.key === 'Tab' && !mod && !e.altKey) {
    const { row, col } = placeOf(cell);
    cellBeside(view, dom, row, col, e.shiftKey ? -1 : 1)?.focus();
    return true;
  }
  if (!e.key.startsWith('Arrow') || mod || e.altKey || e.shiftKey) return false;
  const sel = cellSelection(cell);
  if (!sel || sel.from !== sel.to) return false;
  const length = readCellText(cell).length;
  if (e.key === 'ArrowLeft') return sel.from === 0;
  if (e.key === 'ArrowRight') return sel.from === length;
  const up = e.key === 'ArrowUp';
  if (!onEdgeLine(cell, up, sel.from)) return false;
  const row = Number(cell.dataset.row);
  const target = cellAt(view, dom, row + (up ? -1 : 1), Number(cell.dataset.col));
  target?.focus();
  return true;
}

/** The Markdown each drawn cell was drawn from: what it shows when its range is gone. */
const DRAWN = new WeakMap<HTMLElement, string>();

const placeOf = (cell: HTMLElement) => ({ row: Number(cell.dataset.row), col: Number(cell.dataset.col) });

const hostTemplates = new Map<string, HTMLElement>();

/** An empty th or td holding a cell element, set up once and cloned for every cell. */
function hostTemplate(tag: 'th' | 'td', editable: boolean): HTMLElement {
  const key = `${tag}${editable ? '+' : ''}`;
  let host = hostTemplates.get(key);
  if (!host) {
    host = document.createElement(tag);
    const cell = document.createElement('div');
    cell.className = CELL_CLASS;
    if (editable) {
      cell.dataset.editable = '';
      cell.contentEditable = 'plaintext-only';
      if (cell.contentEditable !== 'plaintext-only') cell.contentEditable = 'true';
      cell.spellcheck = false;
      cell.tabIndex = -1;
    }
    host.append(cell);
    hostTemplates.set(key, host);
  }
  return host.cloneNode(true) as HTMLElement;
}

/** A th or td holding one cell: formatted Markdown, or empty and not editable when the line has no such cell. */
function makeHost(tag: 'th' | 'td', markdown: string | null, align: Align, live: boolean, docPath: string | null): HTMLElement {
  const host = hostTemplate(tag, live && markdown !== null);
  if (align) host.style.textAlign = align;
  if (markdown === null) return host;
  const cell = host.firstChild as HTMLElement;
  drawFormatted(cell, markdown, docPath);
  DRAWN.set(cell, markdown);
  return host;
}

/**
 * The cells' events, handled once for the whole table: the cells carry their row and
 * column as data, so a cell kept across a rewrite acts for its new place.
 */
function listenToCells(view: EditorView, dom: HTMLElement, docPath: string | null): void {
  const cellOf = (e: Event): HTMLElement | null => {
    const el = (e.target as Element | null)?.closest?.<HTMLElement>(`.${CELL_CLASS}[data-editable]`) ?? null;
    return el && dom.contains(el) ? el : null;
  };
  const markdownNow = (cell: HTMLElement) => {
    const { row, col } = placeOf(cell);
    const r = currentRange(view, dom, row, col);
    return r ? view.state.doc.sliceString(r.from, r.to) : (DRAWN.get(cell) ?? '');
  };
  let composing: HTMLElement | null = null;
  /** Starts the editor's observer again once the engine has edited the cell. */
  let resumeObserver = () => {};
  dom.addEventListener('focusin', (e) => {
    const cell = cellOf(e);
    if (!cell) return;
    const md = markdownNow(cell);
    const sel = cell.ownerDocument.getSelection();
    let mdOffset = md.length;
    if (sel && sel.rangeCount && sel.focusNode) {
      const shown = offsetOfPoint(cell, sel.focusNode, sel.focusOffset);
      const offsets = OFFSETS.get(cell);
      if (shown !== null && offsets) mdOffset = offsets === 'same' ? Math.min(shown, md.length) : offsets[Math.min(shown, offsets.length - 1)];
    }
    writeCellText(cell, cellShownText(md));
    OFFSETS.delete(cell);
    setCellSelection(cell, markdownToShownOffset(md, mdOffset));
    keepCellInView(view, cell);
  });
  dom.addEventListener('focusout', (e) => {
    const cell = cellOf(e);
    if (!cell) return;
    flushTyped(dom);
    if (composing === cell) composing = null;
    const md = markdownNow(cell);
    drawFormatted(cell, md, docPath);
    DRAWN.set(cell, md);
    // The row's record follows, so that the next drawing compares with what the cell shows.
    const { row, col } = placeOf(cell);
    const drawnRow = row < 0 ? drawnTables.get(dom)?.header : drawnTables.get(dom)?.rows[row];
    if (drawnRow?.cellEls[col] === cell) drawnRow.cells[col] = md;
  });
  dom.addEventListener('compositionstart', (e) => {
    flushTyped(dom);
    composing = cellOf(e);
  });
  dom.addEventListener('compositionend', (e) => {
    const cell = cellOf(e);
    composing = null;
    flushTyped(dom);
    if (cell) writeBack(view, dom, cell);
  });
  dom.addEventListener('input', (e) => {
    resumeObserver();
    const cell = cellOf(e);
    if (!cell || composing === cell || (e as InputEvent).isComposing) return;
    if (raisedByEdit(e)) {
      flushTyped(dom);
      writeBack(view, dom, cell);
    } else writeBackAfterPaint(view, dom, cell);
  });
  dom.addEventListener('beforeinput', (e) => {
    if (!cellOf(e)) return;
    const type = (e as InputEvent).inputType;
    if (type === 'historyUndo' || type === 'historyRedo') {
      flushTyped(dom);
      e.preventDefault();
      if (type === 'historyUndo') undo(view);
      else redo(view);
      return;
    }
    resumeObserver();
    resumeObserver = quietEdit(view);
  });
  dom.addEventListener('keydown', (e) => {
    const cell = cellOf(e);
    if (cell) flushTyped(dom);
    if (cell && cellKey(view, dom, cell, e)) {
      e.preventDefault();
      e.stopPropagation();
    }
  });
}

function button(className: string, label: string, title: string, act: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.textContent = label;
  b.title = title;
  b.tabIndex = -1;
  b.addEventListener('mousedown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.button === 0) act();
  });
  return b;
}

function startColumnDrag(view: EditorView, dom: HTMLElement, wrap: HTMLElement, source: number, e: PointerEvent): void {
  const grip = e.currentTarget as HTMLElement;
  let target = source;
  const mark = () => {
    for (const el of wrap.querySelectorAll('.cm-md-tbl-coldrop')) el.classList.remove('cm-md-tbl-coldrop');
    for (const el of wrap.querySelectorAll(`th[data-col="${target}"], td[data-col="${target}"]`)) el.classList.add('cm-md-tbl-coldrop');
  };
  wrap.classList.add('cm-md-tbl-coldragging');
  grip.setPointerCapture?.(e.pointerId);
  mark();
  const move = (ev: PointerEvent) => {
    const under = document.elementFromPoint(ev.clientX, ev.clientY)?.closest<HTMLElement>('[data-col]');
    if (!under || !wrap.contains(under)) return;
    const col = Number(under.dataset.col);
    if (col !== target) {
      target = col;
      mark();
    }
  };
  const end = (ev: PointerEvent) => {
    grip.removeEventListener('pointermove', move);
    grip.removeEventListener('pointerup', end);
    grip.removeEventListener('pointercancel', end);
    wrap.classList.remove('cm-md-tbl-coldragging');
    for (const el of wrap.querySelectorAll('.cm-md-tbl-coldrop')) el.classList.remove('cm-md-tbl-coldrop');
    if (ev.type !== 'pointerup' || target === source) return;
    flushTyped(dom);
    const start = widgetStart(view, dom);
    if (start !== null) rewriteTable(view, start, moveColumn(source, target));
  };
  grip.addEventListener('pointermove', move);
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

const unwatchers = new WeakMap<HTMLElement, () => void>();

interface DrawnRow {
  tr: HTMLTableRowElement;
  /** The cells' Markdown, null where the line has no such cell. */
  cells: (string | null)[];
  hosts: HTMLElement[];
  /** The cell element inside each host. */
  cellEls: HTMLElement[];
  /** The row's place and the table's alignments when it was drawn (each host's text alignment is its column's). */
  row: number;
  align: string;
  aligns: Align[];
  /** The row's delete button, in its first host. */
  del: HTMLElement | null;
}

/** What a widget's element shows, for drawing it again with only what changed. */
interface Drawn {
  live: boolean;
  docPath: string | null;
  inner: HTMLElement;
  head: HTMLTableRowElement;
  header: DrawnRow;
  body: HTMLTableSectionElement;
  /** Every body row's cells, drawn or not. */
  model: (string | null)[][];
  aligns: Align[];
  alignKey: string;
  /** The drawn rows by place; null where a long table leaves the row out of the page. */
  rows: (DrawnRow | null)[];
  /** Each row's height when last drawn, 0 until then. */
  heights: number[];
  /** The rows a long table keeps in the page, from `first` up to `end`; the rest stand as spacers of their height. */
  first: number;
  end: number;
  /** A row far from the others drawn for the keys (to be focused), until the kept rows move. */
  pinned: number;
  spacers: HTMLTableRowElement[];
}

const drawnTables = new WeakMap<HTMLElement, Drawn>();

/** From this many rows on, the cells far from view are left undrawn by the page (see editor.css). */
const LONG_TABLE_ROWS = 100;
const LONG_CLASS = 'cm-md-table-long';

const rowKey = (cells: (string | null)[]) => cells.map((c) => (c === null ? '\u0001' : c)).join('\u0000');

/**
 * From this many rows on, only the rows near the view are in the page: laying out and
 * styling thousands of rows on every keystroke and rewrite was most of their cost.
 */
export const WINDOW_ROWS = 500;
/** Rows kept in the page beyond the view on either side. */
const WINDOW_MARGIN = 20;
/** A one-line row's height until one is measured, in pixels. */
const ROW_GUESS = 38;
export const SPACER_CLASS = 'cm-md-tbl-spacer';

/** Where `dom`'s start is when a button acts: the table is found again from there. */
function acting(view: EditorView, dom: HTMLElement, action: TableAction): void {
  flushTyped(dom);
  const start = widgetStart(view, dom);
  if (start !== null) rewriteTable(view, start, action);
}

function columnControl(view: EditorView, dom: HTMLElement, wrap: HTMLElement, th: HTMLElement): HTMLElement {
  const ctrl = document.createElement('div');
  ctrl.className = 'cm-md-tbl-colctrl';
  ctrl.title = 'Drag to move column';
  const grip = document.createElement('span');
  grip.className = 'cm-md-tbl-grip';
  grip.textContent = '• • •';
  ctrl.append(grip, button('cm-md-tbl-del', '✕', 'Delete column', () => acting(view, dom, deleteColumn(Number(th.dataset.col)))));
  ctrl.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('.cm-md-tbl-del')) return;
    e.preventDefault();
    e.stopPropagation();
    startColumnDrag(view, dom, wrap, Number(th.dataset.col), e);
  });
  return ctrl;
}

function rowDeleteButton(view: EditorView, dom: HTMLElement, tr: HTMLTableRowElement): HTMLElement {
  // The row's place is read from its cells: a long table's body also holds spacer rows.
  return button('cm-md-tbl-delrow', '✕', 'Delete row', () => {
    const first = tr.querySelector<HTMLElement>(`.${CELL_CLASS}`);
    if (first) acting(view, dom, deleteRow(placeOf(first).row));
  });
}

/**
 * Puts `children` into `parent` in order, moving only what is out of place. What goes is
 * taken out first, so the children after it stay where they are: a moved element is
 * styled and laid out anew with all it holds, and deleting a column or an early row
 * would otherwise move nearly every cell of the table. The child holding the focus is
 * never moved (a moved element loses it): the children before it move instead.
 */
function placeChildren(parent: HTMLElement, children: HTMLElement[]): void {
  let focused: Node | null = parent.ownerDocument.activeElement;
  while (focused && focused.parentNode !== parent) focused = focused.parentNode;
  // A new row or body is empty: nothing to take out.
  if (parent.firstChild) {
    const staying = new Set<Node>(children);
    for (let node: ChildNode | null = parent.firstChild; node; ) {
      const next: ChildNode | null = node.nextSibling;
      if (!staying.has(node)) node.remove();
      node = next;
    }
  }
  let at: ChildNode | null = parent.firstChild;
  for (const child of children) {
    if (child === at) at = at.nextSibling;
    else if (child === focused && child.parentNode === parent) {
      // What stands before it is all still to be placed, after it.
      while (at && at !== child) {
        const next: ChildNode | null = at.nextSibling;
        at.remove();
        at = next;
      }
      at = child.nextSibling;
    } else parent.insertBefore(child, at);
  }
  while (at) {
    const next: ChildNode | null = at.nextSibling;
    at.remove();
    at = next;
  }
}

/**
 * Draws one row into `into` (a row drawn before, or a new one): a cell whose Markdown is
 * unchanged keeps its element, so a rewrite draws only the cells it changed.
 */
function drawRow(
  view: EditorView,
  dom: HTMLElement,
  wrap: HTMLElement,
  into: DrawnRow | null,
  tr: HTMLTableRowElement,
  cells: (string | null)[],
  row: number,
  align: Align[],
  live: boolean,
  docPath: string | null,
  alignKey: string,
  focusedRow: Element | null,
  active: Element | null,
): DrawnRow {
  // A row drawn at the same place with the same cells stays as it is, unless it holds
  // the focused cell, which may show text that an undo took back.
  if (into && into.row === row && into.align === alignKey && tr !== focusedRow && sameCells(into.cells, cells)) return into;
  /** The earlier hosts by their Markdown, as indices into the earlier row. */
  const spare = new Map<string | null, number[]>();
  if (into) {
    into.cells.forEach((md, i) => {
      const list = spare.get(md);
      if (list) list.push(i);
      else spare.set(md, [i]);
    });
  }
  // The focused cell stays in its place when its Markdown there changed (an undo took
  // typed text back): it is written to below, keeping the focus and the caret.
  const focusedAt = into && active ? into.cellEls.indexOf(active as HTMLElement) : -1;
  const tag = row < 0 ? 'th' : 'td';
  const hosts: HTMLElement[] = [];
  const cellEls: HTMLElement[] = [];
  cells.forEach((md, col) => {
    const now = align[col] ?? '';
    let at = spare.get(md)?.shift();
    if (at === undefined && col === focusedAt && into) {
      const list = spare.get(into.cells[col]);
      const i = list ? list.indexOf(col) : -1;
      if (i >= 0) {
        list!.splice(i, 1);
        at = col;
      }
    }
    let host: HTMLElement;
    let cell: HTMLElement;
    if (into && at !== undefined) {
      // A kept cell is written to only where its place or alignment changed, so the
      // rest of a large table keeps its style and layout. What it was drawn with is
      // known from the earlier row, so nothing is read back from the page.
      host = into.hosts[at];
      cell = into.cellEls[at];
      if ((into.aligns[at] ?? '') !== now) host.style.textAlign = now;
      if (at !== col) {
        host.dataset.col = String(col);
        cell.dataset.col = String(col);
      }
      if (into.row !== row) cell.dataset.row = String(row);
      // A focused cell shows what was typed into it, which an undo may have taken back;
      // what was typed and is still to be written back stays.
      // A cell whose text writes back as this Markdown keeps it as it is, with its
      // outer blanks (the table line holds the cell without them) and its caret.
      if (md !== null && cell === active && !typedPending(dom, cell)) {
        const shown = cellShownText(md);
        const text = readCellText(cell);
        if (text !== shown && trimCell(cellMarkdown(text)) !== md) {
          const caret = cellSelection(cell)?.to ?? shown.length;
          writeCellText(cell, shown);
          setCellSelection(cell, Math.min(caret, shown.length));
        }
      }
    } else {
      host = makeHost(tag, md, now, live, docPath);
      cell = host.firstElementChild as HTMLElement;
      host.dataset.col = String(col);
      cell.dataset.row = String(row);
      cell.dataset.col = String(col);
      if (live && row < 0) host.prepend(columnControl(view, dom, wrap, host));
    }
    hosts.push(host);
    cellEls.push(cell);
  });
  placeChildren(tr, hosts);
  let del = into?.del ?? null;
  if (live && row >= 0 && hosts.length > 0) {
    del ??= rowDeleteButton(view, dom, tr);
    if (del.parentElement !== hosts[0]) hosts[0].prepend(del);
  }
  return { tr, cells, hosts, cellEls, row, align: alignKey, aligns: align, del };
}

function sameCells(a: (string | null)[], b: (string | null)[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Pairs the rows drawn before with the new ones: by place when the count is kept, else
 * the unchanged rows at either end by place, and in between each new row takes the
 * next unused earlier row with the same cells, in order. Adding or deleting a row
 * then compares rows instead of building a key for each of thousands.
 */
function pairRows(old: (string | null)[][], rows: (string | null)[][]): (number | null)[] {
  if (old.length === rows.length) return rows.map((_, i) => i);
  const most = Math.min(old.length, rows.length);
  let head = 0;
  while (head < most && sameCells(old[head], rows[head])) head++;
  let tail = 0;
  while (tail < most - head && sameCells(old[old.length - 1 - tail], rows[rows.length - 1 - tail])) tail++;
  const out: (number | null)[] = rows.map((_, i) => (i < head ? i : i >= rows.length - tail ? i - rows.length + old.length : null));
  const byKey = new Map<string, number[]>();
  for (let i = head; i < old.length - tail; i++) {
    const key = rowKey(old[i]);
    const list = byKey.get(key);
    if (list) list.push(i);
    else byKey.set(key, [i]);
  }
  let last = head - 1;
  for (let r = head; r < rows.length - tail; r++) {
    const list = byKey.get(rowKey(rows[r]));
    while (list?.length && list[0] <= last) list.shift();
    const i = list?.shift();
    if (i === undefined) continue;
    last = i;
    out[r] = i;
  }
  return out;
}

/** A user-timing entry for each drawing of a table: what building its elements cost the page. */
export const TABLE_DRAW_MEASURE = 'penrik-table-draw';

function drawTable(view: EditorView, dom: HTMLElement, widget: TableWidget): void {
  const start = performance.now();
  drawTableElements(view, dom, widget);
  performance.measure?.(TABLE_DRAW_MEASURE, { start, end: performance.now() });
}

function drawTableElements(view: EditorView, dom: HTMLElement, widget: TableWidget): void {
  unwatchers.get(dom)?.();
  const key = `table:${widget.text}`;
  unwatchers.set(
    dom,
    watchHeight(dom, key, () => {
      const height = widgetHeightCache.get(key);
      if (height !== undefined) measuredHeights.set(widget, height);
      view.requestMeasure();
      // A long table shown again (its pane was hidden) draws the rows now in view.
      following.get(dom)?.measure();
    }),
  );
  const live = !widget.readOnly;
  const table = widget.positions();
  let drawn = drawnTables.get(dom);
  if (!table) {
    drawnTables.delete(dom);
    const inner = document.createElement('div');
    inner.className = 'cm-md-table-inner';
    inner.textContent = widget.text;
    const wrap = document.createElement('div');
    wrap.className = 'cm-md-table-wrap';
    wrap.append(inner);
    dom.replaceChildren(wrap);
    return;
  }
  if (!drawn || drawn.live !== live) {
    const wrap = document.createElement('div');
    wrap.className = 'cm-md-table-wrap';
    const inner = document.createElement('div');
    inner.className = 'cm-md-table-inner';
    wrap.append(inner);
    const el = document.createElement('table');
    const head = el.createTHead().insertRow();
    const body = el.createTBody();
    inner.append(el);
    if (live) {
      inner.append(
        button('cm-md-tbl-addcol', '+', 'Add column to the right', () => acting(view, dom, addColumn)),
        button('cm-md-tbl-addrow', '+', 'Add row below', () => acting(view, dom, addRow)),
        button('cm-md-tbl-deltable', '🗑', 'Delete table', () => acting(view, dom, deleteTable)),
      );
    }
    dom.replaceChildren(wrap);
    drawn = {
      live,
      docPath: widget.docPath,
      inner,
      head,
      header: { tr: head, cells: [], hosts: [], cellEls: [], row: -1, align: '', aligns: [], del: null },
      body,
      model: [],
      aligns: [],
      alignKey: '',
      rows: [],
      heights: [],
      first: 0,
      end: -1,
      pinned: -1,
      spacers: [],
    };
    drawnTables.set(dom, drawn);
  }
  const wrap = drawn.inner.parentElement!;
  const width = table.header.length;
  const alignKey = table.align.join(',');
  const active = dom.ownerDocument.activeElement;
  const focusedRow = active && active !== dom.ownerDocument.body && dom.contains(active) ? active.closest('tr') : null;
  drawn.header = drawRow(view, dom, wrap, drawn.header, drawn.head, table.header.map((c) => c.text), -1, table.align, live, widget.docPath, alignKey, focusedRow, active);
  const rows = table.rows.map((cells) => Array.from({ length: width }, (_, col) => cells[col]?.text ?? null));
  const paired = pairRows(drawn.model, rows);
  const before = drawn.rows;
  const heights = drawn.heights;
  drawn.rows = paired.map((i) => (i === null ? null : before[i]));
  drawn.heights = paired.map((i) => (i === null ? 0 : heights[i]));
  drawn.model = rows;
  drawn.aligns = table.align;
  drawn.alignKey = alignKey;
  if (drawn.end < 0) {
    // Where the view is comes with the first measuring; until then a screenful of the
    // window's height (the editor's own would make the page lay itself out here).
    drawn.end = Math.ceil((window.innerHeight || 0) / ROW_GUESS) + 2 * WINDOW_MARGIN;
  }
  placeBody(view, dom, drawn, focusedRow, active);
  // Set only when it changes: a class change restyles the whole table.
  const long = rows.length >= LONG_TABLE_ROWS;
  if (drawn.body.classList.contains(LONG_CLASS) !== long) drawn.body.classList.toggle(LONG_CLASS, long);
  if (rows.length >= WINDOW_ROWS) followView(view, dom);
  if (long) prepareColumnEdits(view, dom);
}

const preparing = new WeakMap<HTMLElement, () => void>();

/**
 * When the page is idle, hands a long table's cells to the parser's store, so that the
 * first column edit (delete, move, add) does not read the whole table within the press.
 * No deadline: forced in while the user types, it would hold up a key; a page that is
 * never idle leaves the reading to the column edit, as before.
 */
function prepareColumnEdits(view: EditorView, dom: HTMLElement): void {
  if (preparing.has(dom)) return;
  const run = () => {
    preparing.delete(dom);
    const at = dom.isConnected ? widgetStart(view, dom) : null;
    if (at !== null) storeTableCells(syntaxTree(view.state), at);
  };
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(run);
    preparing.set(dom, () => cancelIdleCallback(id));
  } else {
    const id = setTimeout(run, 500);
    preparing.set(dom, () => clearTimeout(id));
  }
}

/** Whether a long table keeps only some of its rows in the page. */
const windowed = (drawn: Drawn) => drawn.model.length >= WINDOW_ROWS;

/**
 * The height a row never drawn is counted at: the mean of the drawn rows', or a guess
 * until a row is measured. The mean keeps the table's height close to what it will be
 * once drawn, so that a view taken to the table's end stays there.
 */
function undrawnRowHeight(heights: readonly number[]): number {
  let sum = 0;
  let n = 0;
  for (const h of heights) {
    if (h > 0) {
      sum += h;
      n++;
    }
  }
  return n > 0 ? sum / n : ROW_GUESS;
}

/**
 * Puts the body's rows into the page: all of them, or for a long table the rows from
 * `first` to `end` and the focused row, with a spacer row standing for each run of rows
 * left out, as high as those rows were when last drawn (the drawn rows' mean where never drawn).
 */
function placeBody(view: EditorView, dom: HTMLElement, drawn: Drawn, focusedRow: Element | null, active: Element | null): void {
  const wrap = drawn.inner.parentElement!;
  const all = !windowed(drawn);
  const guess = all ? 0 : undrawnRowHeight(drawn.heights);
  const width = drawn.header.cells.length;
  const children: HTMLElement[] = [];
  let spacers = 0;
  let gap = 0;
  let gapRows = 0;
  const closeGap = () => {
    if (gapRows === 0) return;
    let tr = drawn.spacers[spacers];
    if (!tr) {
      tr = document.createElement('tr');
      tr.className = SPACER_CLASS;
      tr.append(document.createElement('td'));
      drawn.spacers.push(tr);
    }
    spacers++;
    const td = tr.firstChild as HTMLTableCellElement;
    if (td.colSpan !== Math.max(1, width)) td.colSpan = Math.max(1, width);
    const px = `${gap}px`;
    if (td.style.height !== px) td.style.height = px;
    if (tr.dataset.rows !== String(gapRows)) tr.dataset.rows = String(gapRows);
    children.push(tr);
    gap = 0;
    gapRows = 0;
  };
  drawn.model.forEach((cells, row) => {
    const into = drawn.rows[row];
    if (all || (row >= drawn.first && row < drawn.end) || row === drawn.pinned || (into !== null && into.tr === focusedRow)) {
      closeGap();
      const tr = into?.tr ?? document.createElement('tr');
      const next = drawRow(view, dom, wrap, into, tr, cells, row, drawn.aligns, drawn.live, drawn.docPath, drawn.alignKey, focusedRow, active);
      drawn.rows[row] = next;
      children.push(next.tr);
    } else {
      drawn.rows[row] = null;
      gap += drawn.heights[row] || guess;
      gapRows++;
    }
  });
  closeGap();
  drawn.spacers.length = spacers;
  placeChildren(drawn.body, children);
}

/** Draws a long table's row that is left out of the page, with the rows near it. */
function showRow(view: EditorView, dom: HTMLElement, row: number): void {
  const drawn = drawnTables.get(dom);
  if (!drawn || row < 0 || row >= drawn.model.length || drawn.rows[row]) return;
  if (row >= drawn.first - WINDOW_MARGIN && row < drawn.end + WINDOW_MARGIN) {
    drawn.first = Math.min(drawn.first, row);
    drawn.end = Math.max(drawn.end, row + 1);
  } else drawn.pinned = row;
  const active = dom.ownerDocument.activeElement;
  placeBody(view, dom, drawn, active && dom.contains(active) ? active.closest('tr') : null, active);
}

/**
 * The rows to keep in the page for a view over `top`..`bottom` (pixels from the body's
 * top), given each row's height (0 where not known: `guess`), and the rows kept now: the
 * same rows while the view stays among them, else the rows in view and a margin.
 */
export function rowWindow(heights: readonly number[], guess: number, top: number, bottom: number, first: number, end: number, margin: number): [number, number] {
  let y = 0;
  let from = heights.length;
  let to = heights.length;
  for (let r = 0; r < heights.length; r++) {
    const h = heights[r] || guess;
    if (from === heights.length && y + h > top) from = r;
    if (y >= bottom) {
      to = r;
      break;
    }
    y += h;
  }
  from = Math.min(from, to);
  const tooWide = end - first > to - from + 4 * margin;
  if (from >= first && to <= end && !tooWide) return [first, end];
  return [Math.max(0, from - margin), Math.min(heights.length, to + margin)];
}

/**
 * The cell holding `pos` (counted from the table's start): its row (-1 for the header,
 * whose delimiter line counts with it) and column (the last where `pos` is past the cells).
 */
function cellOfPlace(table: TablePositions, pos: number): { row: number; col: number } {
  let row = -1;
  for (let r = 0; r < table.rows.length; r++) {
    const start = table.rows[r][0]?.from;
    if (start === undefined) continue;
    if (start > pos) break;
    row = r;
  }
  const cells = row < 0 ? table.header : table.rows[row];
  const col = cells.findIndex((c) => pos <= c.to);
  return { row, col: col < 0 ? Math.max(0, cells.length - 1) : col };
}

/**
 * Where a place inside a drawn table is on the screen, at the left edge of the row that
 * holds it (the cell's, where drawn): a row left out of the page is placed within its
 * spacer by the heights its rows were counted at. Null at the table's ends and where the
 * table is not drawn as cells, so the editor places those as it does any block.
 */
function placeInTable(dom: HTMLElement, table: TablePositions, pos: number): { left: number; right: number; top: number; bottom: number } | null {
  const drawn = drawnTables.get(dom);
  if (!drawn || !dom.isConnected) return null;
  const { row, col } = cellOfPlace(table, pos);
  const at = (box: DOMRect, top = box.top, bottom = box.bottom) => ({ left: box.left, right: box.left, top, bottom });
  const kept = row < 0 ? drawn.header : drawn.rows[row];
  if (kept) {
    const host = kept.hosts[col] ?? kept.tr;
    return at(host.getBoundingClientRect());
  }
  // The spacer standing for the run of left-out rows this one is in.
  let spacer = -1;
  let runStart = 0;
  for (let r = 0; r <= row; r++) {
    if (drawn.rows[r] || (r > 0 && !drawn.rows[r - 1])) continue;
    spacer++;
    runStart = r;
  }
  const tr = drawn.spacers[spacer];
  if (!tr?.isConnected) return null;
  const guess = undrawnRowHeight(drawn.heights);
  let top = tr.getBoundingClientRect().top;
  for (let r = runStart; r < row; r++) top += drawn.heights[r] || guess;
  return at(drawn.body.getBoundingClientRect(), top, top + (drawn.heights[row] || guess));
}

const following = new WeakMap<HTMLElement, { stop: () => void; measure: () => void }>();

/** Keeps a long table's kept rows around the view as the view scrolls. */
function followView(view: EditorView, dom: HTMLElement): void {
  let entry = following.get(dom);
  if (!entry) {
    const request: { key: unknown; read: () => WindowMeasure | null; write: (next: WindowMeasure | null) => void } = {
      key: null,
      read: () => readWindow(view, dom),
      write: (next: WindowMeasure | null) => {
        if (next) writeWindow(view, dom, next);
      },
    };
    const measure = () => view.requestMeasure(request);
    const scroller = view.scrollDOM;
    scroller.addEventListener('scroll', measure, { passive: true });
    entry = { stop: () => scroller.removeEventListener('scroll', measure), measure };
    request.key = entry;
    following.set(dom, entry);
  }
  entry.measure();
}

interface WindowMeasure {
  /** The drawn rows' heights by place. */
  measured: Map<number, number>;
  first: number;
  end: number;
  /** How much the rows above the view that were drawn for the first time grew beyond their guessed height. */
  shift: number;
  /** Whether the view was at the end of the note. */
  atEnd: boolean;
}

function readWindow(view: EditorView, dom: HTMLElement): WindowMeasure | null {
  const drawn = drawnTables.get(dom);
  if (!drawn || !windowed(drawn) || !dom.isConnected) return null;
  const body = drawn.body.getBoundingClientRect();
  if (body.height === 0) return null;
  const port = view.scrollDOM.getBoundingClientRect();
  const guess = undrawnRowHeight(drawn.heights);
  const measured = new Map<number, number>();
  const heights = drawn.heights.slice();
  let shift = 0;
  drawn.rows.forEach((row, r) => {
    if (!row) return;
    const box = row.tr.getBoundingClientRect();
    if (box.height <= 0) return;
    measured.set(r, box.height);
    if (drawn.heights[r] === 0 && box.bottom <= port.top) shift += box.height - guess;
    heights[r] = box.height;
  });
  const [first, end] = rowWindow(heights, undrawnRowHeight(heights), port.top - body.top, port.bottom - body.top, drawn.first, drawn.end, WINDOW_MARGIN);
  const scroller = view.scrollDOM;
  const atEnd = scroller.scrollTop > 0 && scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
  return { measured, first, end, shift, atEnd };
}

function writeWindow(view: EditorView, dom: HTMLElement, next: WindowMeasure): void {
  const drawn = drawnTables.get(dom);
  if (!drawn) return;
  for (const [r, h] of next.measured) if (r < drawn.heights.length) drawn.heights[r] = h;
  // Rows drawn above the view for the first time keep what is in view where it was.
  const scroller = view.scrollDOM;
  if (Math.abs(next.shift) >= 1) scroller.scrollTop += next.shift;
  if (next.first !== drawn.first || next.end !== drawn.end) {
    drawn.first = next.first;
    drawn.end = Math.min(next.end, drawn.model.length);
    drawn.pinned = -1;
    const active = dom.ownerDocument.activeElement;
    placeBody(view, dom, drawn, active && dom.contains(active) ? active.closest('tr') : null, active);
    // The rows just drawn are measured in turn.
    following.get(dom)?.measure();
  }
  // A view taken to the end stays at the end as the rows drawn there come out taller
  // or shorter than they were counted.
  if (next.atEnd && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) scroller.scrollTop = scroller.scrollHeight;
}

const parsedTables = new WeakMap<TableWidget, { text: string; table: TablePositions | null }>();

/** The last height each widget's table was drawn at: a cell edit changes the text, not the height. */
const measuredHeights = new WeakMap<TableWidget, number>();

export class TableWidget extends WidgetType {
  /** The text, or where to read it from when a cell edit changed it: read only when asked. */
  private source: string | { doc: Text; from: number; to: number };

  constructor(
    text: string,
    readonly docPath: string | null,
    readonly readOnly: boolean,
  ) {
    super();
    this.source = text;
  }

  /** The table's Markdown as it is in the document now. */
  get text(): string {
    if (typeof this.source !== 'string') this.source = this.source.doc.sliceString(this.source.from, this.source.to);
    return this.source;
  }

  /** Told where its text is after a cell edit, so the drawing is kept; the text is read when needed. */
  retext(doc: Text, from: number, to: number): void {
    this.source = { doc, from, to };
  }

  /** The table's cells, parsed once for each text; positions count from the table's start. */
  positions(): TablePositions | null {
    let parsed = parsedTables.get(this);
    const text = this.text;
    if (parsed?.text !== text) {
      parsed = { text, table: parseTablePositions(text, 0) };
      parsedTables.set(this, parsed);
    }
    return parsed.table;
  }

  // By text and mode, not place: typing above a table keeps its drawing.
  eq(other: TableWidget): boolean {
    return other === this || (other.readOnly === this.readOnly && other.text === this.text);
  }

  /**
   * The height last drawn for this text, else the height this widget was last drawn at
   * (a cell edit seldom changes it), else an estimate from the line count. A wrong
   * estimate makes the editor measure and place the view again after the change.
   */
  get estimatedHeight(): number {
    return measuredHeights.get(this) ?? widgetHeightCache.get(`table:${this.text}`) ?? 12 + 38 * Math.max(1, lineCount(this.text) - 1);
  }

  /** Takes over the height of the widget this one replaces, until it is drawn itself. */
  inheritHeight(from: TableWidget): void {
    const h = measuredHeights.get(from);
    if (h !== undefined && !measuredHeights.has(this)) measuredHeights.set(this, h);
  }

  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement('div');
    dom.className = 'cm-md-tableblock';
    if (!this.readOnly) listenToCells(view, dom, this.docPath);
    drawTable(view, dom, this);
    return dom;
  }

  // Drawn again in place (after an undo or a rewrite): only changed cells are drawn anew,
  // and a focused cell that had to be replaced gives the focus to its successor.
  updateDOM(dom: HTMLElement, view: EditorView, from?: WidgetType): boolean {
    if (from instanceof TableWidget && (from.readOnly !== this.readOnly || from.docPath !== this.docPath)) return false;
    // The focused element is asked for, not searched for among thousands of cells.
    const active = dom.ownerDocument.activeElement;
    const focused = active instanceof HTMLElement && active.classList.contains(CELL_CLASS) && dom.contains(active) ? active : null;
    const where = focused ? placeOf(focused) : null;
    drawTable(view, dom, this);
    if (where && !focused?.isConnected) cellAt(view, dom, where.row, where.col)?.focus();
    return true;
  }

  /**
   * A place inside the table is where its row is, not the widget's edge: the view scrolled
   * to a find's match, or to the selection, shows the row that holds it.
   */
  coordsAt(dom: HTMLElement, pos: number): { left: number; right: number; top: number; bottom: number } | null {
    const table = pos > 0 && pos < this.text.length ? this.positions() : null;
    return table ? placeInTable(dom, table, pos) : null;
  }

  destroy(dom: HTMLElement): void {
    unwatchers.get(dom)?.();
    unwatchers.delete(dom);
    following.get(dom)?.stop();
    following.delete(dom);
    preparing.get(dom)?.();
    preparing.delete(dom);
  }

  ignoreEvent(): boolean {
    return true;
  }
}

function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

interface FieldValue {
  /** One block widget for each table; mapped through changes, the widgets hold their text. */
  decorations: DecorationSet;
  scannedTo: number;
  readOnly: boolean;
}

const tableDecoration = (widget: TableWidget, from: number, to: number) => Decoration.replace({ widget, block: true }).range(from, to);

function decorate(state: EditorState, blocks: readonly Block[]): DecorationSet {
  const docPath = state.facet(pictureDocPath);
  return Decoration.set(blocks.map((b) => tableDecoration(new TableWidget(b.text, docPath, state.readOnly), b.from, b.to)));
}

/** The blocks a decoration set stands for, in order. */
function blocksOf(decorations: DecorationSet, from = 0, to = Number.MAX_SAFE_INTEGER): Block[] {
  const out: Block[] = [];
  decorations.between(from, to, (a, z, deco) => {
    out.push({ from: a, to: z, text: (deco.spec.widget as TableWidget).text });
  });
  return out;
}

function initial(state: EditorState): FieldValue {
  const tree = syntaxTree(state);
  const blocks = tree.length > 0 ? scan(tree, state, 0, tree.length).found : [];
  return { decorations: decorate(state, blocks), scannedTo: tree.length, readOnly: state.readOnly };
}

/** The lines around a change that may belong to a table: the changed lines and the lines holding "|" next to them. */
function tableRegion(state: EditorState, from: number, to: number): [number, number] {
  const doc = state.doc;
  let first = doc.lineAt(from);
  let last = doc.lineAt(to);
  while (first.number > 1 && isTableLine(doc.line(first.number - 1).text)) first = doc.line(first.number - 1);
  // The line above may be a header that this change turned into a table.
  if (first.number > 1) first = doc.line(first.number - 1);
  while (last.number < doc.lines && isTableLine(doc.line(last.number + 1).text)) last = doc.line(last.number + 1);
  return [first.from, last.to];
}

function update(value: FieldValue, tr: Transaction): FieldValue {
  const { state } = tr;
  const tree = syntaxTree(state);
  const treeChanged = tree !== syntaxTree(tr.startState);
  if (!tr.docChanged && !treeChanged && state.readOnly === value.readOnly) return value;

  if (tr.docChanged && tr.annotation(cellEdit)) {
    // A cell wrote itself back: the widgets stay where they are mapped to, and the tables it changed are told their new text.
    const decorations = value.decorations.map(tr.changes);
    tr.changes.iterChangedRanges((_a, _b, fromB, toB) => {
      decorations.between(fromB, toB, (from, to, deco) => {
        (deco.spec.widget as TableWidget).retext(state.doc, from, to);
      });
    });
    return { decorations, scannedTo: tr.changes.mapPos(value.scannedTo, -1), readOnly: value.readOnly };
  }

  let decorations = value.decorations;
  let scannedTo = value.scannedTo;
  const regions: [number, number][] = [];
  /** The widgets taken out around the changes, handed back when their table is found unchanged. */
  const kept: Range<Decoration>[] = [];
  if (tr.docChanged) {
    decorations = decorations.map(tr.changes);
    const changed: [number, number][] = [];
    tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
      changed.push([fromB, toB]);
      regions.push(tableRegion(state, fromB, toB));
    });
    // A table a change landed in or next to is found again.
    for (const [a, z] of changed) decorations = takeTouching(decorations, a - 1, z + 1, kept);
    scannedTo = tr.changes.mapPos(scannedTo, -1);
  }
  const docPath = state.facet(pictureDocPath);
  const rescanned = rescanRangeSet(
    decorations,
    regions,
    scannedTo,
    tree.length,
    (from, to) => scan(tree, state, from, to),
    (found, removed) =>
      found.map((b) => {
        // A table found again as it was keeps its widget, so nothing is drawn anew.
        const same = [...removed, ...kept].find((r) => r.from === b.from && r.to === b.to && (r.value.spec.widget as TableWidget).text === b.text);
        if (same) return same;
        const widget = new TableWidget(b.text, docPath, state.readOnly);
        // A table rewritten in place starts from the height it had.
        const before = [...removed, ...kept].find((r) => r.from === b.from);
        if (before) widget.inheritHeight(before.value.spec.widget as TableWidget);
        return tableDecoration(widget, b.from, b.to);
      }),
  );
  // Another mode draws every table again, with or without its controls.
  const result = state.readOnly === value.readOnly ? rescanned.set : decorate(state, blocksOf(rescanned.set));
  return { decorations: result, scannedTo: rescanned.scannedTo, readOnly: state.readOnly };
}

export const tableField = StateField.define<FieldValue>({
  create: initial,
  update,
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

/** The table blocks the field knows, in order. */
export function tableBlocksOf(state: EditorState): readonly Block[] {
  return blocksOf(state.field(tableField).decorations);
}

/**
 * Gives the focus to the cell at `from`..`to` (document places in the table at `start`),
 * with that text selected, once the editor has taken the focus there.
 */
function focusCellAt(view: EditorView, start: number, widget: TableWidget, from: number, to: number): void {
  if (!view.hasFocus) return;
  const table = widget.positions();
  const dom = [...view.contentDOM.querySelectorAll<HTMLElement>('.cm-md-tableblock')].find((el) => widgetStart(view, el) === start);
  if (!table || !dom) return;
  const { row, col } = cellOfPlace(table, from - start);
  const place = row < 0 ? table.header[col] : table.rows[row]?.[col];
  const cell = place ? cellAt(view, dom, row, col) : null;
  if (!place || !cell) return;
  cell.focus();
  const offset = (pos: number) => markdownToShownOffset(place.text, Math.max(0, Math.min(pos - start - place.from, place.text.length)));
  setCellSelection(cell, offset(from), offset(Math.max(from, to)));
}

/**
 * The editor given the focus with its caret inside a table (a find closed on a match in a
 * cell) hands it to the cell there, the match selected: a table is edited in its cells,
 * and keys typed into the editor with its caret in a table would land after the table.
 */
const caretIntoCell = EditorView.updateListener.of((u) => {
  if (!u.focusChanged || !u.view.hasFocus || u.state.readOnly) return;
  const { from, to } = u.state.selection.main;
  let found = null as { start: number; widget: TableWidget } | null;
  u.state.field(tableField).decorations.between(from, from, (blockFrom, blockTo, deco) => {
    if (from <= blockFrom || from >= blockTo) return;
    found = { start: blockFrom, widget: deco.spec.widget as TableWidget };
    return false;
  });
  if (!found) return;
  const { start, widget } = found;
  const view = u.view;
  // After the update: the cell's focus changes the selection the editor reads.
  queueMicrotask(() => focusCellAt(view, start, widget, from, to));
});

export const liveTables: Extension = [tableField, caretIntoCell];
