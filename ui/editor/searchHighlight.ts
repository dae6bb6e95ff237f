// Marks the matches of the find panel's query. The library marks matches only while
// its own panel is open, which this program does not use.
import { getSearchQuery, type SearchQuery } from '@codemirror/search';
import { type Range } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { wholeCharacters } from './clusters';
import { eachMatchIn } from './editorSearch';

export const MATCHES_PER_RANGE = 5000;
const matchMark = Decoration.mark({ class: 'cm-searchMatch' });

function marks(view: EditorView, query: SearchQuery): DecorationSet {
  if (!query.valid) return Decoration.none;
  const out: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    eachMatchIn(view.state, query, from, to, MATCHES_PER_RANGE, (mFrom, mTo) => {
      if (mTo > mFrom) {
        const [a, b] = wholeCharacters(view.state, mFrom, mTo);
        out.push(matchMark.range(a, b));
      }
    });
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
    constructor(view: EditorView) {
      this.query = getSearchQuery(view.state);
      this.decorations = marks(view, this.query);
    }
    update(u: ViewUpdate) {
      const query = getSearchQuery(u.state);
      if (u.docChanged || u.viewportChanged || !findsTheSame(query, this.query)) {
        this.query = query;
        this.decorations = marks(u.view, query);
      }
    }
  },
  { decorations: (v) => v.decorations },
);
