// The headings of a document for the outline: ATX headings of a Markdown note from
// its syntax tree, h1 to h6 elements of an HTML file from its own.
import { ensureSyntaxTree, language, syntaxTree } from '@codemirror/language';
import type { ChangeSet, EditorState, Text } from '@codemirror/state';
import { IterMode, type Parser, type SyntaxNode, Tree } from '@lezer/common';
import { textOfDoc } from './docText';
import { headingLevel } from './editorMarkdown';
import type { OutlineHeading } from './outline';
import { MARK_SPACING, type ScanMarks, scanHeadings } from './outlineScan';
import { PieceParser, isPiece } from './pieceParse';

/** How long one collection may let the parser work towards the end. */
export const HEADING_PARSE_BUDGET_MS = 100;

const MARK_NODES = new Set([
  'HeaderMark',
  'EmphasisMark',
  'CodeMark',
  'LinkMark',
  'LinkTitle',
  'StrikethroughMark',
  'HighlightMark',
  'HTMLTag',
]);

const MD_ENTITIES: Record<string, string> = {
  '&amp;': '&',
  '&lt;': '<',
  '&gt;': '>',
  '&quot;': '"',
  '&#39;': "'",
  '&nbsp;': ' ',
};

const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();

/** A heading relative to the start of the tree it was found in. */
interface Found {
  level: number;
  text: string;
  from: number;
  /** Lines between the start of the tree and the heading's line. */
  lineDelta: number;
}

/** The visible text of an ATX heading node whose source starts at `base`. */
function markdownHeadingText(node: SyntaxNode, source: string, base: number): string {
  const edits: Array<{ from: number; to: number; insert: string }> = [];
  const cursor = node.cursor();
  if (cursor.firstChild()) {
    const walk = () => {
      do {
        const name = cursor.name;
        const parent = cursor.node.parent?.name;
        if (MARK_NODES.has(name) || (name === 'URL' && (parent === 'Link' || parent === 'Image'))) {
          edits.push({ from: cursor.from, to: cursor.to, insert: '' });
          continue;
        }
        if (name === 'Escape') {
          edits.push({ from: cursor.from, to: cursor.from + 1, insert: '' });
          continue;
        }
        if (name === 'Entity') {
          const raw = source.slice(cursor.from - base, cursor.to - base);
          const plain = MD_ENTITIES[raw];
          if (plain !== undefined) edits.push({ from: cursor.from, to: cursor.to, insert: plain });
          continue;
        }
        if (cursor.firstChild()) {
          walk();
          cursor.parent();
        }
      } while (cursor.nextSibling());
    };
    walk();
  }
  let out = '';
  let pos = node.from;
  for (const e of edits.sort((a, b) => a.from - b.from)) {
    if (e.from < pos) continue;
    out += source.slice(pos - base, e.from - base) + e.insert;
    pos = e.to;
  }
  out += source.slice(pos - base, node.to - base);
  return collapse(out);
}

/** The headings among the top-level blocks of `tree`, whose text starts at `base` of `doc`. */
function headingsOfBlocks(tree: Tree, doc: Text, base: number): Found[] {
  const out: Found[] = [];
  for (let n = tree.topNode.firstChild; n; n = n.nextSibling) {
    const level = headingLevel(n.type);
    if (level === null) continue;
    const source = doc.sliceString(base + n.from, base + n.to);
    const text = markdownHeadingText(n, source, n.from);
    if (text) out.push({ level, text, from: n.from, lineDelta: 0 });
  }
  if (out.length > 0) {
    const first = doc.lineAt(base).number;
    for (const h of out) h.lineDelta = doc.lineAt(base + h.from).number - first;
  }
  return out;
}

// The note's tree is a run of pieces (anonymous nodes, in groups, their blocks in
// anonymous runs of their own) that an edit replaces one path at a time; every node
// left alone keeps its tree object. So each piece's headings, relative to its start,
// and the line breaks it holds are worked out once and kept with it: a piece is only
// read again when it is new.
interface NodeHeadings {
  found: Found[];
  breaks: number;
}
const nodeHeadings = new WeakMap<Tree, NodeHeadings>();

const isAnonTree = (t: unknown): t is Tree => t instanceof Tree && t.type.isAnonymous;
const isRun = (t: Tree) => t.children.length > 0 && t.children.every(isAnonTree);

function countBreaks(doc: Text, from: number, to: number): number {
  let n = 0;
  if (to > from) for (const iter = doc.iterRange(from, to); !iter.next().done; ) if (iter.lineBreak) n++;
  return n;
}

function headingsOfNode(tree: Tree, at: number, doc: Text): NodeHeadings {
  const known = nodeHeadings.get(tree);
  if (known) return known;
  let found: Found[];
  let breaks = 0;
  if (isRun(tree)) {
    found = [];
    let pos = 0;
    for (let i = 0; i < tree.children.length; i++) {
      const child = tree.children[i] as Tree;
      const rel = tree.positions[i];
      breaks += countBreaks(doc, at + pos, at + rel);
      const inner = headingsOfNode(child, at + rel, doc);
      for (const h of inner.found) found.push({ level: h.level, text: h.text, from: rel + h.from, lineDelta: breaks + h.lineDelta });
      breaks += inner.breaks;
      pos = rel + child.length;
    }
    breaks += countBreaks(doc, at + pos, at + tree.length);
  } else {
    found = headingsOfBlocks(tree, doc, at);
    breaks = countBreaks(doc, at, at + tree.length);
  }
  const made: NodeHeadings = { found, breaks };
  nodeHeadings.set(tree, made);
  return made;
}

/**
 * The list last handed out for a node of a note's tree, where the node stood then and
 * the line breaks it holds. A node seen again in the same place hands out the same
 * list; one moved by an edit before it hands out its list moved along. The groups of
 * pieces above the node an edit touched are new in every parse: they are walked
 * through, and their lists kept for the next parse, which takes most of them over.
 */
interface Listed {
  at: number;
  line: number;
  breaks: number;
  out: OutlineHeading[];
}
const listed = new WeakMap<Tree, Listed>();

/** The ATX headings among the top-level blocks of a Markdown tree, in document order. */
export function markdownHeadingsOfTree(tree: Tree, doc: Text): OutlineHeading[] {
  return headingsOfTreeUpTo(tree, doc, Infinity).list;
}

/** What a reading of a tree read afresh: the pieces it had never read, and their length. */
export interface FreshRead {
  pieces: number;
  chars: number;
}

let lastFresh: FreshRead = { pieces: 0, chars: 0 };

/** What the last list's reading of the tree read afresh (the rest of it was known from earlier lists). */
export function lastFreshRead(): FreshRead {
  return lastFresh;
}

/** How far past the start of the last scan an edit may lie for the pieces up to it to be read afresh. */
const READ_TO_EDIT = 32_768;

/**
 * The headings of `tree` up to `end`. From `readFrom` on, only pieces read before are
 * read, and those up to the end of the edit `editEnd` when that lies within
 * READ_TO_EDIT: the first other piece ends the reading at its start, a place where
 * every block before it has ended. After an edit `readFrom` is where the last list's
 * scan started, and the scan holds the rest: a key's parse takes over all the
 * background parse had reached, which can be a megabyte of pieces the view's tree did
 * not hold, and reading them would hold up the list after that one key. They are read
 * when the tree next grows.
 */
function headingsOfTreeUpTo(tree: Tree, doc: Text, readFrom: number, editEnd = -1): { list: OutlineHeading[]; end: number } {
  const readUpTo = editEnd - readFrom <= READ_TO_EDIT ? editEnd : -1;
  const fresh: FreshRead = (lastFresh = { pieces: 0, chars: 0 });
  if (!isRun(tree)) {
    fresh.pieces = 1;
    fresh.chars = tree.length;
    const list = headingsOfBlocks(tree, doc, 0).map((h) => ({ level: h.level, text: h.text, from: h.from, line: 1 + h.lineDelta }));
    return { list, end: tree.length };
  }
  const out: OutlineHeading[] = [];
  let pos = 0;
  let line = 1;
  let end = tree.length;
  const visit = (node: Tree, at: number) => {
    line += countBreaks(doc, pos, at);
    pos = at;
    const known = listed.get(node);
    if (known) {
      if (known.at !== at || known.line !== line) {
        const shift = at - known.at;
        const lines = line - known.line;
        known.out = known.out.map((h) => ({ level: h.level, text: h.text, from: h.from! + shift, line: h.line! + lines }));
        known.at = at;
        known.line = line;
      }
      for (const h of known.out) out.push(h);
      line += known.breaks;
    } else if (!isPiece(node) && isRun(node)) {
      const first = out.length;
      const startLine = line;
      for (let i = 0; i < node.children.length && end === tree.length; i++) visit(node.children[i] as Tree, at + node.positions[i]);
      // A group read only in part is walked again next time.
      if (end < tree.length) return;
      line += countBreaks(doc, pos, at + node.length);
      listed.set(node, { at, line: startLine, breaks: line - startLine, out: out.slice(first) });
    } else {
      if (at >= readFrom && at >= readUpTo && !nodeHeadings.has(node)) {
        end = at;
        return;
      }
      if (!nodeHeadings.has(node)) {
        fresh.pieces++;
        fresh.chars += node.length;
      }
      const read = headingsOfNode(node, at, doc);
      const base = line;
      const mine = read.found.map((h) => ({ level: h.level, text: h.text, from: at + h.from, line: base + h.lineDelta }));
      listed.set(node, { at, line, breaks: read.breaks, out: mine });
      for (const h of mine) out.push(h);
      line += read.breaks;
    }
    pos = at + node.length;
  };
  for (let i = 0; i < tree.children.length && end === tree.length; i++) visit(tree.children[i] as Tree, tree.positions[i]);
  return { list: out, end };
}

/** The visible text of each ATX heading among the top-level blocks of `tree`, null for other blocks skipped. */
function headingTextsOfTree(tree: Tree, source: string): string[] {
  const out: string[] = [];
  for (let n = tree.topNode.firstChild; n; n = n.nextSibling) if (headingLevel(n.type) !== null) out.push(markdownHeadingText(n, source, 0));
  return out;
}

/** An edit since the text a list was last made for: that text and the changes from it. */
export interface SinceLast {
  doc: Text;
  changes: ChangeSet;
}

/**
 * Every heading of a Markdown note: from its syntax tree as far as the parser got, and
 * from a line scan of the rest, so a long note's list is complete before its tree is.
 * After an edit (`since`) the scan of the text before it is taken over for what the edit
 * left alone, and made again only over the part it changed.
 */
export function markdownHeadingsOf(state: EditorState, tree: Tree = syntaxTree(state), since?: SinceLast): OutlineHeading[] {
  const doc = state.doc;
  const start = performance.now();
  const readFrom = scanStartAfterEdit(since, doc);
  const { list, end } = headingsOfTreeUpTo(tree, doc, readFrom, readFrom < Infinity ? lastChangeEnd(since!) : -1);
  const treeDone = performance.now();
  timePart(OUTLINE_TREE_MEASURE, start, treeDone, lastFresh);
  const rest = headingsPastTree(state, tree, end, since);
  timePart(OUTLINE_REST_MEASURE, treeDone, performance.now());
  if (rest) for (const h of rest) list.push(h);
  else if (end >= doc.length) completeLists.set(doc, { tree, list });
  return list;
}

/** Where the last change of an edit ends, in the edited text. */
function lastChangeEnd(since: SinceLast): number {
  let end = -1;
  since.changes.iterChangedRanges((_fromA, _toA, _fromB, toB) => {
    end = Math.max(end, toB);
  });
  return end;
}

/**
 * Where the scan of the text before an edit started, in the edited text: past it, the
 * tree is read only where it was read before (see headingsOfTreeUpTo). Infinity when
 * there was no edit or no such scan.
 */
function scanStartAfterEdit(since: SinceLast | undefined, doc: Text): number {
  if (!since || since.changes.empty || since.changes.length !== since.doc.length || since.changes.newLength !== doc.length) return Infinity;
  const before = scanned.get(since.doc);
  return before ? since.changes.mapPos(before.from, -1) : Infinity;
}

/**
 * User-timing entries (the last one of each only): what each part of a list costs the
 * page. The tree's entry carries what it read afresh as its detail.
 */
export const OUTLINE_TREE_MEASURE = 'penrik-outline-tree';
export const OUTLINE_REST_MEASURE = 'penrik-outline-rest';

function timePart(name: string, start: number, end: number, detail?: FreshRead): void {
  performance.clearMeasures?.(name);
  performance.measure?.(name, { start, end, detail });
}

/** The headings past `end`, where the reading of the tree stopped; null where there are none. */
function headingsPastTree(state: EditorState, tree: Tree, end: number, since: SinceLast | undefined): OutlineHeading[] | null {
  const doc = state.doc;
  const noteParser = state.facet(language)?.parser;
  if (end >= doc.length || !noteParser) return null;
  // The headings' lines are read by the Markdown parser itself: the note's piecewise
  // parse would only add the work of cutting them into pieces.
  const parser = noteParser instanceof PieceParser ? noteParser.inner : noteParser;
  const from = end;
  // The tree grows while the text stays: the scan of the text from an earlier end of
  // the tree holds the headings past the new one.
  let known = scanned.get(doc) ?? (since ? scanAfterEdit(since, doc, tree, end, parser) : undefined);
  if (!known || known.from > from) {
    // No scan of this text, or one that starts past the end of the tree: the text is
    // scanned from the tree's end (and, with such a scan, only until it stands where
    // that one stood clean).
    known = { from, ...scanOnto(doc, from, from, parser, known ? { scan: known, doc, shift: 0 } : null) };
  } else if (known.from < from) {
    // The tree's end is where every block before it has ended: the scan from there holds
    // these, and an edit before it can take them over.
    const marks = [from];
    for (const m of known.marks) if (m > from) marks.push(m);
    known = { from, list: known.list.slice(firstAtOrAfter(known.list, from)), marks };
  }
  scanned.set(doc, known);
  return known.list;
}

interface Scanned {
  /** Where the scan started: a place where every block before it has ended. */
  from: number;
  list: OutlineHeading[];
  /**
   * Places from `from` on where the scan stood with no block open (see ScanMarks), or
   * where the pieces of a complete tree start, `from` first.
   */
  marks: number[];
}

const scanned = new WeakMap<Text, Scanned>();

/**
 * The list of a text made from its complete tree: an edit that leaves the tree of the
 * new text incomplete takes it over as a scan from the start, whose clean places are
 * where the tree's pieces start (worked out only then). Every piece start is kept: the
 * scan stands clean at many of them but not all (after a list it stands in it until the
 * next line is read), and it joins at the first one past the edit where it does.
 */
const completeLists = new WeakMap<Text, { tree: Tree; list: readonly OutlineHeading[] }>();

/** The list of a complete tree of `doc` as a scan from its start. */
function scanOfCompleteList(doc: Text): Scanned | undefined {
  const known = completeLists.get(doc);
  if (!known) return undefined;
  const marks = [0];
  const walk = (tree: Tree, at: number) => {
    if (!isRun(tree)) {
      if (at > 0) marks.push(at);
      return;
    }
    for (let i = 0; i < tree.children.length; i++) walk(tree.children[i] as Tree, at + tree.positions[i]);
  };
  walk(known.tree, 0);
  return { from: 0, list: known.list.slice(), marks };
}

/** The index of the first heading of a list in document order at or after `pos`. */
function firstAtOrAfter(list: readonly OutlineHeading[], pos: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].from! < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The index of `pos` in sorted `marks`, or -1. */
function indexOfMark(marks: readonly number[], pos: number): number {
  let lo = 0;
  let hi = marks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (marks[mid] < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo < marks.length && marks[lo] === pos ? lo : -1;
}

/** An earlier scan to join: of `doc`, its places `shift` before the same text in the text scanned now. */
interface Join {
  scan: Scanned;
  doc: Text;
  shift: number;
}

/**
 * The scan of `doc` from `from`, a place where every block before it has ended. From
 * `joinFrom` on, where the text is the same as that of the earlier scan `join` (only
 * `shift` further on), the scan ends at the first place where both stood clean, and the
 * earlier scan's headings from there are taken over, moved along.
 */
function scanOnto(doc: Text, from: number, joinFrom: number, parser: Parser, join: Join | null): Omit<Scanned, 'from'> {
  let track: ScanMarks = { marks: [], end: 0 };
  let at = -1;
  let list: OutlineHeading[] | null = null;
  if (join) {
    const stopAt = (pos: number) => (at = indexOfMark(join.scan.marks, pos - join.shift)) >= 0;
    // The scan mostly joins soon past the changes: it reads only a part of the text
    // first, as the whole of a long note is one string only once it is read. A scan that
    // has not joined within that part is made again over the whole.
    const to = Math.max(joinFrom, from) + 4 * MARK_SPACING;
    if (to < doc.length) {
      track = { marks: [], end: 0, stopFrom: joinFrom, stopAt };
      const part = scanHeadings(doc.sliceString(from, to), from, doc.lineAt(from).number, parser, headingTextsOfTree, track, from);
      if (at >= 0) list = part;
    }
    if (!list) track = { marks: [], end: 0, stopFrom: joinFrom, stopAt };
  }
  list ??= scanHeadings(textOfDoc(doc), from, doc.lineAt(from).number, parser, headingTextsOfTree, track);
  if (join && at >= 0) {
    const { scan, shift } = join;
    const joined = scan.marks[at];
    const lines = doc.lineAt(joined + shift).number - join.doc.lineAt(joined).number;
    for (let i = firstAtOrAfter(scan.list, joined); i < scan.list.length; i++) {
      const h = scan.list[i];
      list.push({ level: h.level, text: h.text, from: h.from! + shift, line: h.line! + lines });
    }
    for (let i = at; i < scan.marks.length; i++) track.marks.push(scan.marks[i] + shift);
  }
  return { list, marks: track.marks };
}

/**
 * The scan of an edited text from the scan of the text before the edit. Up to the
 * first change past where that scan started, it holds when no change before that place
 * reaches it and the new tree shows that no block runs across it; from the last place
 * before that change where it stood clean, the text is scanned again until the scan
 * stands clean where the earlier one did past the last change, and from there on the
 * earlier one holds again, only further on. Where nothing can be taken over, the rest
 * is scanned from `end`, where the reading of the tree stopped.
 */
function scanAfterEdit(since: SinceLast, doc: Text, tree: Tree, end: number, parser: Parser): Scanned {
  const before = scanned.get(since.doc) ?? scanOfCompleteList(since.doc);
  if (!before || since.changes.length !== since.doc.length || since.changes.newLength !== doc.length) {
    return { from: end, ...scanOnto(doc, end, end, parser, null) };
  }
  // The first change that reaches where the earlier scan started or past it, and the end of the last.
  let firstPast = Infinity;
  let lastEnd = 0;
  since.changes.iterChangedRanges((fromA, toA, _fromB, toB) => {
    if (toA >= before.from) firstPast = Math.min(firstPast, fromA);
    lastEnd = Math.max(lastEnd, toB);
  });
  const join: Join = { scan: before, doc: since.doc, shift: doc.length - since.doc.length };
  const from = since.changes.mapPos(before.from, -1);
  // No block of the new tree runs across the place (the tree's own end is such a place).
  const holds = firstPast >= before.from && from <= end && (from === end || from === 0 || tree.resolve(from, 0).parent === null);
  if (!holds) return { from: end, ...scanOnto(doc, end, Math.max(end, lastEnd), parser, join) };
  const shift = from - before.from;
  const lines = doc.lineAt(from).number - since.doc.lineAt(before.from).number;
  const move = (h: OutlineHeading): OutlineHeading => ({ level: h.level, text: h.text, from: h.from! + shift, line: h.line! + lines });
  if (firstPast === Infinity) return { from, list: before.list.map(move), marks: before.marks.map((m) => m + shift) };
  // The last place before the first change past the start where the earlier scan stood clean.
  let k = before.marks.length - 1;
  while (k > 0 && before.marks[k] > firstPast) k--;
  const again = Math.max(end, before.marks[k] + shift);
  const kept = before.list.slice(0, firstAtOrAfter(before.list, again - shift)).map(move);
  const keptMarks: number[] = [];
  for (let i = 0; i < k && before.marks[i] + shift < again; i++) keptMarks.push(before.marks[i] + shift);
  const rest = scanOnto(doc, again, Math.max(again, lastEnd), parser, join);
  return { from, list: kept.concat(rest.list), marks: keptMarks.concat(rest.marks) };
}

/** The Markdown headings of a state, letting the parser work up to `budgetMs` first. */
export function collectMarkdownHeadings(state: EditorState, budgetMs = HEADING_PARSE_BUDGET_MS): OutlineHeading[] {
  const tree = ensureSyntaxTree(state, state.doc.length, budgetMs) ?? syntaxTree(state);
  return markdownHeadingsOfTree(tree, state.doc);
}

// --- HTML ---------------------------------------------------------------------------

function decodeHtmlEntities(text: string): string {
  return text.replace(/&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z]+);/g, (whole, body: string) => {
    if (body[0] === '#') {
      const n = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return n >= 1 && n <= 0x10ffff ? String.fromCodePoint(n) : whole;
    }
    switch (body.toLowerCase()) {
      case 'amp':
        return '&';
      case 'lt':
        return '<';
      case 'gt':
        return '>';
      case 'quot':
        return '"';
      case 'apos':
        return "'";
      case 'nbsp':
        return ' ';
      default:
        return whole;
    }
  });
}

/** The visible text of an HTML heading's inner source. */
export function htmlHeadingText(inner: string): string {
  const noComments = inner.replace(/<!--[\s\S]*?(?:-->|$)/g, '');
  const noTags = noComments.replace(/<[^>]*>?/g, '');
  return collapse(decodeHtmlEntities(noTags));
}

/** The h1 to h6 elements of an HTML document shown as source (scripts and styles not entered). */
export function collectHtmlHeadings(state: EditorState, budgetMs = HEADING_PARSE_BUDGET_MS): OutlineHeading[] {
  const tree = ensureSyntaxTree(state, state.doc.length, budgetMs) ?? syntaxTree(state);
  const out: OutlineHeading[] = [];
  tree.iterate({
    mode: IterMode.IgnoreMounts,
    enter: (ref) => {
      if (ref.name !== 'Element') return;
      const node = ref.node;
      const open = node.firstChild;
      if (!open || (open.name !== 'OpenTag' && open.name !== 'SelfClosingTag')) return;
      const tagName = open.getChild('TagName');
      if (!tagName) return;
      const m = /^h([1-6])$/i.exec(state.sliceDoc(tagName.from, tagName.to));
      if (!m) return;
      const close = node.lastChild?.name === 'CloseTag' ? node.lastChild : null;
      const text = htmlHeadingText(state.sliceDoc(open.to, close ? close.from : node.to));
      if (text) out.push({ level: Number(m[1]), text, from: node.from, line: state.doc.lineAt(node.from).number });
      return false;
    },
  });
  return out;
}
