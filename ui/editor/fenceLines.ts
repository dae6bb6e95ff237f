// Whether a change reached a line that holds a run of three backticks.
//
// A backtick code fence, its info words and its closing line all sit on lines that
// hold "```". A change that leaves every such line as it was (no run taken away or
// made, no such line split, joined or moved apart from its neighbours' text) leaves
// every backtick fence where and what it was, so what depends on those fences alone
// (whether a note holds a plan block) need not be worked out again over a whole note.
// Inline code, one or two backticks, is typed often and reaches no fence.
import type { ChangeSet, Text } from '@codemirror/state';

// A change spread over more than this is taken as touching one: reading that much
// costs as much as looking at the whole text again.
const MAX_READ = 64 * 1024;

const FENCE_RUN = '```';

function linesHoldFenceRun(doc: Text, from: number, to: number): boolean {
  const start = doc.lineAt(from).from;
  const end = doc.lineAt(to).to;
  if (end - start > MAX_READ) return true;
  return doc.sliceString(start, end).includes(FENCE_RUN);
}

/**
 * True when some changed range lies on a line (before or after the change) that
 * holds "```", or the change is too large to read cheaply.
 */
export function changeTouchesFenceLines(changes: ChangeSet, before: Text, after: Text): boolean {
  let touched = false;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    touched ||= linesHoldFenceRun(before, fromA, toA) || linesHoldFenceRun(after, fromB, toB);
  });
  return touched;
}
