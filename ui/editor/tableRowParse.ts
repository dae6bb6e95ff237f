// A large table is one Markdown block, so typing in one of its cells would parse the
// whole table again (tens of milliseconds for a thousand rows). When an edit stays
// inside the rows of a table, only the rows around it are parsed again: a row's
// nodes depend on nothing but its own line, as long as every line of it still
// continues the table. The rest of the table's nodes, and the piece's other blocks,
// are taken over from the earlier parse, shifted past the edit.
//
// An edit that also reaches the header (a column deleted, moved or added) changes
// every row. A cell's nodes depend on nothing but its own text, so the rows are then
// split into cells here and each cell takes the nodes of an earlier cell with the
// same text; only the header, the alignment line and the rows holding a cell of new
// text go through the Markdown parser. For that, where the text of each large table
// can be read is kept beside its node.
import { type Input, type NodeSet, type Parser, type SyntaxNode, Tree, TreeBuffer, type TreeCursor, type TreeFragment } from '@lezer/common';

/** A piece of the earlier parse next to a change, as the piece parser keeps it. */
export interface EarlierPiece {
  /** Where the piece starts in the earlier tree's coordinates. */
  at: number;
  tree: Tree;
  fragment: TreeFragment;
}

interface Leaf {
  node: Tree | TreeBuffer;
  /** Relative to the table's start, in the earlier text. */
  from: number;
  to: number;
}

/** The named nodes and buffers under `tree`, anonymous groups opened. */
function leavesOf(tree: Tree, base: number, out: Leaf[]): void {
  tree.children.forEach((child, i) => {
    const from = base + tree.positions[i];
    if (child instanceof Tree && child.type.isAnonymous && child.children.length > 0) leavesOf(child, from, out);
    else out.push({ node: child, from, to: from + child.length });
  });
}

/** The way from `tree` down to the Table node holding [a, b], each step as (tree, child index, child start). */
function pathToTable(tree: Tree, a: number, b: number): { steps: [Tree, number][]; table: Tree; from: number } | null {
  const steps: [Tree, number][] = [];
  let base = 0;
  let node = tree;
  for (;;) {
    let next = -1;
    for (let i = 0; i < node.children.length; i++) {
      const from = base + node.positions[i];
      const to = from + node.children[i].length;
      if (to < a) continue;
      if (from > b) break;
      if (next >= 0) return null;
      next = i;
    }
    if (next < 0) return null;
    const child = node.children[next];
    if (!(child instanceof Tree)) return null;
    steps.push([node, next]);
    base += node.positions[next];
    if (child.type.name === 'Table') return base <= a && b <= base + child.length ? { steps, table: child, from: base } : null;
    if (!child.type.isAnonymous) return null;
    node = child;
  }
}

/** Postfix node data of the cursor's node and everything under it, positions shifted by `shift`. */
function writeNode(cursor: TreeCursor, shift: number, out: number[]): void {
  const start = out.length;
  const { from, to } = cursor;
  const id = cursor.type.id;
  if (cursor.firstChild()) {
    do writeNode(cursor, shift, out);
    while (cursor.nextSibling());
    cursor.parent();
  }
  out.push(id, from + shift, to + shift, out.length - start + 4);
}

/**
 * Node data of the cursor's node and everything under it in the order of a tree buffer
 * (a node before its children, each ending with the index just past its children,
 * counted from the start of `out`), positions shifted by `shift`.
 */
function writeNodeFirst(cursor: TreeCursor, shift: number, out: number[]): void {
  const at = out.length;
  out.push(cursor.type.id, cursor.from + shift, cursor.to + shift, 0);
  if (cursor.firstChild()) {
    do writeNodeFirst(cursor, shift, out);
    while (cursor.nextSibling());
    cursor.parent();
  }
  out[at + 3] = out.length;
}

/** The start of the line holding `pos`, not before `floor`; read back in small steps, the lines being short. */
function lineStart(input: Input, pos: number, floor: number): number {
  for (let end = pos, step = 256; end > floor; step *= 2) {
    const start = Math.max(floor, end - step);
    const nl = input.read(start, end).lastIndexOf('\n');
    if (nl >= 0) return start + nl + 1;
    end = start;
  }
  return floor;
}

/** The end of the line holding `pos`, not after `ceil`. */
function lineEnd(input: Input, pos: number, ceil: number): number {
  for (let start = pos, step = 256; start < ceil; step *= 2) {
    const end = Math.min(ceil, start + step);
    const nl = input.read(start, end).indexOf('\n');
    if (nl >= 0) return start + nl;
    start = end;
  }
  return ceil;
}

/**
 * The piece [from, to) of `input` with only the table rows an edit touched parsed
 * again, or null when the edit is not of that kind (then the piece is parsed whole).
 * `earlier` are the earlier parse's pieces next to changes.
 */
export function reparseTableRows(inner: Parser, input: Input, from: number, to: number, earlier: readonly EarlierPiece[]): Tree | null {
  // The earlier piece that started here, seen through the unchanged text before one
  // change and the unchanged text after it.
  const first = earlier.find((e) => e.at - e.fragment.offset === from && e.fragment.from <= from);
  if (!first) return rebuildAfterStart(inner, input, from, to, earlier);
  const views = earlier.filter((e) => e.tree === first.tree).sort((x, y) => x.fragment.from - y.fragment.from);
  if (views.length !== 2 || views[0] !== first) return null;
  const piece = first.tree;
  const before = first.fragment;
  const after = views[1].fragment;
  if (views[1].at - after.offset + piece.length !== to || after.to < to || before.to > after.from) return null;
  // The changed stretch, relative to the piece's start: [changeFrom, changeTo) before, [before.to, after.from) now.
  const changeFrom = before.to + before.offset - first.at;
  const changeTo = after.from + after.offset - first.at;
  const delta = after.from - before.to - (changeTo - changeFrom);
  if (piece.length + delta !== to - from) return null;

  const found = pathToTable(piece, changeFrom, changeTo);
  if (!found) return null;
  const { table } = found;
  const tableFrom = from + found.from;
  const tableTo = tableFrom + table.length + delta;
  const headerEnd = lineEnd(input, tableFrom, tableTo);
  const delimiterEnd = lineEnd(input, headerEnd + 1, tableTo);
  const rowsFrom = delimiterEnd + 1;
  if (from + changeFrom < rowsFrom || rowsFrom > tableTo) {
    // The header or the alignment line changed: the whole table is built again.
    const rebuilt = rebuildTable(inner, input, table, tableFrom, tableTo);
    return rebuilt && replaceTable(found.steps, rebuilt, delta);
  }

  const leaves: Leaf[] = [];
  leavesOf(table, 0, leaves);
  // The rows to parse again: whole lines around the change, widened to whole earlier nodes.
  const tableAt = found.from;
  let regionFrom = lineStart(input, before.to, rowsFrom);
  let regionTo = lineEnd(input, after.from, tableTo);
  for (let widened = true; widened; ) {
    widened = false;
    const oldFrom = regionFrom - from - tableAt;
    const oldTo = regionTo - from - tableAt - delta;
    for (const leaf of leaves) {
      if (leaf.to < oldFrom || leaf.from > oldTo) continue;
      if (leaf.from < oldFrom) {
        regionFrom = from + tableAt + leaf.from;
        widened = true;
      }
      if (leaf.to > oldTo) {
        regionTo = from + tableAt + leaf.to + delta;
        widened = true;
      }
    }
  }
  // Only rows can be parsed alone; the header and alignment line stay as they were.
  if (regionFrom < rowsFrom || regionTo > tableTo) return null;
  const region = input.read(regionFrom, regionTo);
  const lines = region.split('\n');
  // A line that does not start with "|" might end the table or start another block.
  if (lines.some((l) => l[0] !== '|')) return null;

  const prefix = input.read(tableFrom, rowsFrom);
  const text = prefix + region;
  const mini = inner.parse(text);
  const top = mini.topNode.firstChild;
  if (!top || top.name !== 'Table' || top.from !== 0 || top.to !== text.length || top.nextSibling) return null;
  const buffer: number[] = [];
  const cursor = top.cursor();
  let rows = 0;
  if (cursor.firstChild()) {
    do {
      if (cursor.from < prefix.length) continue;
      if (cursor.name !== 'TableRow') return null;
      rows++;
      writeNode(cursor, -prefix.length, buffer);
    } while (cursor.nextSibling());
  }
  if (rows !== lines.length) return null;
  const fresh = Tree.build({
    buffer,
    nodeSet: (inner as unknown as { nodeSet: NodeSet }).nodeSet,
    topID: 0,
    length: region.length,
  });

  // The table again: earlier nodes before the region as they were, the fresh rows, and the earlier nodes after it moved by the change.
  const oldFrom = regionFrom - from - tableAt;
  const oldTo = regionTo - from - tableAt - delta;
  const children: (Tree | TreeBuffer)[] = [];
  const positions: number[] = [];
  for (const leaf of leaves) {
    if (leaf.to < oldFrom) {
      children.push(leaf.node);
      positions.push(leaf.from);
    }
  }
  children.push(fresh);
  positions.push(oldFrom);
  for (const leaf of leaves) {
    if (leaf.from > oldTo) {
      children.push(leaf.node);
      positions.push(leaf.from + delta);
    }
  }
  const node = new Tree(table.type, children, positions, table.length + delta, table.propValues).balance();
  rememberTable(node, input, tableFrom);
  // A table whose cells were in the store stays so with the rows just parsed added:
  // typing in a cell does not leave the next column edit all cells to read again.
  if (storedTables.get(table) === storeGeneration && cellStore.size <= CELL_STORE_MAX) {
    storeCells(top.cursor(), text);
    storedTables.set(node, storeGeneration);
  }
  return replaceTable(found.steps, node, delta);
}

/** The piece with its table node replaced by `node`, the nodes after it moved by `delta`. */
function replaceTable(steps: [Tree, number][], table: Tree, delta: number): Tree {
  let node = table;
  for (let i = steps.length - 1; i >= 0; i--) {
    const [parent, index] = steps[i];
    const kids = parent.children.slice();
    kids[index] = node;
    const at = parent.positions.map((p, j) => (j > index ? p + delta : p));
    node = new Tree(parent.type, kids, at, parent.length + delta, parent.propValues);
  }
  return node;
}

/**
 * From this length on, where a table's text can be read is kept beside its node, for
 * building it again after a header edit; it is read only then, not on every edit.
 */
const REMEMBERED_TABLE = 4096;
const tableTexts = new WeakMap<Tree, { input: Input; at: number }>();

function rememberTable(node: Tree, input: Input, at: number): void {
  if (node.length >= REMEMBERED_TABLE && !tableTexts.has(node)) tableTexts.set(node, { input, at });
}

/** Where a piece's text before its first large table can be read, when short, with that table's index among the piece's blocks. */
const PREFIX_MAX = 2048;
const piecePrefixes = new WeakMap<Tree, { input: Input; at: number; index: number }>();

/**
 * Keeps where the text of each large table among the blocks of a piece just parsed
 * from `at` can be read, and the text before the first of them when it is short: an
 * edit at the very start of such a table leaves the editor no unchanged stretch
 * before it to go by.
 */
export function rememberTables(piece: Tree, input: Input, at: number): void {
  let prefixed = false;
  piece.children.forEach((child, i) => {
    if (!(child instanceof Tree) || child.type.name !== 'Table') return;
    rememberTable(child, input, at + piece.positions[i]);
    if (prefixed || child.length < REMEMBERED_TABLE) return;
    prefixed = true;
    if (piece.positions[i] <= PREFIX_MAX && !piecePrefixes.has(piece)) {
      piecePrefixes.set(piece, { input, at, index: i });
    }
  });
}

/**
 * The piece [from, to) when the earlier parse is seen only after a change: a piece
 * ending at `to` whose text before its first large table is unchanged, the change
 * lying in that table. The table is built again; null when that does not hold.
 */
function rebuildAfterStart(inner: Parser, input: Input, from: number, to: number, earlier: readonly EarlierPiece[]): Tree | null {
  const view = earlier.find((e) => e.fragment.from > from && e.at - e.fragment.offset + e.tree.length === to && e.fragment.to >= to);
  if (!view || earlier.some((e) => e.tree === view.tree && e !== view)) return null;
  const piece = view.tree;
  const prefix = piecePrefixes.get(piece);
  if (!prefix) return null;
  const length = piece.positions[prefix.index];
  if (input.read(from, from + length) !== prefix.input.read(prefix.at, prefix.at + length)) return null;
  const table = piece.children[prefix.index];
  if (!(table instanceof Tree)) return null;
  const delta = to - from - piece.length;
  const tableFrom = from + length;
  const tableTo = tableFrom + table.length + delta;
  // The text after the table must be the earlier text.
  if (view.fragment.from > tableTo || tableTo > to || tableTo <= tableFrom) return null;
  const rebuilt = rebuildTable(inner, input, table, tableFrom, tableTo);
  return rebuilt && replaceTable([[piece, prefix.index]], rebuilt, delta);
}

/**
 * The nodes under a table cell, by the cell's text (positions count from the cell's
 * start). They depend on the text alone, so one store serves every table; it is
 * emptied when it grows large, and the tables whose cells it holds are marked with
 * its generation.
 */
const CELL_STORE_MAX = 100_000;
const cellStore = new Map<string, number[]>();
let storeGeneration = 0;
const storedTables = new WeakMap<Tree, number>();

/** Puts the cells of the table rows and header under `cursor`'s node into the store. */
function storeCells(cursor: TreeCursor, text: string): void {
  if (!cursor.firstChild()) return;
  do {
    if (cursor.name !== 'TableHeader' && cursor.name !== 'TableRow') continue;
    if (cursor.firstChild()) {
      do {
        if (cursor.type.name !== 'TableCell') continue;
        const key = text.slice(cursor.from, cursor.to);
        if (cellStore.has(key)) continue;
        const nodes: number[] = [];
        const shift = -cursor.from;
        if (cursor.firstChild()) {
          do writeNodeFirst(cursor, shift, nodes);
          while (cursor.nextSibling());
          cursor.parent();
        }
        cellStore.set(key, nodes);
      } while (cursor.nextSibling());
      cursor.parent();
    }
  } while (cursor.nextSibling());
  cursor.parent();
}

/** Whether the store holds every cell of `table`, putting them in when its text is known. */
function cellsStored(table: Tree): boolean {
  if (storedTables.get(table) === storeGeneration) return true;
  const source = tableTexts.get(table);
  const text = source?.input.read(source.at, source.at + table.length);
  if (text === undefined || text.length !== table.length) return false;
  if (cellStore.size > CELL_STORE_MAX) {
    cellStore.clear();
    storeGeneration++;
  }
  storeCells(table.cursor(), text);
  storedTables.set(table, storeGeneration);
  return true;
}

/**
 * Puts the cells of the large table starting at `pos` of `tree` into the store ahead of
 * a column edit, which then finds every unchanged cell there instead of reading the
 * whole table first. Nothing happens where no large table of known text starts there.
 */
export function storeTableCells(tree: Tree, pos: number): void {
  for (let node: SyntaxNode | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.from !== pos) return;
    if (node.name === 'Table') {
      if (node.tree) cellsStored(node.tree);
      return;
    }
  }
}

/**
 * Writes the row `line` as the Markdown parser reads it, in tree buffer order with
 * positions from the line's start: a delimiter node for each "|" not escaped, a cell
 * node for the text between two of them without its outer blanks. False, and nothing
 * written, when a cell's text is not among the earlier cells.
 */
function writeRowFromCells(line: string, cells: Map<string, number[]>, rowType: number, cellType: number, delimiterType: number, out: number[]): boolean {
  out.push(rowType, 0, line.length, 0);
  let cellStart = -1;
  let cellEnd = -1;
  let esc = false;
  const cell = (): boolean => {
    const nodes = cells.get(line.slice(cellStart, cellEnd));
    if (!nodes) return false;
    const at = out.length;
    const first = at + 4;
    out.push(cellType, cellStart, cellEnd, 0);
    for (let i = 0; i < nodes.length; i += 4) out.push(nodes[i], nodes[i + 1] + cellStart, nodes[i + 2] + cellStart, nodes[i + 3] + first);
    out[at + 3] = out.length;
    return true;
  };
  for (let i = 0; i < line.length; i++) {
    const next = line.charCodeAt(i);
    if (next === 124 && !esc) {
      if (cellStart > -1 && !cell()) {
        out.length = 0;
        return false;
      }
      out.push(delimiterType, i, i + 1, out.length + 4);
      cellStart = cellEnd = -1;
    } else if (esc || (next !== 32 && next !== 9)) {
      if (cellStart < 0) cellStart = i;
      cellEnd = i + 1;
    }
    esc = !esc && next === 92;
  }
  if (cellStart > -1 && !cell()) {
    out.length = 0;
    return false;
  }
  out[3] = out.length;
  return true;
}

/** The longest stretch of text one tree buffer of table lines covers, as the tree builder keeps it. */
const BUFFER_SPAN = 1024;

/**
 * The lines' nodes (each in tree buffer order from its line's start) as tree buffers
 * of whole lines, each covering at most BUFFER_SPAN characters unless one line is
 * longer; null when a line does not fit a buffer's 16-bit numbers.
 */
function lineBuffers(lines: readonly string[], nodes: readonly number[][], nodeSet: NodeSet): { children: TreeBuffer[]; positions: number[] } | null {
  const children: TreeBuffer[] = [];
  const positions: number[] = [];
  let lineAt = 0;
  for (let i = 0; i < lines.length; ) {
    const chunkAt = lineAt;
    let size = 0;
    let j = i;
    let end = lineAt;
    do {
      size += nodes[j].length;
      end = lineAt + lines[j].length;
      lineAt = end + 1;
      j++;
    } while (j < lines.length && lineAt + lines[j].length - chunkAt <= BUFFER_SPAN);
    if (end - chunkAt > 0xffff || size > 0xffff) return null;
    const data = new Uint16Array(size);
    let filled = 0;
    for (let k = i, at = chunkAt; k < j; at += lines[k].length + 1, k++) {
      const own = nodes[k];
      const shift = at - chunkAt;
      const base = filled;
      for (let n = 0; n < own.length; n += 4) {
        data[filled++] = own[n];
        data[filled++] = own[n + 1] + shift;
        data[filled++] = own[n + 2] + shift;
        data[filled++] = own[n + 3] + base;
      }
    }
    children.push(new TreeBuffer(data, end - chunkAt, nodeSet));
    positions.push(chunkAt);
    i = j;
  }
  return { children, positions };
}

/**
 * The table [tableFrom, tableTo) of `input` built again, or null when that is not
 * safe (the earlier table's text is not known, a line does not start with "|", or the
 * text is no longer one table). Rows whose cells all have an earlier twin are written
 * from those; the header, the alignment line and the other rows are parsed together.
 */
function rebuildTable(inner: Parser, input: Input, earlier: Tree, tableFrom: number, tableTo: number): Tree | null {
  if (!cellsStored(earlier)) return null;
  const generation = storeGeneration;
  const text = input.read(tableFrom, tableTo);
  const lines = text.split('\n');
  if (lines.length < 2 || lines.some((l) => l.charCodeAt(0) !== 124)) return null;
  const nodeSet = (inner as unknown as { nodeSet: NodeSet }).nodeSet;
  const typeId = (name: string) => nodeSet.types.find((t) => t.name === name)?.id;
  const rowType = typeId('TableRow');
  const cellType = typeId('TableCell');
  const delimiterType = typeId('TableDelimiter');
  if (rowType === undefined || cellType === undefined || delimiterType === undefined) return null;
  const cells = cellStore;

  // Each line's nodes: the rows written from earlier cells, the others (empty) left for the parser.
  const nodes: number[][] = [[], []];
  const parsed: number[] = [];
  for (let i = 2; i < lines.length; i++) {
    const out: number[] = [];
    if (!writeRowFromCells(lines[i], cells, rowType, cellType, delimiterType, out)) parsed.push(i);
    nodes.push(out);
  }
  const prefix = `${lines[0]}\n${lines[1]}`;
  const miniText = parsed.length ? `${prefix}\n${parsed.map((i) => lines[i]).join('\n')}` : prefix;
  const mini = inner.parse(miniText);
  const top = mini.topNode.firstChild;
  if (!top || top.name !== 'Table' || top.from !== 0 || top.to !== mini.length || top.nextSibling) return null;

  // The parsed text's nodes are the header, the alignment line and the parsed rows, one to a line.
  const miniLines = [0, 1, ...parsed];
  const names = ['TableHeader', 'TableDelimiter'];
  const cursor = top.cursor();
  if (!cursor.firstChild()) return null;
  let miniAt = 0;
  for (let k = 0; k < miniLines.length; k++) {
    const line = lines[miniLines[k]];
    if (cursor.name !== (names[k] ?? 'TableRow') || cursor.from < miniAt || cursor.to > miniAt + line.length) return null;
    writeNodeFirst(cursor, -miniAt, nodes[miniLines[k]]);
    miniAt += line.length + 1;
    if (!cursor.nextSibling() && k + 1 < miniLines.length) return null;
  }
  if (cursor.to > miniAt) return null;
  const built = lineBuffers(lines, nodes, nodeSet);
  if (!built) return null;
  const node = new Tree(earlier.type, built.children, built.positions, text.length, earlier.propValues).balance();
  tableTexts.set(node, { input, at: tableFrom });
  // The parsed rows' cells join the store: with them it holds every cell of the new table.
  if (generation === storeGeneration) {
    storeCells(top.cursor(), miniText);
    storedTables.set(node, storeGeneration);
  }
  return node;
}
