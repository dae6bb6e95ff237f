// Versions of one entry: an entry and the conflict copies the native side kept of
// it, grouped as one row, and the line comparison the versions dialog shows.
import { folderOf } from '../documents/paths';
import type { KbEntry } from './commands';

export interface KbVersionGroup {
  main: KbEntry;
  others: KbEntry[];
}

export interface DiffLine {
  kind: 'same' | 'this' | 'other';
  text: string;
}

export interface ConflictTagInfo {
  device: string;
  when: Date | null;
}


export function versionGroupKey(e: KbEntry): string {
  if (e.id) return `id:${e.id}`;
  return `name:${folderOf(e.path) ?? ''}/${e.conflictOf ?? e.filename}`;
}

// Shared by every group without other versions; frozen, so no caller can add to it.
const NO_OTHERS = Object.freeze([]) as unknown as KbEntry[];

/**
 * Gathers entries into version groups; entries may be added a slice at a time. Most
 * entries have an id and no other version: they are looked up by the id itself (no key
 * text made for them), and their group is made once, as the one they end up in.
 */
export class KbVersionGrouper {
  private byId = new Map<string, KbVersionGroup>();
  private byName = new Map<string, KbVersionGroup>();
  private order: KbVersionGroup[] = [];
  // Groups of more than one entry, with their entries in the order they were added.
  private shared = new Map<KbVersionGroup, KbEntry[]>();

  add(entries: readonly KbEntry[], from = 0, to = entries.length): void {
    for (let i = from; i < to; i++) {
      const e = entries[i];
      const byId = !!e.id;
      const key = byId ? e.id : versionGroupKey(e);
      const groups = byId ? this.byId : this.byName;
      const group = groups.get(key);
      if (group === undefined) {
        const made = { main: e, others: NO_OTHERS };
        groups.set(key, made);
        this.order.push(made);
        continue;
      }
      const list = this.shared.get(group);
      if (list) list.push(e);
      else this.shared.set(group, [group.main, e]);
    }
  }

  /** The groups, in the order their first entries were added. */
  result(): KbVersionGroup[] {
    for (const [group, list] of this.shared) {
      let main = list.find((e) => e.conflictOf === undefined);
      if (!main) {
        main = list[0];
        for (const e of list) if (e.updatedMs > main.updatedMs) main = e;
      }
      group.main = main;
      group.others = list.filter((e) => e !== main);
    }
    return this.order.slice();
  }
}

export function groupKbVersions(entries: KbEntry[]): KbVersionGroup[] {
  const grouper = new KbVersionGrouper();
  grouper.add(entries);
  return grouper.result();
}

export function parseConflictTag(tag: string | null | undefined): ConflictTagInfo {
  const t = tag ?? '';
  const m = /^(.*\S)\s+(\d{9,})$/s.exec(t);
  if (!m) return { device: t, when: null };
  return { device: m[1], when: new Date(Number(m[2]) * 1000) };
}

export const DIFF_CELL_LIMIT = 2_000_000;

export function diffLines(thisText: string, otherText: string, cellLimit = DIFF_CELL_LIMIT): DiffLine[] | null {
  const a = thisText.replace(/\r\n?/g, '\n').split('\n');
  const b = otherText.replace(/\r\n?/g, '\n').split('\n');
  let prefix = 0;
  while (prefix < a.length && prefix < b.length && a[prefix] === b[prefix]) prefix++;
  let suffix = 0;
  while (
    suffix < a.length - prefix &&
    suffix < b.length - prefix &&
    a[a.length - 1 - suffix] === b[b.length - 1 - suffix]
  ) {
    suffix++;
  }
  const x = a.slice(prefix, a.length - suffix);
  const y = b.slice(prefix, b.length - suffix);
  const m = x.length;
  const p = y.length;
  if ((m + 1) * (p + 1) > cellLimit) return null;
  const w = p + 1;
  const L = new Uint32Array((m + 1) * w);
  for (let i = m - 1; i >= 0; i--) {
    for (let j = p - 1; j >= 0; j--) {
      L[i * w + j] = x[i] === y[j] ? L[(i + 1) * w + j + 1] + 1 : Math.max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }
  const out: DiffLine[] = a.slice(0, prefix).map((text) => ({ kind: 'same' as const, text }));
  let i = 0;
  let j = 0;
  while (i < m || j < p) {
    if (i < m && j < p && x[i] === y[j]) {
      out.push({ kind: 'same', text: x[i] });
      i++;
      j++;
    } else if (j < p && (i === m || L[i * w + j + 1] >= L[(i + 1) * w + j])) {
      out.push({ kind: 'other', text: y[j] });
      j++;
    } else {
      out.push({ kind: 'this', text: x[i] });
      i++;
    }
  }
  for (const text of a.slice(a.length - suffix)) out.push({ kind: 'same', text });
  return out;
}
