// Tab and Shift+Tab on ordered list items: the lines move one level in or out and
// each moved item takes the number that follows its new neighbours.
import { ChangeSet, EditorSelection, type ChangeSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

const ORDERED = /^([ \t]*)(\d+)([.)])(?=[ \t]|$)/;
const BULLET = /^[ \t]*[-*+](?=[ \t]|$)/;
const STEP = 4;

function widthOf(blanks: string): number {
  let w = 0;
  for (const ch of blanks) w += ch === '\t' ? 4 : 1;
  return w;
}

const leading = (text: string) => /^[ \t]*/.exec(text)![0];

/** The number an item at `width` takes, looking upward from `lineNo - 1`. */
function numberFor(textOf: (n: number) => string, lineNo: number, width: number): number {
  for (let n = lineNo - 1; n >= 1; n--) {
    const text = textOf(n);
    if (text.trim() === '') continue;
    const w = widthOf(leading(text));
    const ordered = ORDERED.exec(text);
    if (ordered || BULLET.test(text)) {
      if (w === width) return ordered ? Number(ordered[2]) + 1 : 1;
      if (w < width) return 1;
      continue;
    }
    if (w < width) return 1;
  }
  return 1;
}

/** Tab (1) or Shift+Tab (-1) on ordered items; false when no selected line is one. */
export function orderedListIndent(view: EditorView, direction: 1 | -1): boolean {
  const { state } = view;
  const { from, to } = state.selection.main;
  const doc = state.doc;
  const first = doc.lineAt(from).number;
  let last = doc.lineAt(to).number;
  if (to > from && last > first && doc.line(last).from === to) last--;
  let any = false;
  for (let n = first; n <= last && !any; n++) any = ORDERED.test(doc.line(n).text);
  if (!any) return false;

  const changed = new Map<number, string>();
  const textOf = (n: number) => changed.get(n) ?? doc.line(n).text;
  const changes: ChangeSpec[] = [];
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    if (last > first && line.text.trim() === '') continue;
    const blanks = leading(line.text);
    const width = widthOf(blanks);
    const next = direction > 0 ? width + STEP : Math.max(0, width - STEP);
    if (next === width) continue;
    let text = ' '.repeat(next) + line.text.slice(blanks.length);
    changes.push({ from: line.from, to: line.from + blanks.length, insert: ' '.repeat(next) });
    const ordered = ORDERED.exec(text);
    if (ordered) {
      const number = String(numberFor(textOf, n, next));
      if (number !== ordered[2]) {
        const at = line.from + blanks.length;
        changes.push({ from: at, to: at + ordered[2].length, insert: number });
        text = ordered[1] + number + text.slice(ordered[1].length + ordered[2].length);
      }
    }
    changed.set(n, text);
  }
  if (changes.length === 0) return true;
  const set = ChangeSet.of(changes, doc.length);
  const selection = EditorSelection.create(
    state.selection.ranges.map((r) => EditorSelection.range(set.mapPos(r.anchor, 1), set.mapPos(r.head, 1))),
    state.selection.mainIndex,
  );
  view.dispatch({ changes: set, selection, userEvent: direction > 0 ? 'input.indent' : 'delete.dedent' });
  return true;
}
