// Where two versions of a text part: how many characters they share at their starts,
// and then at their ends. An edit lies between the two.

/** Characters compared at once: comparing two slices runs far faster than a character at a time. */
const BLOCK = 2048;

/** The lengths of what `a` and `b` share at their starts, and past that at their ends. */
export function commonEnds(a: string, b: string): [prefix: number, suffix: number] {
  const max = Math.min(a.length, b.length);
  let p = 0;
  while (p + BLOCK <= max && a.slice(p, p + BLOCK) === b.slice(p, p + BLOCK)) p += BLOCK;
  while (p < max && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  const rest = max - p;
  let s = 0;
  while (s + BLOCK <= rest && a.slice(a.length - s - BLOCK, a.length - s) === b.slice(b.length - s - BLOCK, b.length - s)) s += BLOCK;
  while (s < rest && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  return [p, s];
}
