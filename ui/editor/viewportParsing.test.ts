// The parse kept up with the view of a long note, and a stretch past it, in short
// slices of its own: the library's background parse (on timers here, held back)
// then has nothing left to do.
import { syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { PARSE_AHEAD, installViewportParsing, viewportParsing } from './viewportParsing';

/** A note of about 600,000 characters: far longer than the view and the stretch past it. */
const LONG_NOTE = Array.from(
  { length: 6000 },
  (_, i) => `## Part ${i}\n\n${'Some words here, **bold** and `code`. '.repeat(2)}\n\n- item ${i}\n`,
).join('\n');

let removeChannel: () => void = () => {};
let view: EditorView | null = null;

beforeEach(() => {
  // The library parses on timers; holding them shows what this parse does alone.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  removeChannel = installViewportParsing();
});

afterEach(() => {
  view?.destroy();
  view = null;
  removeChannel();
  vi.useRealTimers();
});

const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Lets the slices run until the tree reaches `pos` (or the slices stop coming). */
async function parsedTo(v: EditorView, pos: () => number): Promise<number> {
  for (let i = 0; i < 20_000 && syntaxTree(v.state).length < pos(); i++) await nextTurn();
  // A few more turns: nothing parses past the stretch.
  for (let i = 0; i < 50; i++) await nextTurn();
  return syntaxTree(v.state).length;
}

describe('parsing with the view', () => {
  it.each([
    ['at the start', 0],
    ['in the middle', Math.floor(LONG_NOTE.length / 2)],
  ])('parses the view and the stretch past it, %s, and no further', async (_, at) => {
    const line = EditorState.create({ doc: LONG_NOTE }).doc.lineAt(at);
    view = new EditorView({
      state: EditorState.create({ doc: LONG_NOTE, selection: { anchor: line.from }, extensions: [editorMarkdown(), viewportParsing] }),
      parent: document.body,
      scrollTo: EditorView.scrollIntoView(line.from, { y: 'start' }),
    });
    const v = view;
    const target = () => Math.min(v.state.doc.length, v.viewport.to + PARSE_AHEAD);
    const reached = await parsedTo(v, target);
    expect(reached).toBeGreaterThanOrEqual(target());
    expect(reached).toBeLessThan(v.state.doc.length);

    // An edit in the view: the tree reaches as far again.
    v.dispatch({ changes: { from: line.from, insert: 'typed ' } });
    expect(await parsedTo(v, target)).toBeGreaterThanOrEqual(target());
  });

  it('parses a short note to its end', async () => {
    const doc = LONG_NOTE.slice(0, 50_000);
    view = new EditorView({ state: EditorState.create({ doc, extensions: [editorMarkdown(), viewportParsing] }), parent: document.body });
    expect(await parsedTo(view, () => doc.length)).toBe(doc.length);
  });
});
