// A large table is one Markdown block, so typing in one of its cells would parse the
// whole table again (tens of milliseconds for a thousand rows). When an edit stays
// inside the rows of a table, only the rows around it are parsed again: a row's
// nodes depend on nothing but its own line, as long as every line of it still
// continues the table. The rest of the table's nodes, and the piece's other blocks,
// are taken over from the earlier parse, shifted past the edit.
import { type Input, type NodeSet, type Parser, Tree, TreeBuffer, type TreeCursor, type TreeFragment } from '@lezer/common';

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
  if (!first) return null;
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
  // Header and alignment line, unchanged: the edit must start in the rows.
  const headerEnd = lineEnd(input, tableFrom, tableTo);
  const delimiterEnd = lineEnd(input, headerEnd + 1, tableTo);
  const rowsFrom = delimiterEnd + 1;
  if (from + changeFrom < rowsFrom || rowsFrom > tableTo) return null;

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
  const mini = inner.parse(prefix + region);
  const top = mini.topNode.firstChild;
  if (!top || top.name !== 'Table' || top.from !== 0 || top.to !== prefix.length + region.length || top.nextSibling) return null;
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
  let node = new Tree(table.type, children, positions, table.length + delta, table.propValues).balance();
  for (let i = found.steps.length - 1; i >= 0; i--) {
    const [parent, index] = found.steps[i];
    const kids = parent.children.slice();
    kids[index] = node;
    const at = parent.positions.map((p, j) => (j > index ? p + delta : p));
    node = new Tree(parent.type, kids, at, parent.length + delta, parent.propValues);
  }
  return node;
}
