// The headings of a document for the outline: ATX headings of a Markdown note from
// its syntax tree, h1 to h6 elements of an HTML file from its own.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import type { EditorState, Text } from '@codemirror/state';
import { IterMode, type SyntaxNode, Tree } from '@lezer/common';
import type { OutlineHeading } from './outline';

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

// The note's tree is a run of pieces (anonymous nodes) that an edit replaces one at a
// time; an unchanged piece keeps its tree object, so its headings are read once.
const pieceHeadings = new WeakMap<Tree, Found[]>();

const isAnonTree = (t: unknown): t is Tree => t instanceof Tree && t.type.isAnonymous;

function collectFromPieces(tree: Tree, doc: Text, base: number, out: OutlineHeading[]): void {
  for (let i = 0; i < tree.children.length; i++) {
    const child = tree.children[i] as Tree;
    const at = base + tree.positions[i];
    if (child.children.length > 0 && child.children.every(isAnonTree)) {
      collectFromPieces(child, doc, at, out); // a group of pieces
      continue;
    }
    let found = pieceHeadings.get(child);
    if (!found) {
      found = headingsOfBlocks(child, doc, at);
      pieceHeadings.set(child, found);
    }
    if (found.length === 0) continue;
    const line = doc.lineAt(at).number;
    for (const h of found) out.push({ level: h.level, text: h.text, from: at + h.from, line: line + h.lineDelta });
  }
}

/** The ATX headings among the top-level blocks of a Markdown tree, in document order. */
export function markdownHeadingsOfTree(tree: Tree, doc: Text): OutlineHeading[] {
  if (tree.children.length > 0 && tree.children.every(isAnonTree)) {
    const out: OutlineHeading[] = [];
    collectFromPieces(tree, doc, 0, out);
    return out;
  }
  return headingsOfBlocks(tree, doc, 0).map((h) => ({ level: h.level, text: h.text, from: h.from, line: 1 + h.lineDelta }));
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
