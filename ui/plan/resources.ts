// Tasks gathered under the people or teams of their Resource cells, with the days on
// which one resource has two tasks at once. The Resources view, the workbook's
// Resources sheet and the HTML page all read this.
import { isoToDay } from './calendar';
import type { ScheduledTask } from './scheduler';

export const UNASSIGNED = '(Unassigned)';

export interface ResourceGroup {
  name: string;
  /** Its tasks by computed start. */
  tasks: ScheduledTask[];
  /** Sum of the tasks' rolled-up days, milestones left out. */
  totalDays: number;
  start: string;
  end: string;
  /** Day numbers lying within the common range of two of its tasks. */
  overlapDays: Set<number>;
  /** Common ranges per task, as [first, last] ISO dates, keyed by the task's place in `tasks`. */
  conflicts: Map<number, Array<[string, string]>>;
}

/** The names a Resource cell holds: split at commas and trimmed. */
export function resourceNames(cell: string | null | undefined): string[] {
  return (cell ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

export function groupResources(rows: readonly ScheduledTask[]): ResourceGroup[] {
  const byName = new Map<string, ScheduledTask[]>();
  for (const r of rows) {
    if (r.isSummary) continue;
    const names = resourceNames(r.resource);
    for (const n of names.length > 0 ? [...new Set(names)] : [UNASSIGNED]) {
      let list = byName.get(n);
      if (!list) byName.set(n, (list = []));
      list.push(r);
    }
  }
  const names = [...byName.keys()].sort((a, b) => {
    if (a === UNASSIGNED) return b === UNASSIGNED ? 0 : 1;
    if (b === UNASSIGNED) return -1;
    return a.localeCompare(b);
  });
  return names.map((name) => {
    const tasks = byName
      .get(name)!
      .map((t, i) => ({ t, i, s: isoToDay(t.computedStart) }))
      .sort((a, b) => a.s - b.s || a.i - b.i)
      .map((x) => x.t);
    let totalDays = 0;
    let start = tasks[0].computedStart;
    let end = tasks[0].computedEnd;
    for (const t of tasks) {
      if (!t.isMilestone) totalDays += t.rollDays;
      if (isoToDay(t.computedStart) < isoToDay(start)) start = t.computedStart;
      if (isoToDay(t.computedEnd) > isoToDay(end)) end = t.computedEnd;
    }
    const overlapDays = new Set<number>();
    const conflicts = new Map<number, Array<[string, string]>>();
    const add = (i: number, range: [string, string]) => {
      const list = conflicts.get(i);
      if (list) list.push(range);
      else conflicts.set(i, [range]);
    };
    // Sorted by start: a later task can only meet an earlier one while it starts before that one ends.
    for (let i = 0; i < tasks.length; i++) {
      const a = tasks[i];
      if (a.isMilestone) continue;
      const aEnd = isoToDay(a.computedEnd);
      for (let j = i + 1; j < tasks.length; j++) {
        const b = tasks[j];
        const bStart = isoToDay(b.computedStart);
        if (bStart > aEnd) break;
        if (b.isMilestone) continue;
        const bEnd = isoToDay(b.computedEnd);
        const from = bStart;
        const to = Math.min(aEnd, bEnd);
        if (to < from) continue;
        const range: [string, string] = [b.computedStart, aEnd <= bEnd ? a.computedEnd : b.computedEnd];
        add(i, range);
        add(j, range);
        // Overlaps of centuries would be too many days to list; a year's worth marks any unit they meet.
        for (let d = from; d <= to && d - from < 4000; d++) overlapDays.add(d);
      }
    }
    return { name, tasks, totalDays, start, end, overlapDays, conflicts };
  });
}

export type ResourceRow =
  | { kind: 'resource'; group: ResourceGroup }
  | { kind: 'task'; group: ResourceGroup; task: ScheduledTask; index: number; parent: string | null };

/** The rows of the Resources view: each resource's heading, then its tasks. */
export function resourceRows(groups: readonly ResourceGroup[], parents: ReadonlyMap<number, string>): ResourceRow[] {
  const out: ResourceRow[] = [];
  for (const g of groups) {
    out.push({ kind: 'resource', group: g });
    g.tasks.forEach((task, index) => out.push({ kind: 'task', group: g, task, index, parent: parents.get(task.id) ?? null }));
  }
  return out;
}

/** Each task's parent's name, from the plan's tree. */
export function parentNames(rows: readonly ScheduledTask[], tree: Record<number, number[]>): Map<number, string> {
  const names = new Map(rows.map((r) => [r.id, r.name]));
  const out = new Map<number, string>();
  for (const [parent, children] of Object.entries(tree)) {
    const name = names.get(Number(parent));
    if (name === undefined) continue;
    for (const c of children) out.set(c, name);
  }
  return out;
}

/** The label of a task row: the parent's name and " › ", "◆ " for a milestone, the name. */
export function resourceTaskTitle(row: { task: ScheduledTask; parent: string | null }): string {
  return row.parent !== null ? `${row.parent} › ${row.task.name}` : row.task.name;
}
