// The headings of a document for the outline: ATX headings of a Markdown note from
// its syntax tree, h1 to h6 elements of an HTML file from its own.
import { ensureSyntaxTree, language, syntaxTree } from '@codemirror/language';
import type { ChangeSet, EditorState, Text } from '@codemirror/state';
import { IterMode, type SyntaxNode, Tree } from '@lezer/common';
import { textOfDoc } from './docText';
import type { OutlineHeading } from './outline';
import { scanHeadings } from './outlineScan';
import { PieceParser } from './pieceParse';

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

const ATX = /^ATXHeading([1-6])$/;

/** The headings among the top-level blocks of `tree`, whose text starts at `base` of `doc`. */
function headingsOfBlocks(tree: Tree, doc: Text, base: number): Found[] {
  const out: Found[] = [];
  for (let n = tree.topNode.firstChild; n; n = n.nextSibling) {
    const m = ATX.exec(n.name);
    if (!m) continue;
    const source = doc.sliceString(base + n.from, base + n.to);
    const text = markdownHeadingText(n, source, n.from);
    if (text) out.push({ level: Number(m[1]), text, from: n.from, lineDelta: 0 });
  }
  if (out.length > 0) {
    const first = doc.lineAt(base).number;
    for (const h of out) h.lineDelta = doc.lineAt(base + h.from).number - first;
  }
  return out;
}

// The note's tree is a run of pieces (anonymous nodes, in groups, their blocks in
// anonymous runs of their own) that an edit replaces one path at a time; every node
// left alone keeps its tree object. So each node's headings, relative to its start,
// and the line breaks it holds are worked out once and kept with it: a node is only
// read again when it is new, and the line of each node follows from the one before.
interface NodeHeadings {
  found: Found[];
  breaks: number;
  /** The list last handed out for this node, and where the node stood then. */
  at: number;
  line: number;
  out: OutlineHeading[];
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
  const made: NodeHeadings = { found, breaks, at: -1, line: 0, out: [] };
  nodeHeadings.set(tree, made);
  return made;
}

/** The ATX headings among the top-level blocks of a Markdown tree, in document order. */
export function markdownHeadingsOfTree(tree: Tree, doc: Text): OutlineHeading[] {
  if (!isRun(tree)) {
    return headingsOfBlocks(tree, doc, 0).map((h) => ({ level: h.level, text: h.text, from: h.from, line: 1 + h.lineDelta }));
  }
  const out: OutlineHeading[] = [];
  let pos = 0;
  let line = 1;
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i] as Tree;
    const at = tree.positions[i];
    line += countBreaks(doc, pos, at);
    const node = headingsOfNode(child, at, doc);
    if (node.found.length > 0) {
      if (node.at !== at || node.line !== line) {
        const base = line;
        node.at = at;
        node.line = line;
        node.out = node.found.map((h) => ({ level: h.level, text: h.text, from: at + h.from, line: base + h.lineDelta }));
      }
      for (const h of node.out) out.push(h);
    }
    line += node.breaks;
    pos = at + child.length;
  }
  return out;
}

/** The visible text of each ATX heading among the top-level blocks of `tree`, null for other blocks skipped. */
function headingTextsOfTree(tree: Tree, source: string): string[] {
  const out: string[] = [];
  for (let n = tree.topNode.firstChild; n; n = n.nextSibling) if (ATX.test(n.name)) out.push(markdownHeadingText(n, source, 0));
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
 * After an edit (`since`) the scan of the text the edit left alone is taken over; where
 * there is none to take over and `scan` is false, the list ends where the tree does.
 */
export function markdownHeadingsOf(
  state: EditorState,
  tree: Tree = syntaxTree(state),
  since?: SinceLast,
  scan = true,
): OutlineHeading[] {
  const doc = state.doc;
  const start = performance.now();
  const list = markdownHeadingsOfTree(tree, doc);
  const treeDone = performance.now();
  timePart(OUTLINE_TREE_MEASURE, start, treeDone);
  const rest = headingsPastTree(state, tree, since, scan);
  timePart(OUTLINE_REST_MEASURE, treeDone, performance.now());
  if (rest) for (const h of rest) list.push(h);
  return list;
}

/** User-timing entries (the last one of each only): what each part of a list costs the page. */
export const OUTLINE_TREE_MEASURE = 'penrik-outline-tree';
export const OUTLINE_REST_MEASURE = 'penrik-outline-rest';

function timePart(name: string, start: number, end: number): void {
  performance.clearMeasures?.(name);
  performance.measure?.(name, { start, end });
}

/** The headings past the end of the tree; null where there are none or none are known and `scan` is false. */
function headingsPastTree(state: EditorState, tree: Tree, since: SinceLast | undefined, scan: boolean): OutlineHeading[] | null {
  const doc = state.doc;
  const noteParser = state.facet(language)?.parser;
  if (tree.length >= doc.length || !noteParser) return null;
  // The headings' lines are read by the Markdown parser itself: the note's piecewise
  // parse would only add the work of cutting them into pieces.
  const parser = noteParser instanceof PieceParser ? noteParser.inner : noteParser;
  const from = tree.length;
  // The tree grows while the text stays: the scan of the text from an earlier end of
  // the tree holds the headings past the new one.
  let known = scanned.get(doc);
  if (!known && since) {
    known = scanAfterEdit(since, doc, tree) ?? undefined;
    if (known) scanned.set(doc, known);
  }
  let rest: OutlineHeading[];
  if (known && known.from <= from) {
    rest = known.list.filter((h) => h.from! >= from);
    // The tree's end is where every block before it has ended: the scan from there holds
    // these, and an edit before it can take them over.
    if (known.from < from) scanned.set(doc, { from, list: rest });
  } else if (!scan) return null;
  else {
    rest = scanHeadings(textOfDoc(doc), from, doc.lineAt(from).number, parser, headingTextsOfTree);
    scanned.set(doc, { from, list: rest });
  }
  return rest;
}

interface Scanned {
  /** Where the scan started: a place where every block before it has ended. */
  from: number;
  list: OutlineHeading[];
}

const scanned = new WeakMap<Text, Scanned>();

/**
 * The scan of an edited text, moved from the scan of the text before the edit: when
 * every change lies before where that scan started, the text from there on is the
 * same, and when the new tree shows that no block runs across that place either, the
 * scan from there finds the same headings, only further on.
 */
function scanAfterEdit(since: SinceLast, doc: Text, tree: Tree): Scanned | null {
  const before = scanned.get(since.doc);
  if (!before || since.changes.length !== since.doc.length || since.changes.newLength !== doc.length) return null;
  let lastChange = -1;
  since.changes.iterChangedRanges((_fromA, toA) => {
    lastChange = Math.max(lastChange, toA);
  });
  if (lastChange >= before.from) return null;
  const from = since.changes.mapPos(before.from, 1);
  if (tree.length < from) return null;
  // No block of the new tree runs across the place (the tree's own end is such a place).
  if (from < tree.length && tree.resolve(from, 0).parent !== null) return null;
  const shift = from - before.from;
  const lines = doc.lineAt(from).number - since.doc.lineAt(before.from).number;
  return {
    from,
    list: before.list.map((h) => ({ level: h.level, text: h.text, from: h.from! + shift, line: h.line! + lines })),
  };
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
