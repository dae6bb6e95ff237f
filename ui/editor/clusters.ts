// Keeps decorations on whole characters: a Thai vowel or tone mark belongs with its
// consonant, and a mark that ends between them would draw the two apart.
import { type EditorState, findClusterBreak } from '@codemirror/state';

/** The range widened, where needed, to the edges of the characters it touches. */
export function wholeCharacters(state: EditorState, from: number, to: number): [number, number] {
  return [clusterEdge(state, from, false), clusterEdge(state, to, true)];
}

// Characters that never begin a character of their own.
const EXTENDING = /[\p{M}\u200c\u200d\udc00-\udfff]/u;

/** Below this every character stands alone: no mark, joiner, surrogate or other extending part. */
const PLAIN_BELOW = 0x300;

function clusterEdge(state: EditorState, pos: number, forward: boolean): number {
  // Between two plain characters (most text) there is always an edge; only a carriage
  // return and the line feed after it hold together.
  if (pos > 0 && pos < state.doc.length) {
    const pair = state.doc.sliceString(pos - 1, pos + 1);
    const a = pair.charCodeAt(0);
    const b = pair.charCodeAt(1);
    if (a < PLAIN_BELOW && b < PLAIN_BELOW && !(a === 13 && b === 10)) return pos;
  }
  const line = state.doc.lineAt(pos);
  const offset = pos - line.from;
  if (offset === 0 || offset === line.length) return pos;
  // Characters are short: a few code units back there is an edge to walk forward from.
  const from = Math.max(0, offset - 32);
  const text = line.text.slice(from, Math.min(line.length, offset + 32));
  let edge = 0;
  while (edge < offset - from && EXTENDING.test(text[edge])) edge++;
  const rel = offset - from;
  while (edge < rel) {
    const next = findClusterBreak(text, edge);
    if (next > rel) return line.from + from + (forward ? next : edge);
    edge = next;
  }
  return pos;
}
