// Syntax colouring that costs the same in a long file as in a short one.
//
// The library's highlighter walks the syntax tree from the first child of each node
// to the visible ones, which in a note of many thousand blocks, or a data file whose
// one array holds tens of thousands of records, takes longer than a frame on every
// keystroke. Here only the nodes that overlap the visible ranges are coloured, with
// the same highlight style: in Markdown the top-level blocks in view are picked out
// first (the tree's anonymous grouping nodes let that skip whole stretches); in other
// files each node that reaches past the view keeps only its children that overlap it.
import { syntaxTree } from '@codemirror/language';
import type { HighlightStyle } from '@codemirror/language';
import { type Extension, Prec, RangeSetBuilder } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { NodeProp, NodeType, Tree, type TreeBuffer } from '@lezer/common';
import { highlightTree } from '@lezer/highlight';

/** The top-level blocks of a tree that overlap [from, to], seen through anonymous nodes. */
export function blocksIn(tree: Tree, from: number, to: number): { trees: Tree[]; positions: number[] } {
  const trees: Tree[] = [];
  const positions: number[] = [];
  const walk = (t: Tree, base: number) => {
    for (let i = 0; i < t.children.length; i++) {
      const child: Tree | TreeBuffer = t.children[i];
      const at = base + t.positions[i];
      if (at + child.length < from || at > to) continue;
      if (child instanceof Tree && child.type.isAnonymous && !child.prop(NodeProp.mounted)) {
        walk(child, at);
      } else {
        trees.push(child instanceof Tree ? child : new Tree(NodeType.none, [child], [0], child.length));
        positions.push(at);
      }
    }
  };
  walk(tree, 0);
  return { trees, positions };
}

/**
 * A copy of `tree` that keeps, at every level, only the children that overlap
 * [from, to]: the same nodes at the same places within that range, so it colours the
 * range exactly as the whole tree does. Children inside the range, and those holding
 * another language's tree, are kept whole; only the few nodes that reach past an end
 * of the range are copied.
 */
export function prunedTree(tree: Tree, from: number, to: number): Tree {
  const prune = (t: Tree, base: number): Tree => {
    const children: (Tree | TreeBuffer)[] = [];
    const positions: number[] = [];
    for (let i = 0; i < t.children.length; i++) {
      const child: Tree | TreeBuffer = t.children[i];
      const at = base + t.positions[i];
      if (at + child.length < from || at > to) continue;
      const whole = !(child instanceof Tree) || (at >= from && at + child.length <= to) || child.prop(NodeProp.mounted);
      children.push(whole ? child : prune(child, at));
      positions.push(t.positions[i]);
    }
    return new Tree(t.type, children, positions, t.length, t.propValues);
  };
  return prune(tree, 0);
}

/** The Markdown tree cut to the top-level blocks that overlap [from, to]. */
function markdownBlocksIn(tree: Tree, from: number, to: number): Tree | null {
  const { trees, positions } = blocksIn(tree, from, to);
  return trees.length ? new Tree(tree.type, trees, positions, tree.length) : null;
}

/** What the colouring did last: the tree it coloured from and how far down. */
interface Coloured {
  tree: Tree;
  decoratedTo: number;
}

/**
 * A view plugin colouring the visible ranges of the tree cut to each by `cut`; after
 * each update `next` says whether to colour anew, move the colours with the changes,
 * or keep them.
 */
function viewHighlighter(
  style: HighlightStyle,
  cut: (tree: Tree, from: number, to: number) => Tree | null,
  next: (u: ViewUpdate, last: Coloured) => 'build' | 'map' | 'keep',
) {
  const marks = new Map<string, Decoration>();
  const mark = (cls: string) => {
    let d = marks.get(cls);
    if (!d) marks.set(cls, (d = Decoration.mark({ class: cls })));
    return d;
  };
  const build = (view: EditorView): DecorationSet => {
    const tree = syntaxTree(view.state);
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      const part = cut(tree, from, to);
      if (part) highlightTree(part, style, (a, b, cls) => builder.add(a, b, mark(cls)), from, to);
    }
    return builder.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      last: Coloured;
      constructor(view: EditorView) {
        this.decorations = build(view);
        this.last = { tree: syntaxTree(view.state), decoratedTo: view.viewport.to };
      }
      update(u: ViewUpdate) {
        const step = next(u, this.last);
        if (step === 'build') {
          this.decorations = build(u.view);
          this.last = { tree: syntaxTree(u.state), decoratedTo: u.view.viewport.to };
        } else if (step === 'map') {
          this.decorations = this.decorations.map(u.changes);
          this.last = { tree: this.last.tree, decoratedTo: u.changes.mapPos(this.last.decoratedTo, 1) };
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
}

const withStyle = (style: HighlightStyle, plugin: Extension): Extension => [
  style.module ? EditorView.styleModule.of(style.module) : [],
  Prec.high(plugin),
];

export function markdownHighlighting(style: HighlightStyle): Extension {
  return withStyle(
    style,
    viewHighlighter(
      style,
      markdownBlocksIn,
      (u) => (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state) ? 'build' : 'keep'),
    ),
  );
}

/**
 * Colouring for every other language. As with the library's highlighter, an edit
 * while the parse has not yet reached the end of the view keeps the colours already
 * there (moved with the text) instead of dropping those the shorter tree lacks.
 */
export function textHighlighting(style: HighlightStyle): Extension {
  return withStyle(
    style,
    viewHighlighter(style, prunedTree, (u, last) => {
      const tree = syntaxTree(u.state);
      const { viewport } = u.view;
      if (tree.length < viewport.to && tree.type === last.tree.type && u.changes.mapPos(last.decoratedTo, 1) >= viewport.to) {
        return 'map';
      }
      return tree !== last.tree || u.viewportChanged ? 'build' : 'keep';
    }),
  );
}
