// "Fix list numbering": every ordered list of the note counts up from its start, in
// one change. First, numbered lines that a paragraph swallowed are set free (a list
// interrupts a paragraph only when it starts at 1); then every list is renumbered.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { ChangeSet, type ChangeSpec, type EditorState, type Text } from '@codemirror/state';
import type { SyntaxNode, Tree } from '@lezer/common';

const PARSE_BUDGET_MS = 5000;
const NUMBERED_LINE = /^([ \t]*)(\d{1,9})[.)](?:[ \t]|$)/;

/** Columns of leading white space, a tab counting 4. */
function columnsOf(blanks: string): number {
  let n = 0;
  for (const ch of blanks) n += ch === '\t' ? 4 : 1;
  return n;
}

function treeOf(state: EditorState): Tree {
  return ensureSyntaxTree(state, state.doc.length, PARSE_BUDGET_MS) ?? syntaxTree(state);
}

function eachChild(node: SyntaxNode, fn: (child: SyntaxNode) => void) {
  for (let c = node.firstChild; c; c = c.nextSibling) fn(c);
}

/** Pass 1: a line break before each list a paragraph swallowed, or "1" where a nested one must start. */
function freeSwallowedLists(tree: Tree, doc: Text): ChangeSpec[] {
  const out: ChangeSpec[] = [];
  const skip = new Set(['FencedCode', 'CodeBlock', 'HTMLBlock', 'Table', 'Blockquote']);
  const visit = (node: SyntaxNode) => {
    if (skip.has(node.name)) return;
    if (node.name === 'Paragraph') {
      const parent = node.parent?.name;
      if (parent !== 'Document' && parent !== 'ListItem') return;
      const first = doc.lineAt(node.from);
      const column = columnsOf(doc.sliceString(first.from, node.from).replace(/[^\t]/g, ' '));
      for (let pos = first.to + 1; pos <= node.to && pos <= doc.length; ) {
        const line = doc.lineAt(pos);
        const m = NUMBERED_LINE.exec(line.text);
        if (m) {
          const indent = columnsOf(m[1]);
          if (parent === 'Document') {
            if (indent <= 3) out.push({ from: line.from, insert: '\n' });
          } else if (indent >= column && m[2] !== '1') {
            const at = line.from + m[1].length;
            out.push({ from: at, to: at + m[2].length, insert: '1' });
          }
          break;
        }
        pos = line.to + 1;
      }
      return;
    }
    eachChild(node, visit);
  };
  visit(tree.topNode);
  return out;
}

/** Pass 2: each ordered list counts up from its first number (from 1 inside a list item). */
function renumber(tree: Tree, doc: Text): ChangeSpec[] {
  const out: ChangeSpec[] = [];
  const skip = new Set(['FencedCode', 'CodeBlock', 'HTMLBlock', 'Table']);
  const visit = (node: SyntaxNode) => {
    if (skip.has(node.name)) return;
    if (node.name === 'OrderedList') {
      let expected: number | null = node.parent?.name === 'ListItem' ? 1 : null;
      eachChild(node, (item) => {
        if (item.name !== 'ListItem') return;
        const mark = item.getChild('ListMark');
        const m = mark ? /^(\d+)[.)]$/.exec(doc.sliceString(mark.from, mark.to)) : null;
        if (mark && m) {
          if (expected === null) expected = Number(m[1]);
          if (m[1] !== String(expected)) out.push({ from: mark.from, to: mark.from + m[1].length, insert: String(expected) });
          expected++;
        }
      });
    }
    eachChild(node, visit);
  };
  visit(tree.topNode);
  return out;
}

/** The one change that fixes every ordered list of the note; null when nothing needs fixing. */
export function fixNumberingChanges(state: EditorState): ChangeSet | null {
  const first = ChangeSet.of(freeSwallowedLists(treeOf(state), state.doc), state.doc.length);
  const scratch = first.empty ? state : state.update({ changes: first }).state;
  const second = ChangeSet.of(renumber(treeOf(scratch), scratch.doc), scratch.doc.length);
  if (first.empty && second.empty) return null;
  return first.compose(second);
}
