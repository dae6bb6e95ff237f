// Parses a Markdown note as a run of independent pieces, so that an edit re-parses
// only the piece it falls in.
//
// The Markdown parser's own incremental parse rebuilds the list of all top-level
// blocks on every edit; in a note of several megabytes that is tens of milliseconds
// per keystroke. Here the note is cut where nothing can reach across the cut: at a
// line that starts in column 0 after a blank line and is no list item (such a line
// ends every list, quote, paragraph, table and indented block before it). Only a
// fenced code block or an HTML block with an end marker can run past such a line;
// a piece whose parse ends inside one is stretched to the end of that block.
//
// Each piece becomes an anonymous node under one Document node. Anonymous nodes are
// transparent to the syntax tree's users, so the tree reads as that of one parse.
import {
  type Input,
  NodeProp,
  NodeType,
  Parser,
  type PartialParse,
  Tree,
  TreeFragment,
} from '@lezer/common';
import { rememberTables, reparseTableRows } from './tableRowParse';

/** Pieces grow to at least this many characters before a cut is taken. */
export const MIN_PIECE = 4096;
/** A cut where the previous parse had one is taken from this size on, so pieces line up again after an edit. */
const MIN_REALIGN = 256;
const GROUP = 8;
/** Past a stop, at most this many pieces an edit touched are parsed again, each no longer than MAX_FRESH_SIZE. */
const MAX_FRESH_AFTER_STOP = 2;
const MAX_FRESH_SIZE = 4 * MIN_PIECE;
const READ = 4096;

const pieceProp = new NodeProp<boolean>({ perNode: true });

/**
 * Pieces parsed with a cut after them (not up to the end of the note): their tree
 * depends on their own text alone, so one can be taken again wherever that text is
 * unchanged and its end is still a cut, whatever follows.
 */
const closedPieces = new WeakSet<Tree>();

/**
 * Whether a node of the note's tree is one of its pieces. The groups above the pieces
 * are made anew by every parse; a piece an edit left alone is the same object as before.
 */
export function isPiece(tree: Tree): boolean {
  return tree.prop(pieceProp) === true;
}

const LIST_START = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;

/** Whether the line starting at `pos` (just after a line break) may start a piece. */
function lineCanStartPiece(line: string): boolean {
  const c = line.charCodeAt(0);
  if (Number.isNaN(c) || c === 32 || c === 9) return false;
  return !LIST_START.test(line);
}

function isBlank(line: string): boolean {
  return /^[ \t]*$/.test(line);
}

/**
 * Reads lines forward from a position, in blocks. A line is looked at where it lies in
 * the block read, and copied out only when asked for.
 */
class LineReader {
  /** The text read, from `textFrom` on; the current line is `text` from `lineFrom` to `lineTo`. */
  private text = '';
  private textFrom: number;
  private lineFrom = 0;
  private lineTo = 0;
  /** Where the current line starts in the input. */
  lineStart = 0;
  constructor(
    private readonly input: Input,
    private pos: number,
  ) {
    this.textFrom = pos;
  }
  /** Moves to the next line; false at the end of the input. */
  next(): boolean {
    if (this.pos > this.input.length || (this.pos === this.input.length && this.pos > 0)) return false;
    for (;;) {
      const rel = this.pos - this.textFrom;
      const nl = this.text.indexOf('\n', rel);
      if (nl >= 0 || this.textFrom + this.text.length >= this.input.length) {
        this.lineStart = this.pos;
        this.lineFrom = rel;
        this.lineTo = nl >= 0 ? nl : this.text.length;
        this.pos = this.textFrom + this.lineTo + 1;
        return true;
      }
      // Keep the unfinished line and read on.
      const readFrom = this.textFrom + this.text.length;
      this.text = this.text.slice(rel) + this.input.read(readFrom, Math.min(this.input.length, readFrom + READ));
      this.textFrom = this.pos;
    }
  }
  /** The current line's text. */
  line(): string {
    return this.text.slice(this.lineFrom, this.lineTo);
  }
  /** Whether the current line holds nothing but spaces and tabs. */
  blank(): boolean {
    for (let i = this.lineFrom; i < this.lineTo; i++) {
      const c = this.text.charCodeAt(i);
      if (c !== 32 && c !== 9) return false;
    }
    return true;
  }
}

/** Whether the line that ends just before `pos` (at a line break) is blank, read back from there. */
function blankLineBefore(input: Input, pos: number): boolean {
  const from = Math.max(0, pos - 257);
  const text = input.read(from, pos - 1);
  const nl = text.lastIndexOf('\n');
  // A line this long is no blank line.
  if (nl < 0 && from > 0) return false;
  return isBlank(text.slice(nl + 1));
}

/** A piece may start at `pos`: a line start after a blank line, taken by lineCanStartPiece. */
function isCut(input: Input, pos: number): boolean {
  if (pos <= 1 || pos >= input.length) return false;
  // One read for the two characters before and the start of the line: outside the
  // input's current chunk every read walks down the document's tree.
  const near = input.read(pos - 2, Math.min(input.length, pos + 16));
  if (near.charCodeAt(1) !== 10) return false;
  // Most often the line before is empty: two line breaks in a row.
  if (near.charCodeAt(0) !== 10 && !blankLineBefore(input, pos)) return false;
  return lineCanStartPiece(near.slice(2));
}

interface OldPiece {
  tree: Tree;
  end: number;
}

/** A piece of the earlier parse, placed in the new text, with the unchanged stretch it lies in. */
interface Seen {
  from: number;
  to: number;
  at: number;
  tree: Tree;
  fragment: TreeFragment;
}

function openBlockEnd(tree: Tree, from: number, input: Input): number | null {
  const last = tree.topNode.lastChild;
  if (!last) return null;
  if (last.name === 'FencedCode') {
    if (last.getChildren('CodeMark').length >= 2) return null;
    const mark = last.getChild('CodeMark');
    if (!mark) return null;
    const fence = input.read(from + mark.from, from + mark.to);
    const close = new RegExp(`^ {0,3}${fence[0] === '`' ? '`' : '~'}{${fence.length},}[ \\t]*$`);
    return findLine(input, from + last.to, (line) => close.test(line));
  }
  if (last.name === 'HTMLBlock' || last.name === 'CommentBlock' || last.name === 'ProcessingInstructionBlock') {
    const text = input.read(from + last.from, from + last.to);
    const start = text.trimStart();
    let end: RegExp | null = null;
    if (/^<!--/.test(start)) end = /-->/;
    else if (/^<\?/.test(start)) end = /\?>/;
    else if (/^<!\[CDATA\[/.test(start)) end = /\]\]>/;
    else if (/^<![A-Za-z]/.test(start)) end = />/;
    else if (/^<(script|pre|style|textarea)(?:\s|>|$)/i.test(start)) end = /<\/(script|pre|style|textarea)>/i;
    if (!end || end.test(text.slice(text.indexOf(start) + 2))) return null;
    const marker = end;
    return findLine(input, from + last.to, (line) => marker.test(line));
  }
  return null;
}

/** End of the first line at or after `pos` that passes the test; the input's end when none does. */
function findLine(input: Input, pos: number, test: (line: string) => boolean): number {
  const reader = new LineReader(input, pos);
  while (reader.next()) {
    const line = reader.line();
    if (test(line)) return reader.lineStart + line.length;
  }
  return input.length;
}

/** The text just before `from` is unchanged, or the fragment starts the text. */
function safeStart(f: TreeFragment, from: number): boolean {
  return from > f.from || (!f.openStart && from === f.from);
}

/** A node from `from` to `to` lies in the fragment's unchanged text with a margin: the test for a cut reads across its ends. */
function isSafe(f: TreeFragment, from: number, to: number): boolean {
  return safeStart(f, from) && (to + 16 <= f.to || (!f.openEnd && to === f.to));
}

/** Walks down `tree` (a fragment's tree or one of its groups) to the outermost safe piece or group starting at `pos`. */
function findOld(f: TreeFragment, tree: Tree, base: number, pos: number): OldPiece | null {
  // The last child starting at or before `pos`.
  const target = pos + f.offset - base;
  let lo = 0;
  let hi = tree.children.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tree.positions[mid] <= target) lo = mid + 1;
    else hi = mid;
  }
  // Children of the same start (an empty piece before a piece) are tried first to last.
  let i = lo - 1;
  while (i > 0 && tree.positions[i - 1] === tree.positions[i]) i--;
  for (; i >= 0 && i < tree.children.length && tree.positions[i] <= target; i++) {
    const child = tree.children[i];
    if (!(child instanceof Tree) || !child.type.isAnonymous) continue;
    const at = base + tree.positions[i];
    const from = at - f.offset;
    const to = from + child.length;
    if (to < f.from || from > f.to || to < pos) continue;
    if (from === pos && isSafe(f, from, to)) return { tree: child, end: to };
    if (!child.prop(pieceProp)) {
      const inner = findOld(f, child, at, pos);
      if (inner) return inner;
    }
  }
  return null;
}

class PieceParse implements PartialParse {
  private pos = 0;
  private readonly children: Tree[] = [];
  private readonly positions: number[] = [];
  private readonly old = new Map<number, OldPiece | null>();
  private readonly seen: Seen[] = [];
  private lastCut = -1;
  stoppedAt: number | null = null;

  constructor(
    private readonly owner: PieceParser,
    private readonly input: Input,
    private readonly fragments: readonly TreeFragment[],
  ) {
    for (const f of fragments) this.collect(f, f.tree, 0);
  }

  get parsedPos() {
    return this.pos;
  }

  stopAt(pos: number) {
    this.stoppedAt = pos;
  }

  /**
   * The pieces an edit touched, whose blocks the Markdown parser may still reuse. A
   * group of pieces lying wholly in unchanged text holds none and is passed over, so
   * this costs the depth of the tree, not the number of pieces.
   */
  private collect(f: TreeFragment, tree: Tree, base: number) {
    for (let i = 0; i < tree.children.length; i++) {
      const child = tree.children[i];
      if (!(child instanceof Tree) || !child.type.isAnonymous) continue;
      const at = base + tree.positions[i];
      const from = at - f.offset;
      const to = from + child.length;
      // Only what the fragment covers (the library cuts fragments around every
      // change and every stretch it skipped).
      if (to < f.from || from > f.to) continue;
      if (!child.prop(pieceProp)) {
        if (!(safeStart(f, from) && to + 16 <= f.to)) this.collect(f, child, at);
      } else if (!isSafe(f, from, to)) {
        // A piece next to a change is parsed again; its blocks can still be reused.
        this.seen.push({ from, to, at, tree: child, fragment: f });
      }
    }
  }

  /**
   * The outermost piece or group of pieces of the earlier parse that starts at `pos`
   * and whose text, with a margin on both sides, is unchanged. Found by walking down
   * the earlier tree (the first fragment that has one wins), and remembered.
   */
  private oldAt(pos: number): OldPiece | null {
    let found = this.old.get(pos);
    if (found !== undefined) return found;
    found = null;
    for (const f of this.fragments) {
      if (pos < f.from || pos > f.to) continue;
      found = findOld(f, f.tree, 0, pos);
      if (found) break;
    }
    this.old.set(pos, found);
    return found;
  }

  advance(): Tree | null {
    const length = this.input.length;
    if (this.pos >= (this.stoppedAt ?? length) && (this.pos > 0 || length === 0 || this.stoppedAt !== null)) {
      if (this.pos < length) this.keepEarlierPieces();
      return this.finish();
    }
    if (this.reuse()) return null;
    const [tree, end] = this.parseFrom(this.pos);
    this.push(tree, end);
    return null;
  }

  /** Takes the earlier parse's piece at the current place when its text and both its cuts are unchanged. */
  private reuse(): boolean {
    const length = this.input.length;
    const old = this.oldAt(this.pos);
    if (
      old &&
      old.end <= length &&
      (this.pos === 0 || this.isCutAt(this.pos)) &&
      (old.end === length || this.isCutAt(old.end))
    ) {
      this.push(old.tree, old.end);
      return true;
    }
    return this.reuseClosed();
  }

  /**
   * Takes a piece of the earlier parse that starts here, lies wholly in unchanged text
   * and was parsed with a cut after it, when its end is still a cut. This is the piece
   * the earlier parse ended with when it stopped at the view's end: the library marks
   * that end as open, so without this it would be parsed again on every key.
   */
  private reuseClosed(): boolean {
    const pos = this.pos;
    if (pos > 0 && !this.isCutAt(pos)) return false;
    for (const s of this.seen) {
      if (s.from !== pos || s.fragment.from > s.from || s.to > s.fragment.to) continue;
      if (!closedPieces.has(s.tree) || s.to >= this.input.length || !this.isCutAt(s.to)) continue;
      this.push(s.tree, s.to);
      return true;
    }
    return false;
  }

  /**
   * isCut, remembering the last position found to be one: a piece taken ends where the
   * next one starts, so that position is asked about twice in a row.
   */
  private isCutAt(pos: number): boolean {
    if (pos === this.lastCut) return true;
    if (!isCut(this.input, pos)) return false;
    this.lastCut = pos;
    return true;
  }

  /** A fresh piece from `from`, stretched over a fenced or HTML block that runs past its cut. */
  private parseFrom(from: number): [Tree, number] {
    const length = this.input.length;
    let end = this.nextCut(from, this.owner.minPiece);
    let tree = this.parsePiece(from, end);
    for (;;) {
      const blockEnd = end < length ? openBlockEnd(tree, from, this.input) : null;
      if (blockEnd === null) break;
      // Cut again after the line that closes the block.
      end = this.nextCut(blockEnd + 1, 0);
      tree = this.parsePiece(from, end);
    }
    return [tree, end];
  }

  /**
   * A parse stopped early (its time ran out, or the view ends here) still keeps what
   * the earlier parse had past this point: unchanged pieces cost nothing to take, and a
   * piece an edit touched is parsed again when it is small. Without this the tree
   * would shrink to the stop, and everything past it would be parsed and scanned
   * again a moment later.
   */
  private keepEarlierPieces() {
    let fresh = 0;
    while (this.pos < this.input.length) {
      if (this.reuse()) continue;
      const pos = this.pos;
      if (fresh >= MAX_FRESH_AFTER_STOP || !this.seen.some((s) => s.from <= pos && pos < s.to)) return;
      const end = this.nextCut(pos, this.owner.minPiece);
      if (end - pos > MAX_FRESH_SIZE) return;
      const tree = this.parsePiece(pos, end);
      // A block running past the cut would make the piece longer: leave it for the next parse.
      if (end < this.input.length && openBlockEnd(tree, pos, this.input) !== null) return;
      fresh++;
      this.push(tree, end);
    }
  }

  /**
   * The blocks of the earlier parse in this stretch, for the Markdown parser to reuse:
   * each earlier piece as a Document of its own blocks, limited to its unchanged text.
   */
  private innerFragments(from: number, to: number): TreeFragment[] {
    const out: TreeFragment[] = [];
    for (const s of this.seen) {
      const f = s.fragment;
      const a = Math.max(s.from, f.from);
      const b = Math.min(s.to, f.to);
      if (b <= from || a >= to || b <= a) continue;
      const doc = new Tree(
        this.owner.topType,
        s.tree.children,
        s.tree.positions.map((p) => p + s.at),
        s.at + s.tree.length,
      );
      out.push(new TreeFragment(a, b, doc, f.offset, a === f.from && f.openStart, b === f.to && f.openEnd));
    }
    return out.sort((x, y) => x.from - y.from);
  }

  private push(tree: Tree, end: number) {
    this.children.push(tree);
    this.positions.push(this.pos);
    this.pos = end;
  }

  private parsePiece(from: number, to: number): Tree {
    if (to <= from) return new Tree(NodeType.none, [], [], 0, [[pieceProp, true]]);
    // An edit inside a table's rows parses only those rows again.
    const rows = this.seen.length > 0 ? reparseTableRows(this.owner.inner, this.input, from, to, this.seen) : null;
    if (rows) {
      rememberTables(rows, this.input, from);
      return rows;
    }
    // A piece that ends at a cut is parsed without the line break that ends its last,
    // blank, line. Parsed with it, the parser would see one more empty line at the cut,
    // and a block still open inside a list item (a fence, a comment) would take that
    // line in; in the whole note the line there starts in column 0 and ends the list.
    const end = to < this.input.length && this.input.read(to - 1, to) === '\n' ? to - 1 : to;
    const parse = this.owner.inner.startParse(this.input, this.innerFragments(from, to), [{ from, to: end }]);
    let doc: Tree | null;
    while (!(doc = parse.advance()));
    const piece = new Tree(NodeType.none, doc.children, doc.positions, to - from, [[pieceProp, true]]);
    if (end < to) closedPieces.add(piece);
    rememberTables(piece, this.input, from);
    return piece;
  }

  /**
   * The first cut after the line starting at `from` that leaves a piece of at least
   * `min` characters (less where a cut of the previous parse lines up).
   */
  private nextCut(from: number, min: number): number {
    const reader = new LineReader(this.input, from);
    let prevBlank = false;
    let first = true;
    while (reader.next()) {
      const start = reader.lineStart;
      if (!first && prevBlank && start > from && lineCanStartPiece(reader.line())) {
        const size = start - from;
        if (size >= min || (size >= MIN_REALIGN && this.oldAt(start) !== null)) return start;
      }
      first = false;
      prevBlank = reader.blank();
    }
    return this.input.length;
  }

  private finish(): Tree {
    let children = this.children;
    let positions = this.positions;
    // Group the pieces, so that finding a position takes a few steps, not hundreds.
    while (children.length > GROUP) {
      const groups: Tree[] = [];
      const starts: number[] = [];
      for (let i = 0; i < children.length; i += GROUP) {
        const start = positions[i];
        const last = Math.min(children.length, i + GROUP) - 1;
        const kids = children.slice(i, last + 1);
        const at = positions.slice(i, last + 1).map((p) => p - start);
        groups.push(new Tree(NodeType.none, kids, at, positions[last] + children[last].length - start));
        starts.push(start);
      }
      children = groups;
      positions = starts;
    }
    return new Tree(this.owner.topType, children, positions, this.pos);
  }
}

/** A parser that runs `inner` (a Markdown parser) piece by piece over a whole document. */
export class PieceParser extends Parser {
  constructor(
    readonly inner: Parser,
    readonly topType: NodeType,
    readonly minPiece = MIN_PIECE,
  ) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]) {
    const whole = ranges.length === 1 && ranges[0].from === 0 && ranges[0].to === input.length;
    return whole ? new PieceParse(this, input, fragments) : this.inner.startParse(input, fragments, ranges);
  }
}
