// Pipe tables drawn as HTML tables in Live and Reading mode. In Live mode the cells
// are edited in place: a focused cell shows its Markdown, typing writes it straight
// back into the table line (a transaction marked as a cell edit, which only maps the
// table widgets), and the buttons and the column drag rewrite the whole table.
// Block widgets cannot come from a view plugin, so the tables are a state field that
// rescans only the lines a transaction changed.
import { undo, redo } from '@codemirror/commands';
import { syntaxTree } from '@codemirror/language';
import { Annotation, type EditorState, type Extension, StateField, type Transaction } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';
import type { Tree } from '@lezer/common';
import { isUrlSource, resolveImageFsPath, resolveImageUrl, trackImage } from '../pictures/references';
import { inlineTokens } from './inlineTokens';
import { pictureDocPath } from './livePictures';
import { rescanRegions } from './blockRescan';
import { addColumn, addRow, deleteColumn, deleteRow, deleteTable, moveColumn, rewriteTable, tableExtent } from './rewriteTable';
import {
  CELL_CLASS,
  cellLineBreak,
  cellSelection,
  offsetOfPoint,
  readCellText,
  setCellSelection,
  writeCellText,
} from './tableCells';
import { type Align, cellMarkdown, cellShownText, isTableLine, markdownToShownOffset, parseTablePositions, parseTableText } from './tableText';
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
  return parseTableText(text) ? { from, to, text } : null;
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

const OFFSETS = new WeakMap<HTMLElement, number[]>();
const BR_TAG = /<br\s*\/?>/gi;

/** Draws a cell's Markdown with inline formatting, never as HTML; remembers where each shown character sits in the Markdown. */
function drawFormatted(cell: HTMLElement, markdown: string, docPath: string | null): void {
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

/** The cell's range in the document now: the table found again from the widget's place. */
function currentRange(view: EditorView, dom: HTMLElement, row: number, col: number): { from: number; to: number } | null {
  const start = widgetStart(view, dom);
  if (start === null) return null;
  const { from, to } = tableExtent(view.state.doc, start);
  const table = parseTablePositions(view.state.doc.sliceString(from, to), from);
  const cell = row < 0 ? table?.header[col] : table?.rows[row]?.[col];
  return cell ? { from: cell.from, to: cell.to } : null;
}

function writeBack(view: EditorView, dom: HTMLElement, cell: HTMLElement, row: number, col: number): void {
  const range = currentRange(view, dom, row, col);
  if (!range) return;
  const doc = view.state.doc;
  let md = cellMarkdown(readCellText(cell));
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

/** The editable cells of a table in order: header first, then row by row. */
function cellList(dom: HTMLElement): HTMLElement[] {
  return [...dom.querySelectorAll<HTMLElement>(`.${CELL_CLASS}[data-editable]`)];
}

function cellAt(dom: HTMLElement, row: number, col: number): HTMLElement | null {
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
    const list = cellList(dom);
    const next = list[list.indexOf(cell) + (e.shiftKey ? -1 : 1)];
    next?.focus();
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
  const target = cellAt(dom, row + (up ? -1 : 1), Number(cell.dataset.col));
  target?.focus();
  return true;
}

interface CellPlace {
  row: number;
  col: number;
  markdown: string;
}

function makeCell(view: EditorView, dom: HTMLElement, host: HTMLElement, place: CellPlace | null, col: number, row: number, align: Align, live: boolean, docPath: string | null): void {
  if (align) host.style.textAlign = align;
  const cell = document.createElement('div');
  cell.className = CELL_CLASS;
  cell.dataset.row = String(row);
  cell.dataset.col = String(col);
  host.append(cell);
  if (!place) return;
  drawFormatted(cell, place.markdown, docPath);
  if (!live) return;
  cell.dataset.editable = '';
  cell.contentEditable = 'plaintext-only';
  if (cell.contentEditable !== 'plaintext-only') cell.contentEditable = 'true';
  cell.spellcheck = false;
  cell.tabIndex = -1;
  const markdownNow = () => {
    const r = currentRange(view, dom, row, col);
    return r ? view.state.doc.sliceString(r.from, r.to) : place.markdown;
  };
  let composing = false;
  cell.addEventListener('focus', () => {
    const md = markdownNow();
    const sel = cell.ownerDocument.getSelection();
    let mdOffset = md.length;
    if (sel && sel.rangeCount && sel.focusNode) {
      const shown = offsetOfPoint(cell, sel.focusNode, sel.focusOffset);
      const offsets = OFFSETS.get(cell);
      if (shown !== null && offsets) mdOffset = offsets[Math.min(shown, offsets.length - 1)];
    }
    writeCellText(cell, cellShownText(md));
    OFFSETS.delete(cell);
    setCellSelection(cell, markdownToShownOffset(md, mdOffset));
    keepCellInView(view, cell);
  });
  cell.addEventListener('blur', () => {
    composing = false;
    drawFormatted(cell, markdownNow(), docPath);
  });
  cell.addEventListener('compositionstart', () => (composing = true));
  cell.addEventListener('compositionend', () => {
    composing = false;
    writeBack(view, dom, cell, row, col);
  });
  cell.addEventListener('input', (e) => {
    if (composing || (e as InputEvent).isComposing) return;
    writeBack(view, dom, cell, row, col);
  });
  cell.addEventListener('beforeinput', (e) => {
    const type = (e as InputEvent).inputType;
    if (type === 'historyUndo' || type === 'historyRedo') {
      e.preventDefault();
      if (type === 'historyUndo') undo(view);
      else redo(view);
    }
  });
  cell.addEventListener('keydown', (e) => {
    if (cellKey(view, dom, cell, e)) {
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
    const start = widgetStart(view, dom);
    if (start !== null) rewriteTable(view, start, moveColumn(source, target));
  };
  grip.addEventListener('pointermove', move);
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

const unwatchers = new WeakMap<HTMLElement, () => void>();

function drawTable(view: EditorView, dom: HTMLElement, widget: TableWidget): void {
  unwatchers.get(dom)?.();
  const live = !widget.readOnly;
  const wrap = document.createElement('div');
  wrap.className = 'cm-md-table-wrap';
  const inner = document.createElement('div');
  inner.className = 'cm-md-table-inner';
  wrap.append(inner);
  dom.replaceChildren(wrap);
  unwatchers.set(
    dom,
    watchHeight(dom, `table:${widget.text}`, () => view.requestMeasure()),
  );
  const table = parseTablePositions(widget.text, 0);
  if (!table) {
    inner.textContent = widget.text;
    return;
  }
  const act = (action: Parameters<typeof rewriteTable>[2]) => () => {
    const start = widgetStart(view, dom);
    if (start !== null) rewriteTable(view, start, action);
  };
  const el = document.createElement('table');
  const head = el.createTHead().insertRow();
  table.header.forEach((c, col) => {
    const th = document.createElement('th');
    th.dataset.col = String(col);
    head.append(th);
    makeCell(view, dom, th, { row: -1, col, markdown: c.text }, col, -1, table.align[col] ?? '', live, widget.docPath);
    if (!live) return;
    const ctrl = document.createElement('div');
    ctrl.className = 'cm-md-tbl-colctrl';
    ctrl.title = 'Drag to move column';
    const grip = document.createElement('span');
    grip.className = 'cm-md-tbl-grip';
    grip.textContent = '• • •';
    ctrl.append(grip, button('cm-md-tbl-del', '✕', 'Delete column', act(deleteColumn(col))));
    ctrl.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || (e.target as HTMLElement).closest('.cm-md-tbl-del')) return;
      e.preventDefault();
      e.stopPropagation();
      startColumnDrag(view, dom, wrap, col, e);
    });
    th.prepend(ctrl);
  });
  const body = el.createTBody();
  table.rows.forEach((cells, row) => {
    const tr = body.insertRow();
    table.header.forEach((_, col) => {
      const td = document.createElement('td');
      td.dataset.col = String(col);
      tr.append(td);
      const c = cells[col];
      makeCell(view, dom, td, c ? { row, col, markdown: c.text } : null, col, row, table.align[col] ?? '', live, widget.docPath);
      if (live && col === 0) td.prepend(button('cm-md-tbl-delrow', '✕', 'Delete row', act(deleteRow(row))));
    });
  });
  inner.append(el);
  if (live) {
    inner.append(
      button('cm-md-tbl-addcol', '+', 'Add column to the right', act(addColumn)),
      button('cm-md-tbl-addrow', '+', 'Add row below', act(addRow)),
      button('cm-md-tbl-deltable', '🗑', 'Delete table', act(deleteTable)),
    );
  }
}

export class TableWidget extends WidgetType {
  constructor(
    /** Told the new text after each cell edit, so the drawing is kept. */
    public text: string,
    readonly docPath: string | null,
    readonly readOnly: boolean,
  ) {
    super();
  }

  // By text and mode, not place: typing above a table keeps its drawing.
  eq(other: TableWidget): boolean {
    return other.text === this.text && other.readOnly === this.readOnly;
  }

  get estimatedHeight(): number {
    return widgetHeightCache.get(`table:${this.text}`) ?? 12 + 38 * Math.max(1, this.text.split('\n').length - 1);
  }

  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement('div');
    dom.className = 'cm-md-tableblock';
    drawTable(view, dom, this);
    return dom;
  }

  // Drawn again in place (after an undo, say); a focused cell keeps the focus.
  updateDOM(dom: HTMLElement, view: EditorView): boolean {
    const focused = dom.querySelector<HTMLElement>(`.${CELL_CLASS}:focus`);
    const where = focused ? [focused.dataset.row, focused.dataset.col] : null;
    drawTable(view, dom, this);
    if (where) dom.querySelector<HTMLElement>(`.${CELL_CLASS}[data-editable][data-row="${where[0]}"][data-col="${where[1]}"]`)?.focus();
    return true;
  }

  destroy(dom: HTMLElement): void {
    unwatchers.get(dom)?.();
    unwatchers.delete(dom);
  }

  ignoreEvent(): boolean {
    return true;
  }
}

interface FieldValue {
  blocks: Block[];
  scannedTo: number;
  decorations: DecorationSet;
  readOnly: boolean;
}

function decorate(state: EditorState, blocks: Block[]): DecorationSet {
  const docPath = state.facet(pictureDocPath);
  return Decoration.set(
    blocks.map((b) => Decoration.replace({ widget: new TableWidget(b.text, docPath, state.readOnly), block: true }).range(b.from, b.to)),
  );
}

function initial(state: EditorState): FieldValue {
  const tree = syntaxTree(state);
  const blocks = tree.length > 0 ? scan(tree, state, 0, tree.length).found : [];
  return { blocks, scannedTo: tree.length, decorations: decorate(state, blocks), readOnly: state.readOnly };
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

function sameBlocks(a: readonly Block[], b: readonly Block[]): boolean {
  return a.length === b.length && a.every((x, i) => x.from === b[i].from && x.to === b[i].to && x.text === b[i].text);
}

function update(value: FieldValue, tr: Transaction): FieldValue {
  const { state } = tr;
  const tree = syntaxTree(state);
  const treeChanged = tree !== syntaxTree(tr.startState);
  if (!tr.docChanged && !treeChanged && state.readOnly === value.readOnly) return value;

  if (tr.docChanged && tr.annotation(cellEdit)) {
    // A cell wrote itself back: the widgets stay, each told its new text.
    const blocks = value.blocks.map((b) => {
      const from = tr.changes.mapPos(b.from, 1);
      const to = tr.changes.mapPos(b.to, -1);
      return { from, to, text: state.doc.sliceString(from, to) };
    });
    const decorations = value.decorations.map(tr.changes);
    tr.changes.iterChangedRanges((_a, _b, fromB, toB) => {
      decorations.between(fromB, toB, (from, to, deco) => {
        const widget = deco.spec.widget as TableWidget;
        widget.text = state.doc.sliceString(from, to);
      });
    });
    return { blocks, scannedTo: tr.changes.mapPos(value.scannedTo, -1), decorations, readOnly: value.readOnly };
  }

  let blocks = value.blocks;
  // The old blocks as they stand after the change; when the scans give the same, the widgets are only mapped.
  let mapped = value.blocks;
  let scannedTo = value.scannedTo;
  const regions: [number, number][] = [];
  if (tr.docChanged) {
    const changed: [number, number][] = [];
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      changed.push([fromA, toA]);
      regions.push(tableRegion(state, fromB, toB));
    });
    const touched = (b: Block) => changed.some(([a, z]) => a <= b.to + 1 && z >= b.from - 1);
    mapped = value.blocks.map((b) => {
      const from = tr.changes.mapPos(b.from, 1);
      return { from, to: from + (b.to - b.from), text: b.text };
    });
    blocks = mapped.filter((_, i) => !touched(value.blocks[i]));
    scannedTo = tr.changes.mapPos(scannedTo, -1);
  }
  const rescanned = rescanRegions(blocks, regions, scannedTo, tree.length, (from, to) => scan(tree, state, from, to));
  blocks = rescanned.blocks;
  const newScannedTo = rescanned.scannedTo;
  const decorations =
    state.readOnly !== value.readOnly || !sameBlocks(blocks, mapped) ? decorate(state, blocks) : value.decorations.map(tr.changes);
  return { blocks, scannedTo: newScannedTo, decorations, readOnly: state.readOnly };
}

export const tableField = StateField.define<FieldValue>({
  create: initial,
  update,
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

/** The table blocks the field knows, for tests. */
export function tableBlocksOf(state: EditorState): readonly Block[] {
  return state.field(tableField).blocks;
}

export const liveTables: Extension = tableField;
