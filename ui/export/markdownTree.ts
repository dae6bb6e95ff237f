// The Markdown syntax tree of a note for the exports, parsed with the GFM extensions.
// The last tree is kept for a while, so that a PDF and a Word export of the same text
// one after the other parse it once. The exports only read the tree.
import type { Root } from 'mdast';
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';

/** How long the last tree is kept after its last use. */
export const TREE_KEPT_MS = 60_000;

let last: { text: string; tree: Root } | null = null;
let forget: ReturnType<typeof setTimeout> | null = null;

/** The syntax tree of `text`; the same object for the same text while it is kept. */
export function markdownTree(text: string): Root {
  const tree = last !== null && last.text === text ? last.tree : (unified().use(remarkParse).use(remarkGfm).parse(text) as Root);
  last = { text, tree };
  if (forget !== null) clearTimeout(forget);
  forget = setTimeout(() => {
    last = null;
    forget = null;
  }, TREE_KEPT_MS);
  return tree;
}
