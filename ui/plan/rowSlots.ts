// Which drawn element a row of a scrolled list is shown in. A row keeps its element
// while it stays drawn (so the focus and typed text stay with the task), and a row
// that scrolls in takes the element of one that scrolled out, which is updated in
// place rather than made anew.

/**
 * The slot of each (distinct) id, given the slots of the rows drawn before. Ids drawn
 * before keep their slot; the others take the lowest slots left free, so the slots
 * stay distinct and never run past the longest list drawn.
 */
export function assignSlots(before: ReadonlyMap<number, number>, ids: readonly number[]): Map<number, number> {
  const kept = new Map<number, number>();
  const taken = new Set<number>();
  for (const id of ids) {
    const slot = before.get(id);
    if (slot !== undefined && !taken.has(slot)) {
      kept.set(id, slot);
      taken.add(slot);
    }
  }
  // In the order of `ids`.
  const out = new Map<number, number>();
  let free = 0;
  for (const id of ids) {
    let slot = kept.get(id);
    if (slot === undefined) {
      while (taken.has(free)) free++;
      slot = free;
      taken.add(slot);
    }
    out.set(id, slot);
  }
  return out;
}
