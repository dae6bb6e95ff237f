// Selected inline code keeps its selection colour above the code's own background.
import { syntaxTree } from '@codemirror/language';
import { type Range } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { wholeCharacters } from './clusters';

const selectedCode = Decoration.mark({ class: 'cm-md-code-selected' });

export function inlineCodeSelectionMarks(view: EditorView): DecorationSet {
  const { state } = view;
  const tree = syntaxTree(state);
  const out: Range<Decoration>[] = [];
  for (const sel of state.selection.ranges) {
    if (sel.empty) continue;
    for (const vis of view.visibleRanges) {
      const from = Math.max(sel.from, vis.from);
      const to = Math.min(sel.to, vis.to);
      if (from >= to) continue;
      tree.iterate({
        from,
        to,
        enter: (n) => {
          if (n.name !== 'InlineCode') return;
          const a = Math.max(n.from, from);
          const b = Math.min(n.to, to);
          if (a < b) out.push(selectedCode.range(...wholeCharacters(state, a, b)));
          return false;
        },
      });
    }
  }
  return Decoration.set(out, true);
}

export const inlineCodeSelection = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = inlineCodeSelectionMarks(view);
    }
    update(u: ViewUpdate) {
      if (u.selectionSet || u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) {
        this.decorations = inlineCodeSelectionMarks(u.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);
