// Which drawn element a row of a scrolled list is shown in. A row keeps its element
// while it stays drawn (so the focus and typed text stay with the task), and a row
// that scrolls in takes the element of one that scrolled out, which is updated in
// place rather than made anew.

/**
 * The kinds of the rows drawn before, by slot, and the kind of each row now. Rows of
 * one kind are drawn with the same elements (a summary row's cells differ from a
 * task's), so a row coming in that takes the slot of a row of its kind that went out
 * only changes text and attributes.
 */
export interface SlotKinds {
  before: ReadonlyMap<number, string>;
  of(id: number): string;
}

/**
 * The slot of each (distinct) id, given the slots of the rows drawn before. Ids drawn
 * before keep their slot; the others take a slot left free, one whose row was of
 * their kind when there is one, else the lowest, so the slots stay distinct and never
 * run past the longest list drawn.
 */
export function assignSlots(before: ReadonlyMap<number, number>, ids: readonly number[], kinds?: SlotKinds): Map<number, number> {
  const kept = new Map<number, number>();
  const taken = new Set<number>();
  for (const id of ids) {
    const slot = before.get(id);
    if (slot !== undefined && !taken.has(slot)) {
      kept.set(id, slot);
      taken.add(slot);
    }
  }
  if (kinds) {
    // The slots left free, lowest first, by the kind of the row they held.
    const free = new Map<string, number[]>();
    for (const slot of [...before.values()].sort((a, b) => a - b)) {
      const kind = kinds.before.get(slot);
      if (taken.has(slot) || kind === undefined) continue;
      const list = free.get(kind);
      if (list) list.push(slot);
      else free.set(kind, [slot]);
    }
    for (const id of ids) {
      if (kept.has(id)) continue;
      const slot = free.get(kinds.of(id))?.find((s) => !taken.has(s));
      if (slot === undefined) continue;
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

/** The kind of the row in each slot, to hand to the next `assignSlots`. */
export function kindsBySlot(slots: ReadonlyMap<number, number>, of: (id: number) => string): Map<number, string> {
  const out = new Map<number, string>();
  for (const [id, slot] of slots) out.set(slot, of(id));
  return out;
}
