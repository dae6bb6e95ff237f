// Syntax colouring of Markdown that costs the same in a long note as in a short one.
//
// The library's highlighter walks the syntax tree from its first top-level block to
// the visible ones, which in a note of many thousand blocks takes longer than a
// frame on every keystroke. Here the blocks that overlap the visible ranges are
// picked out first (the tree's anonymous grouping nodes let that skip whole
// stretches), and only they are coloured, with the same highlight style.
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

export function markdownHighlighting(style: HighlightStyle): Extension {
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
      const { trees, positions } = blocksIn(tree, from, to);
      if (!trees.length) continue;
      const part = new Tree(tree.type, trees, positions, tree.length);
      highlightTree(part, style, (a, b, cls) => builder.add(a, b, mark(cls)), from, to);
    }
    return builder.finish();
  };
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) {
          this.decorations = build(u.view);
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
  return [style.module ? EditorView.styleModule.of(style.module) : [], Prec.high(plugin)];
}
