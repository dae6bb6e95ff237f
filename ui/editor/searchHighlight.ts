// Marks the matches of the find panel's query. The library marks matches only while
// its own panel is open, which this program does not use.
//
// Only the lines on screen (and a margin around them) are marked, not the whole
// rendered range, which reaches far past the screen: a one-letter query matches
// nearly every line, and every marked line is drawn again when the query changes.
// The marks follow the screen as it scrolls.
import { getSearchQuery, type SearchQuery } from '@codemirror/search';
import { type Range, StateEffect, type Transaction } from '@codemirror/state';
import { type BlockInfo, Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { wholeCharacters } from './clusters';
import { eachMatchIn } from './editorSearch';

export const MATCHES_PER_RANGE = 5000;
/** How far past the screen's edges the marks reach, in pixels. */
export const MARGIN_PX = 300;
/** The marks move once the screen comes this close to the edge of the marked lines, in pixels. */
const SLACK_PX = 100;
const matchMark = Decoration.mark({ class: 'cm-searchMatch' });

/** Asks the marks to follow the screen, where it now is. */
const followScreen = StateEffect.define<Span | null>();

/** A stretch of the document, by height from its top. */
interface Span {
  top: number;
  bottom: number;
}

/** The part of the document on screen, by height, read from the page; null while the editor is not laid out. */
function screenNow(view: EditorView): Span | null {
  const rect = view.scrollDOM.getBoundingClientRect();
  const docTop = view.documentTop;
  const top = Math.max(rect.top, 0) - docTop;
  const bottom = Math.min(rect.bottom, window.innerHeight) - docTop;
  return bottom > top ? { top, bottom } : null;
}

/**
 * The part of the document on screen as the view last measured it (reading the page
 * during an update would force a layout); null where the view has not measured it.
 */
function screenMeasured(view: EditorView): Span | null {
  const state = (view as unknown as { viewState?: { visibleTop?: unknown; visibleBottom?: unknown } }).viewState;
  const top = state?.visibleTop;
  const bottom = state?.visibleBottom;
  return typeof top === 'number' && typeof bottom === 'number' && bottom > top ? { top, bottom } : null;
}

interface ScrollAsked {
  head: number;
  y: string;
}

/** The kind of effect `EditorView.scrollIntoView` makes (the library does not export it). */
let scrollEffectType: unknown = null;
const kindOf = (e: StateEffect<unknown>) => (e as unknown as { type: unknown }).type;

/** Where the update's transactions ask the view to scroll to, if they do. */
function scrollAsked(trs: readonly Transaction[]): ScrollAsked | null {
  scrollEffectType ??= kindOf(EditorView.scrollIntoView(0));
  let asked: ScrollAsked | null = null;
  for (const tr of trs) {
    if (tr.scrollIntoView) asked = { head: tr.state.selection.main.head, y: 'nearest' };
    for (const e of tr.effects) {
      const value = kindOf(e) === scrollEffectType ? (e.value as { range?: { head?: unknown }; y?: unknown; isSnapshot?: boolean }) : null;
      if (value && !value.isSnapshot && typeof value.range?.head === 'number') {
        asked = { head: value.range.head, y: typeof value.y === 'string' ? value.y : 'nearest' };
      }
    }
  }
  return asked;
}

/** The screen once the asked scroll is done, as the view works it out. */
function screenAfter(view: EditorView, screen: Span, asked: ScrollAsked): Span {
  const height = screen.bottom - screen.top;
  const line = view.lineBlockAt(Math.min(asked.head, view.state.doc.length));
  const end = view.lineBlockAt(view.state.doc.length).bottom;
  let top = screen.top;
  if (asked.y === 'center') top = (line.top + line.bottom) / 2 - height / 2;
  else if (asked.y === 'start') top = line.top;
  else if (asked.y === 'end') top = line.bottom - height;
  else if (line.top < screen.top) top = line.top;
  else if (line.bottom > screen.bottom) top = line.bottom - height;
  top = Math.max(0, Math.min(top, end - height));
  return { top, bottom: top + height };
}

interface HeightMap {
  lineBlockAtHeight(height: number): BlockInfo;
}

/**
 * The view's line heights as it last measured them. The public lookup by height may
 * not be called during an update, and outside one it forces a layout reading; the
 * marks only need the heights the view already has.
 */
function heightsOf(view: EditorView): HeightMap | null {
  const state = (view as unknown as { viewState?: Partial<HeightMap> }).viewState;
  return typeof state?.lineBlockAtHeight === 'function' ? (state as HeightMap) : null;
}

/** The lines from `top - margin` to `bottom + margin`, as document positions. */
function linesOf(heights: HeightMap, span: Span, margin: number): { from: number; to: number } {
  return { from: heights.lineBlockAtHeight(span.top - margin).from, to: heights.lineBlockAtHeight(span.bottom + margin).to };
}

/**
 * The stretches to mark: the lines around the screen, and around where the update
 * scrolls to; the whole rendered range where the screen is unknown.
 */
function bandsOf(view: EditorView, screen: Span | null, asked: ScrollAsked | null): { from: number; to: number }[] {
  const heights = heightsOf(view);
  if (!screen || !heights) return [{ from: 0, to: view.state.doc.length }];
  const bands = [linesOf(heights, screen, MARGIN_PX)];
  if (asked) {
    const next = linesOf(heights, screenAfter(view, screen, asked), MARGIN_PX);
    if (next.from <= bands[0].to && next.to >= bands[0].from) {
      bands[0] = { from: Math.min(next.from, bands[0].from), to: Math.max(next.to, bands[0].to) };
    } else bands.push(next);
  }
  return bands.sort((a, b) => a.from - b.from);
}

function marks(view: EditorView, query: SearchQuery, bands: { from: number; to: number }[]): DecorationSet {
  if (!query.valid) return Decoration.none;
  const out: Range<Decoration>[] = [];
  for (const band of bands) {
    for (const range of view.visibleRanges) {
      const from = Math.max(range.from, band.from);
      const to = Math.min(range.to, band.to);
      if (from >= to) continue;
      eachMatchIn(view.state, query, from, to, MATCHES_PER_RANGE, (mFrom, mTo) => {
        if (mTo > mFrom) {
          const [a, b] = wholeCharacters(view.state, mFrom, mTo);
          out.push(matchMark.range(a, b));
        }
      });
    }
  }
  return Decoration.set(out, true);
}

/** Whether two queries find the same matches: a new replacement alone leaves the marks as they are. */
function findsTheSame(a: SearchQuery, b: SearchQuery): boolean {
  return (
    a.search === b.search &&
    a.caseSensitive === b.caseSensitive &&
    a.regexp === b.regexp &&
    a.wholeWord === b.wholeWord &&
    a.literal === b.literal &&
    a.valid === b.valid
  );
}

export const searchMatchHighlight = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    query: SearchQuery;
    bands: { from: number; to: number }[] = [];
    constructor(view: EditorView) {
      this.query = getSearchQuery(view.state);
      this.decorations = this.mark(view, screenMeasured(view), null);
    }
    mark(view: EditorView, screen: Span | null, asked: ScrollAsked | null): DecorationSet {
      if (!this.query.valid) {
        this.bands = [];
        return Decoration.none;
      }
      this.bands = bandsOf(view, screen, asked);
      return marks(view, this.query, this.bands);
    }
    /**
     * Whether the marked lines still reach past the screen's edges (or up to the
     * rendered range's ends), where it is now or after the asked scroll.
     */
    covers(view: EditorView, now: Span | null, asked: ScrollAsked | null = null): boolean {
      if (!this.query.valid) return true;
      const heights = heightsOf(view);
      if (!now || !heights) return true;
      const want = linesOf(heights, asked ? screenAfter(view, now, asked) : now, SLACK_PX);
      const from = Math.max(want.from, view.viewport.from);
      const to = Math.min(want.to, view.viewport.to);
      return this.bands.some((b) => b.from <= from && b.to >= to);
    }
    update(u: ViewUpdate) {
      const query = getSearchQuery(u.state);
      const asked = u.transactions.length > 0 ? scrollAsked(u.transactions) : null;
      const follow = u.transactions.flatMap((tr) => tr.effects.filter((e) => e.is(followScreen)));
      const screen = follow.length > 0 ? follow[follow.length - 1].value : screenMeasured(u.view);
      if (u.docChanged || u.viewportChanged || follow.length > 0 || !findsTheSame(query, this.query)) {
        this.query = query;
        this.decorations = this.mark(u.view, screen, asked);
      } else if ((asked || u.geometryChanged) && !this.covers(u.view, screen, asked)) {
        this.decorations = this.mark(u.view, screen, asked);
      }
    }
  },
  {
    decorations: (v) => v.decorations,
    eventObservers: {
      // The view measures the new screen only in its next frame: the page is read here.
      scroll(_e, view) {
        if (!this.query.valid) return;
        const screen = screenNow(view);
        if (!this.covers(view, screen)) view.dispatch({ effects: followScreen.of(screen) });
      },
    },
  },
);
