// The scheduler: computed dates, rolled-up progress, status and depth for every task
// of a plan. A pure function of the tasks, the settings and today; problems become
// warnings, never failures, and every walk is bounded.
import {
  addWorkDays,
  countWorkDays,
  dayToIso,
  endFromDurationDay,
  firstWorkDay,
  isoToDay,
  makeWorkdayTest,
  todayIso,
} from './calendar';
import type { PlanConfig, PlanDependency, PlanTask } from './types';
import { idKeys, taskWithId } from './types';

export type TaskStatus = 'milestone' | 'done' | 'overdue' | 'lateStart' | 'notStarted' | 'inProgress';

export interface ScheduledTask extends PlanTask {
  computedStart: string;
  computedEnd: string;
  rollPercent: number;
  rollDays: number;
  status: TaskStatus;
  isSummary: boolean;
  isMilestone: boolean;
  depth: number;
}

export interface Schedule {
  tasks: ScheduledTask[];
  warnings: string[];
}

const ANCESTOR_STEPS = 1000;
const DEPTH_LIMIT = 100;

function statusOfDays(percent: number, start: number, end: number, today: number, milestone: boolean): TaskStatus {
  if (milestone) return 'milestone';
  if (percent >= 100) return 'done';
  if (end < today) return 'overdue';
  if (percent <= 0) return start < today ? 'lateStart' : 'notStarted';
  return 'inProgress';
}

export function taskStatus(percent: number, start: string, end: string, today: string, milestone: boolean): TaskStatus {
  return statusOfDays(percent, isoToDay(start), isoToDay(end), isoToDay(today), milestone);
}

/** Kahn's order over the ids; the ids left in a cycle come last, in the given order. */
export function orderTasks(
  ids: number[],
  edges: Record<number, Array<Pick<PlanDependency, 'on'>>> | Map<number, number[]>,
): { order: number[]; cycle: number[] } {
  const index = new Map<number, number>();
  ids.forEach((id, i) => {
    if (!index.has(id)) index.set(id, i);
  });
  const waiting = new Array<number>(ids.length).fill(0);
  const successors: number[][] = ids.map(() => []);
  ids.forEach((id, i) => {
    const list =
      edges instanceof Map ? (edges.get(id) ?? []).map((on) => ({ on })) : ((edges[id] as Array<{ on: number }>) ?? []);
    for (const e of list) {
      const from = index.get(e.on);
      if (from === undefined || e.on === id) continue;
      successors[from].push(i);
      waiting[i]++;
    }
  });
  const queue: number[] = [];
  waiting.forEach((w, i) => {
    if (w === 0) queue.push(i);
  });
  const placed = new Array<boolean>(ids.length).fill(false);
  const order: number[] = [];
  for (let head = 0; head < queue.length; head++) {
    const i = queue[head];
    placed[i] = true;
    order.push(ids[i]);
    for (const s of successors[i]) if (--waiting[s] === 0) queue.push(s);
  }
  const cycle = ids.filter((_, i) => !placed[i]);
  return { order: [...order, ...cycle], cycle };
}

export function hasDependencyCycle(ids: number[], deps: Record<number, PlanDependency[]>): boolean {
  return orderTasks(ids, deps).cycle.length > 0;
}

/** The parent of each child: for each parent in ascending id order, the later one wins. */
export function parentMap(tree: Record<number, number[]>): Map<number, number> {
  const parent = new Map<number, number>();
  for (const p of idKeys(tree)) for (const c of tree[p] ?? []) parent.set(c, p);
  return parent;
}

function isAncestor(parent: Map<number, number>, id: number, maybe: number): boolean {
  let cur = parent.get(id);
  for (let steps = 0; cur !== undefined && steps < ANCESTOR_STEPS; steps++) {
    if (cur === maybe) return true;
    cur = parent.get(cur);
  }
  return false;
}

export function depthOf(parent: Map<number, number>, id: number): number {
  let depth = 0;
  let cur = parent.get(id);
  while (cur !== undefined && depth < DEPTH_LIMIT) {
    depth++;
    cur = parent.get(cur);
  }
  return depth;
}

interface Computed {
  start: number;
  end: number;
  rollPercent: number;
  rollDays: number;
  status: TaskStatus;
  milestone: boolean;
}

export function schedulePlan(tasks: PlanTask[], config: PlanConfig, today: string = todayIso()): Schedule {
  const warnings: string[] = [];
  const byId = new Map<number, PlanTask>();
  const rows: PlanTask[] = [];
  for (const t of tasks) {
    if (byId.has(t.id)) {
      warnings.push(`Skipped a row with a duplicate id: #${t.id}`);
      continue;
    }
    byId.set(t.id, t);
    rows.push(t);
  }
  const parent = parentMap(config.tree);
  const isSummary = (id: number) => (config.tree[id]?.length ?? 0) > 0;
  const cal = makeWorkdayTest(config.workdays, config.holidays).calendar;
  const todayDay = isoToDay(today);
  // A start that is no date at all would make every date unreadable; today stands in.
  const startDay = config.start ? isoToDay(config.start) : todayDay;
  const planStart = firstWorkDay(cal, Number.isFinite(startDay) ? startDay : todayDay);

  const allowed = new Map<number, PlanDependency[]>();
  const graph = new Map<number, number[]>();
  for (const t of rows) {
    const deps = (config.deps[t.id] ?? []).filter(
      (d) => d.on !== t.id && byId.has(d.on) && !isAncestor(parent, t.id, d.on) && !isAncestor(parent, d.on, t.id),
    );
    allowed.set(t.id, deps);
    const edges = deps.map((d) => d.on);
    if (isSummary(t.id)) for (const c of config.tree[t.id]) if (byId.has(c)) edges.push(c);
    graph.set(t.id, edges);
  }
  const ids = rows.map((t) => t.id);
  const { order, cycle } = orderTasks(ids, graph);
  if (cycle.length > 0) {
    warnings.push(`Circular dependency found (the looping edge was dropped): ${cycle.map((id) => `#${id}`).join(', ')}`);
  }

  const done = new Map<number, Computed>();
  for (const id of order) {
    const t = byId.get(id)!;
    if (isSummary(id)) {
      const kids = config.tree[id].map((c) => done.get(c)).filter((c): c is Computed => c !== undefined);
      let start = planStart;
      let end = planStart;
      let progress = 0;
      if (kids.length > 0) {
        start = Math.min(...kids.map((k) => k.start));
        end = Math.max(...kids.map((k) => k.end));
        let weights = 0;
        let sum = 0;
        for (const k of kids) {
          const w = k.milestone ? 0 : Math.max(1, countWorkDays(cal, k.start, k.end));
          weights += w;
          sum += k.rollPercent * w;
        }
        progress = weights > 0 ? sum / weights : Math.round(kids.reduce((a, k) => a + k.rollPercent, 0) / kids.length);
      }
      done.set(id, {
        start,
        end,
        rollPercent: Math.round(progress),
        rollDays: kids.length > 0 ? Math.max(1, countWorkDays(cal, start, end)) : 0,
        status: statusOfDays(progress, start, end, todayDay, false),
        milestone: false,
      });
      continue;
    }
    const milestone = t.days === 0;
    const duration = milestone ? 0 : (t.days ?? 1);
    let start: number;
    const own = t.start ? isoToDay(t.start) : NaN;
    if (Number.isFinite(own)) {
      start = own;
    } else {
      let best: number | null = null;
      for (const d of allowed.get(id) ?? []) {
        const p = done.get(d.on);
        if (!p) continue;
        let c: number;
        if (d.type === 'FS') c = addWorkDays(cal, p.end, 1 + d.lag);
        else if (d.type === 'SS') c = addWorkDays(cal, p.start, d.lag);
        else {
          c = addWorkDays(cal, d.type === 'FF' ? p.end : p.start, d.lag);
          if (duration > 1) c = addWorkDays(cal, c, -(duration - 1));
        }
        if (best === null || c > best) best = c;
      }
      start = best ?? planStart;
    }
    const end = endFromDurationDay(cal, start, duration);
    done.set(id, {
      start,
      end,
      rollPercent: t.percent,
      rollDays: milestone ? 0 : Math.max(1, countWorkDays(cal, start, end)),
      status: statusOfDays(t.percent, start, end, todayDay, milestone),
      milestone,
    });
  }

  const out: ScheduledTask[] = rows.map((t) => {
    const c = done.get(t.id)!;
    return Object.assign(taskWithId(t, t.id), {
      computedStart: dayToIso(c.start),
      computedEnd: dayToIso(c.end),
      rollPercent: c.rollPercent,
      rollDays: c.rollDays,
      status: c.status,
      isSummary: isSummary(t.id),
      isMilestone: !isSummary(t.id) && t.days === 0,
      depth: depthOf(parent, t.id),
    });
  });
  return { tasks: out, warnings };
}
