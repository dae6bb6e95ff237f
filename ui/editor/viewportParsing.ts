// Keeps the syntax tree up with the visible part of a long note, and a stretch past
// it. The library parses in the background in long slices with long pauses: after a
// jump into the middle of a note of several megabytes that leaves the text
// unformatted for many seconds, and, where the engine has no idle callbacks (WebKit),
// each of its slices holds the page for up to 100 ms, a stall in typing every half
// second. This parses on towards the end of the view, then on to as far past it as
// the library would go, in short slices, one task at a time, so typing and painting
// go on between them; the library then finds its work done. A slice due right after
// an edit waits until the frame showing the edit is painted: a key's paint never
// waits for parsing it does not need. In a text file the slices go on to the end of
// the text, handing over the tree they have reached every stretch of it.
import { Language, ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState, type Extension, type StateField } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { afterNextPaint } from '../shell/afterPaint';

const SLICE_MS = 8;
/** How far past the view the tree is kept: as far as the library's own parse looks ahead. */
export const PARSE_AHEAD = 100_000;

let channel: MessageChannel | null = null;
const queue: (() => void)[] = [];

// A message runs as its own task without the minimum delay that nested timers get;
// without the channel a timer does the same job, only slower.
export function nextTask(run: () => void) {
  if (!channel) {
    setTimeout(run, 0);
    return;
  }
  queue.push(run);
  channel.port2.postMessage(null);
}

/** How long a slice waits for a frame that a hidden page never paints. */
const NO_FRAME_MS = 100;


/** Opens the channel the parsing slices run through; answers the function that closes it. */
export function installViewportParsing(): () => void {
  const own = new MessageChannel();
  own.port1.onmessage = () => queue.shift()?.();
  channel = own;
  return () => {
    own.port1.close();
    own.port2.close();
    if (channel !== own) return;
    channel = null;
    // Slices still waiting would otherwise never run, and their views would stop parsing.
    for (const run of queue.splice(0)) setTimeout(run, 0);
  };
}

/** The library's parse state, which its typings leave out: the part this file uses. */
interface ParseState {
  context?: {
    takeTree?: () => void;
    treeLen?: number;
    viewport?: { from: number; to: number };
    parse?: { parsedPos?: number } | null;
  };
}
const parseState = (Language as unknown as { state?: StateField<ParseState> }).state;

/**
 * A slice that runs out of time keeps its work in the parse, but an edit starts the
 * library's parse again from the tree of the last slice that finished, and what the
 * unfinished one had reached is lost: while the parse catches up with the view, every
 * key would throw away the slices run since the one before. The parse hands over the
 * tree it has reached just before an edit, and the next parse starts from there.
 */
const keepParseOnEdit = EditorState.transactionExtender.of((tr) => {
  if (!tr.docChanged || !parseState) return null;
  const context = tr.startState.field(parseState, false)?.context;
  if (!context?.takeTree) return null;
  context.takeTree();
  // The edit's own parse would go on to the end of the view, for up to 20 ms before
  // the key is drawn, which while the tree is still behind the view it cannot reach:
  // it parses only as far as the tree already reached, and the slices after the key's
  // frame go on from there. The library tells the parse the view again after the update.
  const { treeLen, viewport } = context;
  if (typeof treeLen === 'number' && viewport && treeLen < viewport.to) {
    context.viewport = { from: Math.min(viewport.from, treeLen), to: treeLen };
  }
  return null;
});

/**
 * How much text a parse reads before it hands over its tree and goes on from there.
 * A parse keeps every node it reads in one growing list until it finishes: across
 * the slices of a whole text file of several megabytes that list grows to tens of
 * megabytes, lives long enough for the engine to count it among its old objects, and
 * is freed only by a full collection, which then falls on some key. It also makes the
 * tree taken on a key that comes before the parse is done cost as much as the list.
 * Taking the tree every so often keeps the list short-lived and that key cheap; the
 * parse that goes on reuses the tree taken, a few large pieces at a time.
 */
export const HAND_OVER_EVERY = 200_000;

/** Hands over the tree of a parse that has read HAND_OVER_EVERY characters past it. */
function handOverLongParse(state: EditorState) {
  if (!parseState) return;
  const context = state.field(parseState, false)?.context;
  const read = context?.parse?.parsedPos;
  if (typeof read !== 'number' || typeof context?.treeLen !== 'number' || !context.takeTree) return;
  if (read - context.treeLen >= HAND_OVER_EVERY) context.takeTree();
}

/**
 * The parse plugin. `toEnd`: once the view is parsed, go on to the end of the text
 * rather than a stretch past the view. A tree that stops short of the end is cut
 * there, and the parser cannot reuse the pieces it cut: every edit would parse the
 * stretch before that end again, as much work as the edited stretch itself.
 */
const parsePlugin = (toEnd: boolean) =>
  ViewPlugin.fromClass(
    class {
      private scheduled = false;
      private destroyed = false;
      /** The text changed since the last slice was queued: its frame comes first. */
      private edited = false;

      constructor(private readonly view: EditorView) {
        this.check();
      }

      update(u: ViewUpdate) {
        if (u.docChanged) this.edited = true;
        if (u.viewportChanged || u.docChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) this.check();
      }

      /** Where the tree should reach: the end of the view first, then the stretch past it. */
      private target(): number {
        const { viewport, state } = this.view;
        const tree = syntaxTree(state).length;
        if (tree < viewport.to) return viewport.to;
        return toEnd ? state.doc.length : Math.min(state.doc.length, viewport.to + PARSE_AHEAD);
      }

      private check() {
        if (this.scheduled || this.destroyed) return;
        if (syntaxTree(this.view.state).length >= this.target()) return;
        this.scheduled = true;
        this.queue();
      }

      private queue() {
        if (!this.edited) return nextTask(this.step);
        this.edited = false;
        afterNextPaint(this.step, NO_FRAME_MS);
      }

      private step = () => {
        if (this.destroyed) return;
        // An edit came after this slice was queued: let its frame be painted first.
        if (this.edited) return this.queue();
        this.scheduled = false;
        const { state } = this.view;
        // A slice that does not finish keeps its work in the parse; the view takes the
        // tree once it reaches the target (an update for each slice would cost every
        // plugin a look for nothing).
        const tree = ensureSyntaxTree(state, this.target(), SLICE_MS);
        if (!tree) {
          if (toEnd) handOverLongParse(state);
          this.check();
        }
        else if (tree !== syntaxTree(state)) this.view.dispatch({});
      };

      destroy() {
        this.destroyed = true;
      }
    },
  );

/** For notes: the view and a stretch past it. */
export const viewportParsing: Extension = [parsePlugin(false), keepParseOnEdit];

/** For text files (JSON and code), where each key's parse is all the language costs: the view first, then the whole text. */
export const wholeTextParsing: Extension = [parsePlugin(true), keepParseOnEdit];
