// The parse kept up with the view of a long note, and a stretch past it, in short
// slices of its own: the library's background parse (on timers here, held back)
// then has nothing left to do.
import { Language, ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { json } from './jsonLanguage';
import { HAND_OVER_EVERY, PARSE_AHEAD, installViewportParsing, viewportParsing, wholeTextParsing } from './viewportParsing';

/** A note of about 600,000 characters: far longer than the view and the stretch past it. */
const LONG_NOTE = Array.from(
  { length: 6000 },
  (_, i) => `## Part ${i}\n\n${'Some words here, **bold** and `code`. '.repeat(2)}\n\n- item ${i}\n`,
).join('\n');

let removeChannel: () => void = () => {};
let view: EditorView | null = null;
/** The parse's frames, held until a test paints them. */
const frames: FrameRequestCallback[] = [];

beforeEach(() => {
  // The library parses on timers; holding them shows what this parse does alone.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  removeChannel = installViewportParsing();
  // The parse's frames are held until a test paints them; the library's measuring
  // needs a layout the test document lacks, so its frames never come.
  frames.length = 0;
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) =>
    new Error().stack?.includes('afterNextPaint') ? frames.push(f) : 0,
  );
});

afterEach(() => {
  vi.restoreAllMocks();
  view?.destroy();
  view = null;
  removeChannel();
  vi.useRealTimers();
});

/** Paints the frames held so far, and runs what waits for that paint. */
function paintFrame() {
  for (const f of frames.splice(0)) f(performance.now());
  vi.advanceTimersByTime(0);
}

const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Lets the slices run until the tree reaches `pos` (or the slices stop coming). */
async function parsedTo(v: EditorView, pos: () => number): Promise<number> {
  for (let i = 0; i < 20_000 && syntaxTree(v.state).length < pos(); i++) await nextTurn();
  // A few more turns: nothing parses past the stretch.
  for (let i = 0; i < 50; i++) await nextTurn();
  return syntaxTree(v.state).length;
}

/** A view of the long note scrolled to `from`, and how far its parse should reach. */
function openAt(from: number) {
  view = new EditorView({
    state: EditorState.create({ doc: LONG_NOTE, selection: { anchor: from }, extensions: [editorMarkdown(), viewportParsing] }),
    parent: document.body,
    scrollTo: EditorView.scrollIntoView(from, { y: 'start' }),
  });
  const v = view;
  return { v, target: () => Math.min(v.state.doc.length, v.viewport.to + PARSE_AHEAD) };
}

describe('parsing with the view', () => {
  it.each([
    ['at the start', 0],
    ['in the middle', Math.floor(LONG_NOTE.length / 2)],
  ])('parses the view and the stretch past it, %s, and no further', async (_, at) => {
    const line = EditorState.create({ doc: LONG_NOTE }).doc.lineAt(at);
    const { v, target } = openAt(line.from);
    const reached = await parsedTo(v, target);
    expect(reached).toBeGreaterThanOrEqual(target());
    expect(reached).toBeLessThan(v.state.doc.length);

    // An edit in the view: the tree reaches as far again (after the frame showing the
    // edit, which a page in a test never paints: its wait stands in).
    v.dispatch({ changes: { from: line.from, insert: 'typed ' } });
    vi.advanceTimersByTime(100);
    expect(await parsedTo(v, target)).toBeGreaterThanOrEqual(target());
  });

  it.each([
    ['the frame is painted', paintFrame],
    ['a hidden page waits out the frame', () => vi.advanceTimersByTime(100)],
  ])('after an edit, parses on only once %s', async (_, release) => {
    const line = EditorState.create({ doc: LONG_NOTE }).doc.lineAt(Math.floor(LONG_NOTE.length / 2));
    const { v, target } = openAt(line.from);
    // Typed before the parse reached the view: the slices wait for the frame.
    v.dispatch({ changes: { from: line.from, insert: 'typed ' } });
    expect(await parsedTo(v, target)).toBeLessThan(target());
    release();
    expect(await parsedTo(v, target)).toBeGreaterThanOrEqual(target());
  });

  it('parses a short note to its end', async () => {
    const doc = LONG_NOTE.slice(0, 50_000);
    view = new EditorView({ state: EditorState.create({ doc, extensions: [editorMarkdown(), viewportParsing] }), parent: document.body });
    expect(await parsedTo(view, () => doc.length)).toBe(doc.length);
  });

  it.each([
    ['after the stretch the slice parsed', LONG_NOTE.length - 10],
    ['within it', 10],
  ])('an edit %s keeps the work of a slice that ran out of time', (_, at) => {
    // A clock that moves a millisecond each time the parse reads it: a slice stops
    // after a fixed number of steps, whatever the machine.
    let now = 0;
    vi.spyOn(Date, 'now').mockImplementation(() => (now += 1));
    const edited = (slice: boolean) => {
      const state = EditorState.create({ doc: LONG_NOTE, extensions: [editorMarkdown(), viewportParsing] });
      if (slice) expect(ensureSyntaxTree(state, LONG_NOTE.length, 100)).toBeNull();
      return syntaxTree(state.update({ changes: { from: at, insert: 'typed ' } }).state).length;
    };
    // The edit's own parse alone reaches a short way; after the slice, the edit's
    // parse starts from what the slice reached.
    expect(edited(false)).toBeLessThan(LONG_NOTE.length / 10);
    expect(edited(true)).toBeGreaterThan(LONG_NOTE.length / 2);
  });

  it('while the tree is behind the view, an edit parses no further than the tree reached, and the slices reach the view after its frame', async () => {
    const line = EditorState.create({ doc: LONG_NOTE }).doc.lineAt(Math.floor(LONG_NOTE.length / 2));
    const { v, target } = openAt(line.from);
    // An update tells the library's parse where the view is.
    v.dispatch({});
    const before = syntaxTree(v.state).length;
    expect(before).toBeLessThan(v.viewport.from);
    // A clock that moves a millisecond each time it is read: the edit's own parse
    // would have its 20 readings to go on towards the view.
    let now = 0;
    const clock = vi.spyOn(Date, 'now').mockImplementation(() => (now += 1));
    v.dispatch({ changes: { from: line.from, insert: 'typed ' } });
    clock.mockRestore();
    expect(syntaxTree(v.state).length).toBeLessThanOrEqual(before);
    expect(await parsedTo(v, target)).toBeLessThan(target());
    paintFrame();
    expect(await parsedTo(v, target)).toBeGreaterThanOrEqual(target());
  });
});

/** A JSON file of about 800,000 characters, a record a few lines long after another. */
const LONG_JSON = JSON.stringify(
  { records: Array.from({ length: 5000 }, (_, i) => ({ id: i, name: `Record ${i}`, tags: ['a', 'b'], nested: { values: [i, i * 2] } })) },
  null,
  2,
);

describe('parsing a text file', () => {
  it('parses on past the view to the end of the text, and again after an edit in the middle', async () => {
    const from = EditorState.create({ doc: LONG_JSON }).doc.lineAt(Math.floor(LONG_JSON.length / 2)).from;
    view = new EditorView({
      state: EditorState.create({ doc: LONG_JSON, selection: { anchor: from }, extensions: [json(), wholeTextParsing] }),
      parent: document.body,
      scrollTo: EditorView.scrollIntoView(from, { y: 'start' }),
    });
    const v = view;
    expect(v.viewport.to + PARSE_AHEAD).toBeLessThan(LONG_JSON.length);
    expect(await parsedTo(v, () => v.state.doc.length)).toBe(LONG_JSON.length);

    // After an edit in the middle (and its frame), the tree reaches the end again, and
    // equals a fresh parse of the edited text.
    v.dispatch({ changes: { from: from + 4, insert: '"typed": 1, ' } });
    vi.advanceTimersByTime(100);
    expect(await parsedTo(v, () => v.state.doc.length)).toBe(v.state.doc.length);
    const tree = syntaxTree(v.state);
    const fresh = json().language.parser.parse(v.state.doc.toString());
    expect(tree.toString()).toBe(fresh.toString());
  });

  it('hands its tree over every stretch on the way to the end, and ends with the tree of a parse in one go', async () => {
    expect(LONG_JSON.length).toBeGreaterThan(3 * HAND_OVER_EVERY);
    // What the parse has read past the last tree it handed over: the nodes it holds
    // in its own list, which a key coming now would have to make into a tree.
    type Context = { parse: { parsedPos: number } | null; treeLen: number };
    const field = (Language as unknown as { state: Parameters<EditorState['field']>[0] }).state;
    let v: EditorView | null = null;
    const unbuilt = () => {
      const { context } = v!.state.field(field) as { context: Context };
      return context.parse ? context.parse.parsedPos - context.treeLen : 0;
    };
    // The parse reads the clock at each step: a clock that moves a millisecond every
    // 200 readings gives slices of a fixed number of steps, whatever the machine, and
    // looks at the parse as it goes.
    let reads = 0;
    let most = 0;
    vi.spyOn(Date, 'now').mockImplementation(() => {
      if (v) most = Math.max(most, unbuilt());
      return Math.floor(reads++ / 200);
    });
    v = view = new EditorView({ state: EditorState.create({ doc: LONG_JSON, extensions: [json(), wholeTextParsing] }), parent: document.body });
    expect(await parsedTo(v, () => LONG_JSON.length)).toBe(LONG_JSON.length);
    expect(most).toBeGreaterThan(HAND_OVER_EVERY / 2);
    expect(most).toBeLessThan(2 * HAND_OVER_EVERY);
    expect(syntaxTree(v.state).toString()).toBe(json().language.parser.parse(LONG_JSON).toString());
  });
});
