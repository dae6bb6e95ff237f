import { type ChangeSet, type ChangeSpec, EditorState, RangeSet, type RangeComparator, type Text } from '@codemirror/state';
import { Decoration, type DecorationSet, WidgetType } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { seededRandom } from './fieldTestSupport';
import { withoutSharedPointChunks } from './sharedPointChunks';

/** A block standing in for a diagram, equal to another of the same text. */
class Box extends WidgetType {
  constructor(readonly text: string) {
    super();
  }
  eq(other: Box) {
    return other.text === this.text;
  }
  toDOM() {
    return document.createElement('div');
  }
}

const bold = Decoration.mark({ class: 'bold' });

/** Every line starting with "@" replaced by a block, unless the caret is on it. */
function blockAt(doc: Text, n: number, caret: number) {
  const line = doc.line(n);
  if (!line.text.startsWith('@') || (caret >= line.from && caret <= line.to)) return null;
  return Decoration.replace({ widget: new Box(line.text), block: true }).range(line.from, line.to);
}

function blocks(doc: Text, caret: number): DecorationSet {
  const ranges = [];
  for (let n = 1; n <= doc.lines; n++) {
    const r = blockAt(doc, n, caret);
    if (r) ranges.push(r);
  }
  return Decoration.set(ranges);
}

/**
 * The blocks after a change, made the way the editor's fields make them: the old set
 * mapped, and only the lines the change or the caret touched made again, so chunks
 * elsewhere keep their identity.
 */
function nextBlocks(set: DecorationSet, doc: Text, changes: ChangeSet, caretBefore: number, caret: number): DecorationSet {
  const mapped = set.map(changes);
  const lines = new Set<number>();
  changes.iterChangedRanges((_fa, _ta, from, to) => {
    for (let n = doc.lineAt(from).number; n <= doc.lineAt(to).number; n++) lines.add(n);
  });
  lines.add(doc.lineAt(changes.mapPos(caretBefore)).number);
  lines.add(doc.lineAt(caret).number);
  let out = mapped;
  for (const n of [...lines].sort((a, b) => a - b)) {
    const line = doc.line(n);
    const add = blockAt(doc, n, caret);
    out = out.update({ filterFrom: line.from, filterTo: line.to, filter: (f, t) => t < line.from || f > line.to, add: add ? [add] : [] });
  }
  return out;
}

/** Marks on every "*" word, some lying under blocks. */
function marks(doc: Text): DecorationSet {
  const ranges = [];
  const text = doc.toString();
  for (const m of text.matchAll(/\*\w+/g)) ranges.push(bold.range(m.index, m.index + m[0].length));
  return Decoration.set(ranges);
}

/** The stretches a comparison reports, as the view collects them. */
function reported(compare: typeof RangeSet.compare, a: DecorationSet[], b: DecorationSet[], changes: ChangeSet, minPointSize?: number): string[] {
  const out: string[] = [];
  const comparator: RangeComparator<Decoration> = {
    compareRange: (from, to) => void out.push(`range ${from}-${to}`),
    comparePoint: (from, to) => void out.push(`point ${from}-${to}`),
    boundChange: (pos) => void out.push(`bound ${pos}`),
  };
  compare.call(RangeSet, a, b, changes, comparator, minPointSize);
  return out;
}

const library = RangeSet.compare;
const patched = withoutSharedPointChunks(library.bind(RangeSet));

function note(): string {
  const lines = [];
  // Enough blocks for several chunks of the set.
  for (let i = 0; i < 1500; i++) lines.push(i % 3 === 1 ? `@diagram ${i} *w${i}` : `line ${i}${i % 7 === 0 ? ' *bold' : ''}`);
  return lines.join('\n');
}

describe('the decoration comparison that passes over unchanged widget chunks', () => {
  const cases: { name: string; edit: (doc: Text, random: () => number) => { changes: ChangeSpec; caret: number } }[] = [
    {
      name: 'a letter typed in prose',
      edit: (doc, random) => {
        const line = doc.line(3 * Math.floor(random() * (doc.lines / 3)) + 1);
        return { changes: { from: line.to, insert: 'x' }, caret: line.to + 1 };
      },
    },
    {
      name: 'a block made or unmade at a line start',
      edit: (doc, random) => {
        const line = doc.line(1 + Math.floor(random() * doc.lines));
        const changes = line.text.startsWith('@') ? { from: line.from, to: line.from + 1 } : { from: line.from, insert: '@' };
        return { changes, caret: Math.max(0, line.from - 1) };
      },
    },
    {
      name: 'a stretch of lines deleted across blocks',
      edit: (doc, random) => {
        const from = Math.floor(random() * doc.length);
        const to = Math.min(doc.length, from + Math.floor(random() * 400));
        return { changes: { from, to }, caret: from };
      },
    },
    {
      name: 'the caret moved onto a far block, no text changed',
      edit: (doc, random) => ({ changes: [], caret: doc.line(3 * Math.floor(random() * (doc.lines / 3)) + 2).from }),
    },
  ];

  it.each(cases)('reports what the library reports: $name', ({ edit }) => {
    const random = seededRandom(41);
    let state = EditorState.create({ doc: note() });
    let caret = 0;
    let blockSet = blocks(state.doc, caret);
    let markSet = marks(state.doc);
    for (let step = 0; step < 60; step++) {
      const { changes: spec, caret: nextCaret } = edit(state.doc, random);
      const tr = state.update({ changes: spec });
      const changes = tr.changes;
      const nextBlockSet = nextBlocks(blockSet, tr.state.doc, changes, caret, nextCaret);
      const nextMarkSet = changes.empty ? markSet : marks(tr.state.doc);
      const before = [blockSet, markSet];
      const after = [nextBlockSet, nextMarkSet];
      // The heights' comparison, of points alone, reports the very same stretches.
      expect(reported(patched, before, after, changes, 0)).toEqual(reported(library, before, after, changes, 0));
      // The drawing's comparison may also report the edges of marks a block hides,
      // but never leaves out a stretch the library reports.
      const drawn = new Set(reported(patched, before, after, changes));
      expect(reported(library, before, after, changes).filter((r) => !drawn.has(r))).toEqual([]);
      state = tr.state;
      caret = nextCaret;
      blockSet = nextBlockSet;
      markSet = nextMarkSet;
    }
  });
});
