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
  type WorkCalendar,
} from './calendar';
import { planMemo } from './planMemo';
import type { PlanConfig, PlanDependency, PlanTask } from './types';
import { idKeys } from './types';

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
  const link = (i: number, id: number, on: number) => {
    const from = index.get(on);
    if (from === undefined || on === id) return;
    successors[from].push(i);
    waiting[i]++;
  };
  ids.forEach((id, i) => {
    if (edges instanceof Map) {
      for (const on of edges.get(id) ?? []) link(i, id, on);
    } else {
      for (const e of edges[id] ?? []) link(i, id, e.on);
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

/** Each row's worked-out figures, one typed array per figure, in row order. */
interface Figures {
  start: Float64Array;
  end: Float64Array;
  rollPercent: Float64Array;
  rollDays: Float64Array;
  status: Uint8Array;
  milestone: Uint8Array;
}

const STATUSES: TaskStatus[] = ['milestone', 'done', 'overdue', 'lateStart', 'notStarted', 'inProgress'];
const STATUS_INDEX = new Map(STATUSES.map((st, i) => [st, i]));

function newFigures(n: number): Figures {
  return {
    start: new Float64Array(n),
    end: new Float64Array(n),
    rollPercent: new Float64Array(n),
    rollDays: new Float64Array(n),
    status: new Uint8Array(n),
    milestone: new Uint8Array(n),
  };
}

function copyFigures(f: Figures): Figures {
  return {
    start: f.start.slice(),
    end: f.end.slice(),
    rollPercent: f.rollPercent.slice(),
    rollDays: f.rollDays.slice(),
    status: f.status.slice(),
    milestone: f.milestone.slice(),
  };
}

function putFigures(f: Figures, r: number, c: Computed): void {
  f.start[r] = c.start;
  f.end[r] = c.end;
  f.rollPercent[r] = c.rollPercent;
  f.rollDays[r] = c.rollDays;
  f.status[r] = STATUS_INDEX.get(c.status)!;
  f.milestone[r] = c.milestone ? 1 : 0;
}

/** Whether a row's figures are those worked out (NaN-free: every figure is a number). */
function sameFigures(f: Figures, r: number, c: Computed): boolean {
  return (
    f.start[r] === c.start &&
    f.end[r] === c.end &&
    f.rollPercent[r] === c.rollPercent &&
    f.rollDays[r] === c.rollDays &&
    STATUSES[f.status[r]] === c.status &&
    f.milestone[r] === (c.milestone ? 1 : 0)
  );
}

interface Computed {
  start: number;
  end: number;
  rollPercent: number;
  rollDays: number;
  status: TaskStatus;
  milestone: boolean;
}

/** What a schedule's shape depends on: the rows, the settings and today, never the rows' own dates. */
interface Structure {
  /** The rows kept (the first of each id), with their places in the tasks given. */
  rows: PlanTask[];
  at: number[];
  /** For each row, in row order: */
  summary: boolean[];
  depth: number[];
  /** The links kept, with the row each comes from. */
  links: Array<Array<{ from: number; type: PlanDependency['type']; lag: number }>>;
  /** The rows of a summary's children, repeats kept. */
  kids: number[][];
  /** Every id the settings name (tree and links, both ends). */
  named: Set<number>;
  /** Rows in scheduling order, and each row's place in it. */
  order: number[];
  place: number[];
  cal: WorkCalendar;
  todayDay: number;
  planStart: number;
  warnings: string[];
}

/** The last schedule made, for the next one to start from. */
export interface ScheduleMemo {
  tasks: PlanTask[];
  config: PlanConfig;
  today: string;
  structure: Structure;
  figures: Figures;
  out: ScheduledTask[];
}

const NONE: PlanDependency[] = [];

function buildStructure(tasks: PlanTask[], config: PlanConfig, today: string): Structure {
  const warnings: string[] = [];
  const rowOf = new Map<number, number>();
  const rows: PlanTask[] = [];
  const at: number[] = [];
  tasks.forEach((t, i) => {
    if (rowOf.has(t.id)) {
      warnings.push(`Skipped a row with a duplicate id: #${t.id}`);
      return;
    }
    rowOf.set(t.id, rows.length);
    rows.push(t);
    at.push(i);
  });
  const parent = parentMap(config.tree);
  const named = new Set<number>(parent.keys());
  for (const p of Object.keys(config.tree)) named.add(Number(p));
  for (const k of Object.keys(config.deps)) {
    named.add(Number(k));
    for (const d of config.deps[Number(k)]) named.add(d.on);
  }
  const isSummary = (id: number) => (config.tree[id]?.length ?? 0) > 0;
  const cal = makeWorkdayTest(config.workdays, config.holidays).calendar;
  const todayDay = isoToDay(today);
  // A start that is no date at all would make every date unreadable; today stands in.
  const startDay = config.start ? isoToDay(config.start) : todayDay;
  const planStart = firstWorkDay(cal, Number.isFinite(startDay) ? startDay : todayDay);

  const summary: boolean[] = [];
  const depth: number[] = [];
  const links: Structure['links'] = [];
  const kids: number[][] = [];
  for (const t of rows) {
    const kept: Structure['links'][number] = [];
    for (const d of config.deps[t.id] ?? NONE) {
      if (d.on === t.id || isAncestor(parent, t.id, d.on) || isAncestor(parent, d.on, t.id)) continue;
      const from = rowOf.get(d.on);
      if (from === undefined) continue;
      kept.push({ from, type: d.type, lag: d.lag });
    }
    links.push(kept);
    const own = isSummary(t.id);
    summary.push(own);
    depth.push(depthOf(parent, t.id));
    const children: number[] = [];
    if (own) {
      for (const c of config.tree[t.id]) {
        const r = rowOf.get(c);
        if (r !== undefined) children.push(r);
      }
    }
    kids.push(children);
  }
  // Kahn's order over the rows, as orderTasks gives it: a row waits for the rows it
  // links from, and a summary for its children; rows left in a loop come last.
  const n = rows.length;
  const waiting = new Int32Array(n);
  const successors: number[][] = rows.map(() => []);
  for (let r = 0; r < n; r++) {
    for (const l of links[r]) {
      successors[l.from].push(r);
      waiting[r]++;
    }
    for (const k of kids[r]) {
      if (k === r) continue;
      successors[k].push(r);
      waiting[r]++;
    }
  }
  const order: number[] = [];
  for (let r = 0; r < n; r++) if (waiting[r] === 0) order.push(r);
  for (let head = 0; head < order.length; head++) {
    for (const next of successors[order[head]]) if (--waiting[next] === 0) order.push(next);
  }
  if (order.length < n) {
    const cycle: number[] = [];
    for (let r = 0; r < n; r++) if (waiting[r] > 0) cycle.push(r);
    warnings.push(`Circular dependency found (the looping edge was dropped): ${cycle.map((r) => `#${rows[r].id}`).join(', ')}`);
    order.push(...cycle);
  }
  const place = new Array<number>(n);
  order.forEach((r, i) => {
    place[r] = i;
  });
  return { rows, at, summary, depth, links, kids, named, order, place, cal, todayDay, planStart, warnings };
}

/**
 * The last schedule with rows added at the end or taken from it, when the settings name
 * none of those rows and the ids stay unique: such a row depends on no other and no
 * other on it, so every other row keeps its figures. Null otherwise.
 */
function resized(memo: ScheduleMemo, tasks: PlanTask[]): ScheduleMemo | null {
  const s = memo.structure;
  const was = memo.tasks.length;
  const n = tasks.length;
  // Rows skipped as repeated ids shift the rows' places: those take the full way.
  if (n === was || s.rows.length !== was) return null;
  const kept = Math.min(was, n);
  for (let i = 0; i < kept; i++) if (tasks[i].id !== memo.tasks[i].id) return null;
  if (n < was) {
    for (let i = n; i < was; i++) if (s.named.has(memo.tasks[i].id)) return null;
  } else {
    // The kept ids are unique (no row was skipped), so new ids above all of them are too.
    let top = -Infinity;
    for (let i = 0; i < was; i++) if (memo.tasks[i].id > top) top = memo.tasks[i].id;
    for (let i = was; i < n; i++) {
      const id = tasks[i].id;
      if (s.named.has(id) || id <= top) return null;
      top = id;
    }
  }
  const added = tasks.slice(kept);
  const fresh = added.map((_, i) => was + i);
  let order: number[];
  let place: number[];
  if (n > was) {
    // New rows come last in the order; every other row keeps its place in it.
    order = s.order.concat(fresh);
    place = s.place.concat(fresh);
  } else {
    order = s.order.filter((r) => r < n);
    place = new Array<number>(n);
    for (let i = 0; i < order.length; i++) place[order[i]] = i;
  }
  const none = (v: unknown) => added.map(() => v);
  const structure: Structure = {
    ...s,
    rows: s.rows.slice(0, kept).concat(added),
    at: s.at.slice(0, kept).concat(fresh),
    summary: s.summary.slice(0, kept).concat(none(false) as boolean[]),
    depth: s.depth.slice(0, kept).concat(none(0) as number[]),
    links: s.links.slice(0, kept).concat(added.map(() => [])),
    kids: s.kids.slice(0, kept).concat(added.map(() => [])),
    order,
    place,
  };
  const figures = newFigures(n);
  for (const key of Object.keys(figures) as Array<keyof Figures>) figures[key].set(memo.figures[key].subarray(0, kept));
  const out = memo.out.slice(0, kept);
  const c: Computed = { start: 0, end: 0, rollPercent: 0, rollDays: 0, status: 'notStarted', milestone: false };
  for (let r = was; r < n; r++) {
    computeRow(structure, r, tasks[r], figures, c);
    putFigures(figures, r, c);
    out.push(scheduledRow(tasks[r], figures, r, false, 0));
  }
  return { ...memo, tasks: memo.tasks.slice(0, kept).concat(added), structure, figures, out };
}

/** A row's dates and progress from its own fields and the rows scheduled before it. */
function computeRow(s: Structure, r: number, t: PlanTask, f: Figures, out: Computed): void {
  const { cal, planStart, todayDay, place } = s;
  const mine = place[r];
  if (s.summary[r]) {
    // Only children already scheduled count: a child caught in a loop comes later.
    let start = planStart;
    let end = planStart;
    let progress = 0;
    let count = 0;
    let minStart = Infinity;
    let maxEnd = -Infinity;
    let plain = 0;
    for (const k of s.kids[r]) {
      if (place[k] >= mine) continue;
      count++;
      if (f.start[k] < minStart) minStart = f.start[k];
      if (f.end[k] > maxEnd) maxEnd = f.end[k];
      plain += f.rollPercent[k];
    }
    if (count > 0) {
      start = minStart;
      end = maxEnd;
      let weights = 0;
      let sum = 0;
      for (const k of s.kids[r]) {
        if (place[k] >= mine) continue;
        const w = f.milestone[k] ? 0 : Math.max(1, countWorkDays(cal, f.start[k], f.end[k]));
        weights += w;
        sum += f.rollPercent[k] * w;
      }
      progress = weights > 0 ? sum / weights : Math.round(plain / count);
    }
    out.start = start;
    out.end = end;
    out.rollPercent = Math.round(progress);
    out.rollDays = count > 0 ? Math.max(1, countWorkDays(cal, start, end)) : 0;
    out.status = statusOfDays(progress, start, end, todayDay, false);
    out.milestone = false;
    return;
  }
  const milestone = t.days === 0;
  const duration = milestone ? 0 : (t.days ?? 1);
  let start: number;
  const own = t.start ? isoToDay(t.start) : NaN;
  if (Number.isFinite(own)) {
    start = own;
  } else {
    let best: number | null = null;
    for (const d of s.links[r]) {
      if (place[d.from] >= mine) continue;
      const pStart = f.start[d.from];
      const pEnd = f.end[d.from];
      let c: number;
      if (d.type === 'FS') c = addWorkDays(cal, pEnd, 1 + d.lag);
      else if (d.type === 'SS') c = addWorkDays(cal, pStart, d.lag);
      else {
        c = addWorkDays(cal, d.type === 'FF' ? pEnd : pStart, d.lag);
        if (duration > 1) c = addWorkDays(cal, c, -(duration - 1));
      }
      if (best === null || c > best) best = c;
    }
    start = best ?? planStart;
  }
  const end = endFromDurationDay(cal, start, duration);
  out.start = start;
  out.end = end;
  out.rollPercent = t.percent;
  out.rollDays = milestone ? 0 : Math.max(1, countWorkDays(cal, start, end));
  out.status = statusOfDays(t.percent, start, end, todayDay, milestone);
  out.milestone = milestone;
}

function sameText(a: Record<string, string> | undefined, b: Record<string, string> | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => a[k] === b[k]);
}

/** Whether two rows hold the same fields (a row read again from an unchanged line). */
function sameTask(a: PlanTask, b: PlanTask): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.name === b.name &&
      a.start === b.start &&
      a.days === b.days &&
      a.percent === b.percent &&
      a.resource === b.resource &&
      a.notes === b.notes &&
      sameText(a.extra, b.extra) &&
      sameText(a.raw as Record<string, string> | undefined, b.raw as Record<string, string> | undefined))
  );
}

/** Whether a row's own fields that the schedule reads are unchanged. */
function sameInputs(a: PlanTask, b: PlanTask): boolean {
  return a === b || (a.start === b.start && a.days === b.days && a.percent === b.percent);
}

// The dates of the last schedules, by day: the rows of a plan share few days, so each
// date is written once.
const isoByDay = new Map<number, string>();

function isoOf(day: number): string {
  let iso = isoByDay.get(day);
  if (iso === undefined) {
    if (isoByDay.size >= 4096) isoByDay.clear();
    iso = dayToIso(day);
    isoByDay.set(day, iso);
  }
  return iso;
}

function scheduledRow(t: PlanTask, f: Figures, r: number, summary: boolean, depth: number): ScheduledTask {
  const row: ScheduledTask = {
    id: t.id,
    name: t.name,
    start: t.start,
    days: t.days,
    percent: t.percent,
    resource: t.resource,
    notes: t.notes,
    computedStart: isoOf(f.start[r]),
    computedEnd: isoOf(f.end[r]),
    rollPercent: f.rollPercent[r],
    rollDays: f.rollDays[r],
    status: STATUSES[f.status[r]],
    isSummary: summary,
    isMilestone: !summary && t.days === 0,
    depth,
  };
  if (t.extra) row.extra = { ...t.extra };
  if (t.raw) row.raw = t.raw;
  return row;
}

/**
 * Schedules the plan. When only rows' own fields changed since the last schedule (the
 * same settings object, the same ids in the same order, the same day), only the rows
 * those changes reach are worked out again, and rows whose results are unchanged keep
 * their scheduled objects.
 */
export function schedulePlan(tasks: PlanTask[], config: PlanConfig, today: string = todayIso()): Schedule {
  const last = planMemo.schedule;
  // Rows added at the end or taken from it ("Add task" and its undo) start from the
  // last schedule too.
  const memo =
    last && last.config === config && last.today === today && last.tasks.length !== tasks.length
      ? (resized(last, tasks) ?? last)
      : last;
  // The rows the resized schedule was made from (or rows with the same fields, as a
  // row written and read back): it is the answer as it stands.
  if (memo !== last && memo !== null && memo.tasks.length === tasks.length && memo.tasks.every((t, i) => sameTask(t, tasks[i]))) {
    planMemo.schedule = { ...memo, tasks };
    return { tasks: memo.out, warnings: [...memo.structure.warnings] };
  }
  const reuse =
    memo !== null &&
    memo.config === config &&
    memo.today === today &&
    memo.tasks.length === tasks.length &&
    tasks.every((t, i) => t.id === memo.tasks[i].id);
  const s = reuse ? memo.structure : buildStructure(tasks, config, today);
  const n = s.rows.length;
  const figures = reuse && memo ? copyFigures(memo.figures) : newFigures(n);
  // Rows whose results differ from the last schedule's (all of them on a fresh start).
  const moved = reuse ? new Uint8Array(n) : null;
  const rows: PlanTask[] = reuse ? s.rows.map((_, r) => tasks[s.at[r]]) : s.rows;
  const c: Computed = { start: 0, end: 0, rollPercent: 0, rollDays: 0, status: 'notStarted', milestone: false };
  for (const r of s.order) {
    const t = rows[r];
    if (moved && memo) {
      let stale = !sameInputs(t, memo.tasks[s.at[r]]);
      if (!stale) for (const d of s.links[r]) if (moved[d.from]) stale = true;
      if (!stale && s.summary[r]) for (const k of s.kids[r]) if (moved[k]) stale = true;
      if (!stale) continue;
      computeRow(s, r, t, figures, c);
      if (!sameFigures(figures, r, c)) {
        putFigures(figures, r, c);
        moved[r] = 1;
      }
      continue;
    }
    computeRow(s, r, t, figures, c);
    putFigures(figures, r, c);
  }
  const out = new Array<ScheduledTask>(n);
  for (let r = 0; r < n; r++) {
    const t = rows[r];
    out[r] =
      moved && memo && !moved[r] && sameTask(memo.tasks[s.at[r]], t)
        ? memo.out[r]
        : scheduledRow(t, figures, r, s.summary[r], s.depth[r]);
  }
  planMemo.schedule = { tasks, config, today, structure: s, figures, out };
  return { tasks: out, warnings: [...s.warnings] };
}
