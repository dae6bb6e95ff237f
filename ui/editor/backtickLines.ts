// Whether a change reached a line that holds a backtick.
//
// A code fence, its info words and its closing line all sit on lines that hold a
// backtick. A change that leaves every such line as it was (no backtick taken away
// or brought in, no such line split, joined or moved apart from its neighbours'
// text) leaves every fenced block where and what it was, so what depends on the
// fences alone need not be worked out again over a whole note.
import type { ChangeSet, Text } from '@codemirror/state';

// A change spread over more than this is taken as touching one: reading that much
// costs as much as looking at the whole text again.
const MAX_READ = 64 * 1024;

function linesHoldBacktick(doc: Text, from: number, to: number): boolean {
  const start = doc.lineAt(from).from;
  const end = doc.lineAt(to).to;
  if (end - start > MAX_READ) return true;
  return doc.sliceString(start, end).includes('`');
}

/**
 * True when some changed range lies on a line (before or after the change) that
 * holds a backtick, or the change is too large to read cheaply.
 */
export function changeTouchesBacktickLines(changes: ChangeSet, before: Text, after: Text): boolean {
  let touched = false;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    touched ||= linesHoldBacktick(before, fromA, toA) || linesHoldBacktick(after, fromB, toB);
  });
  return touched;
}
