// Reports the note's headings and the reading position to the outline feed.
//
// The library parses a long note only so far past the view; the outline needs every
// heading, so while a feed listens the parse goes on to the end in short slices, one
// task a frame, and the list is reported when the tree is complete; until then the
// part past the tree is read by a line scan, so the list is complete from the first
// report. Typing stops the slices until it pauses. The piecewise parse keeps an edit to its own
// piece, and the collection reads each unchanged part of the note once.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { ChangeSet, type Extension, type Text } from '@codemirror/state';
import type { Tree } from '@lezer/common';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { OutlineFeed, OutlineHeading } from './outline';
import { collectHtmlHeadings, markdownHeadingsOf, type SinceLast } from './outlineHeadings';
import { nextTask } from './viewportParsing';

export const REPORT_DELAY_MS = 150;
export const OUTLINE_MEASURE = 'penrik-outline-headings';
const SLICE_MS = 8;
/** How long typing must pause before the background parse goes on. */
export const PARSE_AFTER_TYPING_MS = 1000;
/** The reading line lies this far below the top of the visible area. */
export const READING_LINE_PX = 40;

export type HeadingSource = 'markdown' | 'html' | 'none';

/** The top edge of what is visible of the editor: its scroller and every scrolling ancestor. */
function visibleTop(view: EditorView): number {
  let top = Math.max(0, view.scrollDOM.getBoundingClientRect().top);
  for (let el = view.scrollDOM.parentElement; el; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (/(auto|scroll)/.test(style.overflowY)) top = Math.max(top, el.getBoundingClientRect().top);
  }
  return top;
}

export function readingOffset(view: EditorView): number {
  const y = visibleTop(view) + READING_LINE_PX - view.documentTop;
  return view.lineBlockAtHeight(Math.max(0, y)).from;
}

/**
 * The headings to report. After an edit the part past the tree is not scanned again as
 * a whole: the scan of the text before the edit (`since`) is taken over for what the
 * edit left alone.
 */
export function headingsOf(view: EditorView, source: HeadingSource, since?: SinceLast): OutlineHeading[] {
  if (source === 'markdown') return markdownHeadingsOf(view.state, syntaxTree(view.state), since);
  if (source === 'html') return collectHtmlHeadings(view.state, 0);
  return [];
}

export interface OutlineReporter {
  extension: Extension;
  /** Reports at once when the feed has changed (a new feed gets the list without waiting). */
  feedChanged(view: EditorView): void;
}

export function outlineReporter(
  getFeed: () => OutlineFeed | null,
  getSource: () => HeadingSource = () => 'markdown',
): OutlineReporter {
  const plugin = ViewPlugin.fromClass(
    class {
      private timer: ReturnType<typeof setTimeout> | null = null;
      private resume: ReturnType<typeof setTimeout> | null = null;
      private frame = 0;
      private parsing = false;
      private destroyed = false;
      private feed: OutlineFeed | null = null;
      /** An edit waits for its report: the parse goes on only after it. */
      private editPending = false;
      /** The text of the last report and the changes made to it since. */
      private reported: SinceLast | null = null;
      /** The last list worked out, and from what: the same text and tree give the same list. */
      private last: { doc: Text; tree: Tree; source: HeadingSource; headings: OutlineHeading[] } | null = null;

      constructor(private readonly view: EditorView) {
        // A note just opened gets its list as soon as it is on screen.
        this.schedule(true, 0);
        view.scrollDOM.ownerDocument.addEventListener('scroll', this.onScroll, true);
        for (const type of ['wheel', 'touchstart', 'keydown', 'mousedown']) {
          view.scrollDOM.addEventListener(type, this.onUser, { passive: true });
        }
      }

      update(u: ViewUpdate) {
        // The layout cannot be read during an update: a new feed gets its report
        // right after it.
        if (getFeed() !== this.feed) {
          queueMicrotask(() => {
            if (!this.destroyed) this.checkFeed();
          });
        }
        // With no one listening a keystroke costs nothing here: the next feed gets a
        // list made afresh.
        if (!getFeed()) {
          this.reported = null;
          this.editPending = false;
          return;
        }
        if (u.docChanged) {
          if (this.reported) this.reported.changes = this.reported.changes.compose(u.changes);
          this.editPending = true;
          this.schedule(true);
        }
        else if (syntaxTree(u.startState) !== syntaxTree(u.state)) this.schedule(false);
      }

      /** Reports at once when a feed arrives. */
      checkFeed() {
        const feed = getFeed();
        if (feed === this.feed) return;
        this.feed = feed;
        if (feed) this.report();
      }

      /** A changed text restarts the wait; a grown tree only asks for a report in time. */
      private schedule(restart: boolean, delay = REPORT_DELAY_MS) {
        if (this.timer !== null) {
          if (!restart) return;
          clearTimeout(this.timer);
        }
        this.timer = setTimeout(() => {
          this.timer = null;
          const edited = this.editPending;
          this.editPending = false;
          this.checkFeed();
          if (this.feed) this.report(edited);
        }, delay);
      }

      /** After an edit the rest past the tree is scanned again only where the edit changed it (a whole scan would cost every keystroke). */
      report(afterEdit = false) {
        const feed = getFeed();
        if (!feed || this.destroyed) return;
        const source = getSource();
        const { doc } = this.view.state;
        const tree = syntaxTree(this.view.state);
        const last = this.last;
        let headings: OutlineHeading[];
        if (last && last.doc === doc && last.tree === tree && last.source === source) headings = last.headings;
        else {
          const start = performance.now();
          headings = headingsOf(this.view, source, this.reported ?? undefined);
          // A user-timing entry (the last one only): what a refresh of the list costs the page.
          performance.clearMeasures?.(OUTLINE_MEASURE);
          performance.measure?.(OUTLINE_MEASURE, { start, end: performance.now() });
          this.last = { doc, tree, source, headings };
        }
        this.reported = { doc, changes: ChangeSet.empty(doc.length) };
        feed.onHeadings(headings);
        feed.onReadingPos(readingOffset(this.view));
        if (source !== 'markdown') return;
        // The list is whole without the tree: after typing, the parse waits for a longer pause.
        if (afterEdit) this.parseLater();
        else this.parseOn();
      }

      private parseLater() {
        if (this.resume !== null) clearTimeout(this.resume);
        this.resume = setTimeout(() => {
          this.resume = null;
          if (!this.editPending && !this.destroyed) this.parseOn();
        }, PARSE_AFTER_TYPING_MS);
      }

      /**
       * Parses on towards the end of the note while someone listens: one slice a frame,
       * after its painting, so the note shows and scrolls while the parse goes on.
       */
      private parseOn() {
        if (this.parsing || syntaxTree(this.view.state).length >= this.view.state.doc.length) return;
        this.parsing = true;
        requestAnimationFrame(() => nextTask(this.step));
      }

      private step = () => {
        this.parsing = false;
        if (this.destroyed || !getFeed()) return;
        // Typing goes first: the report due after the last keystroke parses on.
        if (this.editPending) return;
        const view = this.view;
        const tree = ensureSyntaxTree(view.state, view.state.doc.length, SLICE_MS);
        // The view takes the tree once it is complete (the report follows).
        if (!tree) this.parseOn();
        else if (tree !== syntaxTree(view.state)) view.dispatch({});
      };

      private onScroll = () => {
        if (this.frame) return;
        this.frame = requestAnimationFrame(() => {
          this.frame = 0;
          const feed = getFeed();
          if (feed && !this.destroyed) feed.onReadingPos(readingOffset(this.view));
        });
      };

      private onUser = () => getFeed()?.onUserScroll();

      destroy() {
        this.destroyed = true;
        if (this.timer !== null) clearTimeout(this.timer);
        if (this.resume !== null) clearTimeout(this.resume);
        if (this.frame) cancelAnimationFrame(this.frame);
        this.view.scrollDOM.ownerDocument.removeEventListener('scroll', this.onScroll, true);
        for (const type of ['wheel', 'touchstart', 'keydown', 'mousedown']) {
          this.view.scrollDOM.removeEventListener(type, this.onUser);
        }
      }
    },
  );
  return { extension: plugin, feedChanged: (view) => view.plugin(plugin)?.checkFeed() };
}
