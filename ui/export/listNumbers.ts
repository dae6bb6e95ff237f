// Numbers of ordered-list items: one rule for the editor's numbers and the exports'
// outline labels ("2." at the top, "2.1" and "2.1.3" below).

/** One open list, outermost first in a stack: its kind and the number of its current item. */
export interface OpenList {
  ordered: boolean;
  counter: number;
}

/** "3." for one number; "2.1", "2.1.3" for several (no final point). */
export function outlineLabel(numbers: readonly number[]): string {
  if (numbers.length === 1) return `${numbers[0]}.`;
  return numbers.join('.');
}

/**
 * The label drawn in front of an ordered item. Without `outline` it is the innermost
 * counter and a point; with it, the counters of the innermost run of nested ordered
 * lists, so a numbered list inside a bulleted item starts a fresh single level.
 */
export function listMarkerLabel(stack: readonly OpenList[], outline: boolean): string {
  const inner = stack.length > 0 ? stack[stack.length - 1].counter : 1;
  if (!outline || stack.length === 0) return `${inner}.`;
  const run: number[] = [];
  for (let i = stack.length - 1; i >= 0 && stack[i].ordered; i--) run.unshift(stack[i].counter);
  return outlineLabel(run.length > 0 ? run : [inner]);
}
