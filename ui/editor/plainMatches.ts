// The starts of a plain query's matches in a long text, left to right and never
// overlapping, as `indexOf` finds them.
//
// Typing in the Find box asks again with the query one character longer each time.
// Every match of the longer query starts with a match of the shorter one, so where
// the last list was complete and its query cannot overlap itself (then that list holds
// every place the query occurs), the new list is read from it instead of from the
// whole text. The same query over the same text (the replacement or another option
// changed) answers the last list as it is.

export interface PlainMatches {
  starts: number[];
  /** False when the list stopped at the limit. */
  complete: boolean;
}

interface Last extends PlainMatches {
  text: string;
  needle: string;
  limit: number;
}

let last: Last | null = null;

/** Whether a proper prefix of `s` equals its suffix: two of its matches could then overlap. */
function canOverlap(s: string): boolean {
  for (let k = 1; k < s.length; k++) if (s.startsWith(s.slice(k))) return true;
  return false;
}

function scan(text: string, needle: string, limit: number): PlainMatches {
  const starts: number[] = [];
  for (let i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + needle.length)) {
    if (starts.length === limit) return { starts, complete: false };
    starts.push(i);
  }
  return { starts, complete: true };
}

function refine(text: string, needle: string, limit: number, from: number[]): PlainMatches {
  const starts: number[] = [];
  let end = 0;
  for (const i of from) {
    if (i < end || !text.startsWith(needle, i)) continue;
    if (starts.length === limit) return { starts, complete: false };
    starts.push(i);
    end = i + needle.length;
  }
  return { starts, complete: true };
}

/**
 * The starts of the matches of `needle` (not empty) in `text`, at most `limit` of them.
 * The answer is shared with the next call: callers must not change it.
 */
export function plainMatchStarts(text: string, needle: string, limit: number): PlainMatches {
  const prev = last;
  let found: PlainMatches;
  if (prev && prev.text === text && prev.needle === needle && prev.limit === limit) found = { starts: prev.starts, complete: prev.complete };
  else if (
    prev &&
    prev.text === text &&
    prev.complete &&
    needle.length > prev.needle.length &&
    needle.startsWith(prev.needle) &&
    !canOverlap(prev.needle)
  ) {
    found = refine(text, needle, limit, prev.starts);
  } else found = scan(text, needle, limit);
  last = { text, needle, limit, starts: found.starts, complete: found.complete };
  return found;
}
