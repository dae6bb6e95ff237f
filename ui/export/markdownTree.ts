// The Markdown syntax tree of a note for the exports, parsed with the GFM extensions.
// The last tree is held weakly, so that a PDF and a Word export of the same text one
// after the other parse it once while the engine has not needed its memory, and a
// large note's tree never outlives the exports that used it. The exports only read
// the tree.
import type { Root } from 'mdast';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';

let last: { text: string; tree: WeakRef<Root> } | null = null;

/** The syntax tree of `text`; the same object for the same text while it lives. */
export function markdownTree(text: string): Root {
  const kept = last !== null && last.text === text ? last.tree.deref() : undefined;
  if (kept !== undefined) return kept;
  const tree = unified().use(remarkParse).use(remarkGfm).parse(text) as Root;
  last = { text, tree: new WeakRef(tree) };
  return tree;
}
