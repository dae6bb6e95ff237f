import { EditorState, type Extension, StateField } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { seededRandom } from './fieldTestSupport';
import { settledHeights, settledHeightsTaught } from './settledHeights';

/** A block standing in for a diagram: its height follows its text, so edits change heights. */
class Box extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  eq(other: Box) {
    return other.text === this.text;
  }
  get estimatedHeight() {
    return 20 + 7 * this.text.length;
  }
  toDOM() {
    return document.createElement('div');
  }
}

/** Every line starting with "@" drawn as a block. */
function boxes(state: EditorState): DecorationSet {
  const ranges = [];
  for (let n = 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    if (line.text.startsWith('@')) ranges.push(Decoration.replace({ widget: new Box(line.text), block: true }).range(line.from, line.to));
  }
  return Decoration.set(ranges);
}

const boxField = StateField.define<DecorationSet>({
  create: boxes,
  update: (value, tr) => (tr.docChanged ? boxes(tr.state) : value),
  provide: (f) => EditorView.decorations.from(f),
});

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function mount(doc: string, extensions: Extension[]) {
  const parent = document.createElement('div');
  document.body.append(parent);
  const view = new EditorView({ state: EditorState.create({ doc, extensions }), parent });
  views.push(view);
  return view;
}

/** Each line's top and height as the view's height map has them. */
function heights(view: EditorView): string[] {
  const out: string[] = [];
  for (let n = 1; n <= view.state.doc.lines; n++) {
    const block = view.lineBlockAt(view.state.doc.line(n).from);
    out.push(`${n}: ${block.top}+${block.height}`);
  }
  return out;
}

describe('the height map walk that passes over settled subtrees', () => {
  it('gives every line the height a view built afresh gives it, through random edits', () => {
    const lines = [];
    for (let i = 0; i < 600; i++) lines.push(i % 5 === 2 ? `@diagram ${i}` : `line ${i}`);
    const view = mount(lines.join('\n'), [boxField, settledHeights]);
    expect(settledHeightsTaught()).toBe(true);

    const random = seededRandom(29);
    const pieces = ['x', '\n', '\n\n', '@', '@box\n', 'text\n@tall box here\n'];
    for (let step = 0; step < 120; step++) {
      const doc = view.state.doc;
      const at = Math.floor(random() * doc.length);
      if (random() < 0.3) {
        const to = Math.min(doc.length, at + Math.floor(random() * 40));
        view.dispatch({ changes: { from: at, to } });
      } else {
        const line = doc.lineAt(at);
        // Half the time at a line's start, where "@" makes or unmakes a block.
        const pos = random() < 0.5 ? line.from : at;
        view.dispatch({ changes: { from: pos, insert: pieces[Math.floor(random() * pieces.length)] } });
      }
      if (step % 20 === 19) {
        const fresh = mount(view.state.doc.toString(), [boxField]);
        expect(heights(view)).toEqual(heights(fresh));
        expect(view.contentHeight).toBe(fresh.contentHeight);
      }
    }
  });
});
