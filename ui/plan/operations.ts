// The editing operations of a plan: pure functions from one plan state to the next.
// Rows are renumbered after every structural change, so an id is always the row's
// position plus one, and every structure naming an id follows its row.
import { countWorkdays, makeWorkdayTest } from './calendar';
import { formatPredecessors, leadingInt, parseDateInput, parsePredecessors } from './cellText';
import { type HolidayProfile, applyHolidayProfile } from './holidays';
import type { PlanConfig, PlanDependency, PlanDetails, PlanTask, PlanViewOptions, RawCells, Zoom } from './types';
import { idKeys, taskWithId } from './types';

export interface PlanState {
  tasks: PlanTask[];
  config: PlanConfig;
}

/** One copied row: no id, no links, no details, no colour; depth relative to the copy. */
export type PlanRowCopy = Omit<PlanTask, 'id' | 'raw'> & { depth: number };

const DEPTH_LIMIT = 100;

export function nextTaskId(tasks: PlanTask[]): number {
  return tasks.reduce((m, t) => Math.max(m, t.id), 0) + 1;
}

/** The first parent, in ascending parent id order, that lists the id. */
export function parentOf(tree: Record<number, number[]>, id: number): number | undefined {
  return firstParents(tree).get(id);
}

// Trees are never changed in place, so each one's parents are found once: adding rows
// one after another under the same tree reads it once, not once per row.
const parentsOfTree = new WeakMap<Record<number, number[]>, Map<number, number>>();

function firstParents(tree: Record<number, number[]>): Map<number, number> {
  let parent = parentsOfTree.get(tree);
  if (parent) return parent;
  parent = new Map<number, number>();
  for (const p of idKeys(tree)) for (const c of tree[p] ?? []) if (!parent.has(c)) parent.set(c, p);
  parentsOfTree.set(tree, parent);
  return parent;
}

export function descendantsOf(tree: Record<number, number[]>, id: number): number[] {
  const out: number[] = [];
  const seen = new Set<number>([id]);
  const stack = [...(tree[id] ?? [])].reverse();
  while (stack.length > 0) {
    const c = stack.pop()!;
    if (seen.has(c)) continue;
    seen.add(c);
    out.push(c);
    for (const k of [...(tree[c] ?? [])].reverse()) stack.push(k);
  }
  return out;
}

export function taskDepths(tasks: PlanTask[], tree: Record<number, number[]>): number[] {
  const parent = firstParents(tree);
  return tasks.map((t) => {
    let depth = 0;
    for (let cur = parent.get(t.id); cur !== undefined && depth < DEPTH_LIMIT; cur = parent.get(cur)) depth++;
    return depth;
  });
}

export function treeFromDepths(tasks: PlanTask[], depths: number[]): Record<number, number[]> {
  const tree: Record<number, number[]> = {};
  const stack: Array<[number, number]> = [];
  tasks.forEach((t, i) => {
    while (stack.length > 0 && stack[stack.length - 1][1] >= depths[i]) stack.pop();
    if (stack.length > 0) {
      const top = stack[stack.length - 1][0];
      (tree[top] ??= []).push(t.id);
    }
    stack.push([t.id, depths[i]]);
  });
  return tree;
}

function newRow(tasks: PlanTask[], name = 'New task'): PlanTask {
  return { id: nextTaskId(tasks), name, start: null, days: 1, percent: 0, resource: null, notes: null };
}

/** The index just after a row's branch: the row and the rows below it that are deeper. */
function branchEnd(depths: number[], index: number): number {
  let end = index + 1;
  while (end < depths.length && depths[end] > depths[index]) end++;
  return end;
}

function withTree(config: PlanConfig, tree: Record<number, number[]>): PlanConfig {
  return { ...config, tree };
}

/**
 * A new row below a row, as its sibling. Below a summary it goes after the
 * summary's whole branch, so the table order and the tree stay in agreement.
 */
export function addTaskAfter(state: PlanState, id?: number | null): PlanState {
  const row = newRow(state.tasks);
  const at = id == null ? -1 : state.tasks.findIndex((t) => t.id === id);
  if (at < 0) return { ...state, tasks: [...state.tasks, row] };
  const end = branchEnd(taskDepths(state.tasks, state.config.tree), at);
  const tasks = [...state.tasks.slice(0, end), row, ...state.tasks.slice(end)];
  const parent = parentOf(state.config.tree, id!);
  if (parent === undefined) return { ...state, tasks };
  const kids = [...state.config.tree[parent]];
  kids.splice(kids.indexOf(id!) + 1, 0, row.id);
  return { tasks, config: withTree(state.config, { ...state.config.tree, [parent]: kids }) };
}

export function insertTaskAbove(state: PlanState, id: number): PlanState {
  const at = state.tasks.findIndex((t) => t.id === id);
  if (at < 0) return state;
  const row = newRow(state.tasks);
  const tasks = [...state.tasks.slice(0, at), row, ...state.tasks.slice(at)];
  const parent = parentOf(state.config.tree, id);
  if (parent === undefined) return { ...state, tasks };
  const kids = [...state.config.tree[parent]];
  kids.splice(kids.indexOf(id), 0, row.id);
  return { tasks, config: withTree(state.config, { ...state.config.tree, [parent]: kids }) };
}

export function addSubtask(state: PlanState, id: number): PlanState {
  const at = state.tasks.findIndex((t) => t.id === id);
  if (at < 0) return state;
  const row = newRow(state.tasks, 'New subtask');
  const tasks = [...state.tasks.slice(0, at + 1), row, ...state.tasks.slice(at + 1)];
  const tree = { ...state.config.tree, [id]: [row.id, ...(state.config.tree[id] ?? [])] };
  const collapsed = state.config.view.collapsed?.filter((c) => c !== id);
  return { tasks, config: setView(withTree(state.config, tree), { collapsed }) };
}

function shift(state: PlanState, id: number, change: number): PlanState {
  const depths = taskDepths(state.tasks, state.config.tree);
  const moving = new Set([id, ...descendantsOf(state.config.tree, id)]);
  const next = state.tasks.map((t, i) => (moving.has(t.id) ? Math.max(0, depths[i] + change) : depths[i]));
  return { ...state, config: withTree(state.config, treeFromDepths(state.tasks, next)) };
}

export function indentTask(state: PlanState, id: number): PlanState {
  const at = state.tasks.findIndex((t) => t.id === id);
  if (at <= 0) return state;
  const depths = taskDepths(state.tasks, state.config.tree);
  if (depths[at - 1] < depths[at]) return state;
  return shift(state, id, 1);
}

export function outdentTask(state: PlanState, id: number): PlanState {
  const at = state.tasks.findIndex((t) => t.id === id);
  if (at < 0 || taskDepths(state.tasks, state.config.tree)[at] === 0) return state;
  return shift(state, id, -1);
}

export function deleteTask(state: PlanState, id: number): PlanState {
  const tree: Record<number, number[]> = {};
  const children = state.config.tree[id] ?? [];
  for (const p of idKeys(state.config.tree)) {
    if (p === id) continue;
    const list = state.config.tree[p].flatMap((c) => (c === id ? children : [c]));
    if (list.length > 0) tree[p] = list;
  }
  const deps: Record<number, PlanDependency[]> = {};
  for (const k of idKeys(state.config.deps)) {
    if (k === id) continue;
    const list = state.config.deps[k].filter((d) => d.on !== id);
    if (list.length > 0) deps[k] = list;
  }
  return { tasks: state.tasks.filter((t) => t.id !== id), config: { ...state.config, tree, deps } };
}

export function copyRows(state: PlanState, ids: number[]): PlanRowCopy[] {
  const wanted = new Set<number>();
  for (const id of ids) {
    if (!state.tasks.some((t) => t.id === id)) continue;
    wanted.add(id);
    for (const d of descendantsOf(state.config.tree, id)) wanted.add(d);
  }
  const depths = taskDepths(state.tasks, state.config.tree);
  const picked = state.tasks.map((t, i) => ({ t, d: depths[i] })).filter(({ t }) => wanted.has(t.id));
  if (picked.length === 0) return [];
  const base = Math.min(...picked.map((p) => p.d));
  return picked.map(({ t, d }) => {
    // A copy keeps no id and no kept cell texts.
    const { id: _id, raw: _raw, ...own } = taskWithId(t, t.id);
    return { ...own, depth: d - base };
  });
}

export function pasteRows(
  state: PlanState,
  id: number | null | undefined,
  copies: PlanRowCopy[],
): { state: PlanState; index: number } {
  if (copies.length === 0) return { state, index: -1 };
  const depths = taskDepths(state.tasks, state.config.tree);
  const at = id == null ? -1 : state.tasks.findIndex((t) => t.id === id);
  const index = at < 0 ? state.tasks.length : branchEnd(depths, at);
  const base = at < 0 ? 0 : depths[at];
  let next = nextTaskId(state.tasks);
  const rows: PlanTask[] = copies.map((c) => taskWithId(c, next++));
  const tasks = [...state.tasks.slice(0, index), ...rows, ...state.tasks.slice(index)];
  const allDepths = [...depths.slice(0, index), ...copies.map((c) => base + c.depth), ...depths.slice(index)];
  return { state: { tasks, config: withTree(state.config, treeFromDepths(tasks, allDepths)) }, index };
}

export interface RenumberedPlan extends PlanState {
  details: Record<number, PlanDetails>;
}

/**
 * Whether every id the settings and details name is a row of a plan numbered 1..n,
 * with no empty list among them: renumbering such a plan gives them back unchanged.
 */
function numberedAlready(c: PlanConfig, details: Record<number, PlanDetails>, n: number): boolean {
  const isRow = (id: number) => Number.isInteger(id) && id >= 1 && id <= n;
  const isRowKey = (k: string) => /^[1-9][0-9]*$/.test(k) && Number(k) <= n;
  for (const k of Object.keys(c.tree)) {
    const kids = c.tree[Number(k)];
    if (!isRowKey(k) || kids.length === 0 || !kids.every(isRow)) return false;
  }
  for (const k of Object.keys(c.deps)) {
    const list = c.deps[Number(k)];
    if (!isRowKey(k) || list.length === 0 || !list.every((d) => isRow(d.on))) return false;
  }
  const { collapsed, colors } = c.view;
  if ('collapsed' in c.view && (!collapsed || collapsed.length === 0 || !collapsed.every(isRow))) return false;
  if ('colors' in c.view && (!colors || Object.keys(colors).length === 0 || !Object.keys(colors).every(isRowKey))) return false;
  return Object.keys(details).every(isRowKey);
}

/**
 * Ids become positions plus one; every structure naming an id follows its row. A plan
 * numbered so already keeps its settings and details objects, so that writing it
 * again after a row was added at the end or taken from it touches only that row.
 */
export function renumberTasks(state: PlanState, details: Record<number, PlanDetails> = {}): RenumberedPlan {
  if (state.tasks.every((t, i) => t.id === i + 1) && numberedAlready(state.config, details, state.tasks.length)) {
    return { tasks: state.tasks, config: state.config, details };
  }
  const map = new Map<number, number>();
  const tasks = state.tasks.map((t, i) => {
    if (!map.has(t.id)) map.set(t.id, i + 1);
    return t.id === i + 1 ? t : { ...t, id: i + 1 };
  });
  const c = state.config;
  const tree: Record<number, number[]> = {};
  for (const p of idKeys(c.tree)) {
    const np = map.get(p);
    if (np === undefined) continue;
    const kids = c.tree[p].map((k) => map.get(k)).filter((k): k is number => k !== undefined);
    if (kids.length > 0) tree[np] = kids;
  }
  const deps: Record<number, PlanDependency[]> = {};
  for (const k of idKeys(c.deps)) {
    const nk = map.get(k);
    if (nk === undefined) continue;
    const list = c.deps[k].filter((d) => map.has(d.on)).map((d) => ({ ...d, on: map.get(d.on)! }));
    if (list.length > 0) deps[nk] = list;
  }
  const view: PlanViewOptions = { ...c.view };
  const collapsed = c.view.collapsed?.map((id) => map.get(id)).filter((id): id is number => id !== undefined);
  if (collapsed && collapsed.length > 0) view.collapsed = collapsed;
  else delete view.collapsed;
  const colors: Record<number, string> = {};
  for (const id of idKeys(c.view.colors ?? {})) {
    const n = map.get(id);
    if (n !== undefined) colors[n] = c.view.colors![id];
  }
  if (Object.keys(colors).length > 0) view.colors = colors;
  else delete view.colors;
  const renumbered: Record<number, PlanDetails> = {};
  for (const id of idKeys(details)) {
    const n = map.get(id);
    if (n !== undefined) renumbered[n] = details[id];
  }
  return { tasks, config: { ...c, tree, deps, view }, details: renumbered };
}

// --- field edits ---------------------------------------------------------------------

export type TaskField = 'name' | 'start' | 'end' | 'days' | 'percent' | 'resource' | 'notes';

function replaceTask(state: PlanState, id: number, fn: (t: PlanTask) => PlanTask | null): PlanState {
  let changed = false;
  const tasks = state.tasks.map((t) => {
    if (t.id !== id || changed) return t;
    const next = fn(t);
    if (!next) return t;
    changed = true;
    return next;
  });
  return changed ? { ...state, tasks } : state;
}

/** The task without the kept text of an unreadable cell, once that cell is edited. */
function edited(t: PlanTask, field: keyof RawCells, patch: Partial<PlanTask>): PlanTask {
  const next: PlanTask = { ...t, ...patch };
  if (next.raw && field in next.raw) {
    const raw = { ...next.raw };
    delete raw[field];
    if (Object.keys(raw).length > 0) next.raw = raw;
    else delete next.raw;
  }
  return next;
}

/**
 * One typed cell. `computedStart` is the row's start as scheduled (for an end date);
 * the plan's start stands in when it is missing.
 */
export function editTaskField(
  state: PlanState,
  id: number,
  field: TaskField,
  text: string,
  computedStart?: string | null,
): PlanState {
  return replaceTask(state, id, (t) => {
    switch (field) {
      case 'name':
        return { ...t, name: text };
      case 'resource':
      case 'notes':
        return { ...t, [field]: text.trim() === '' ? null : text.trim() };
      case 'start': {
        if (text.trim() === '') return edited(t, 'start', { start: null });
        const iso = parseDateInput(text, state.config.start);
        return iso === null ? null : edited(t, 'start', { start: iso });
      }
      case 'end': {
        const iso = parseDateInput(text, state.config.start);
        if (iso === null) return null;
        const from = computedStart || state.config.start;
        const test = makeWorkdayTest(state.config.workdays, state.config.holidays);
        return edited(t, 'days', { days: Math.max(1, countWorkdays(from, iso, test)) });
      }
      case 'days': {
        if (text.trim() === '') return edited(t, 'days', { days: null });
        return edited(t, 'days', { days: Math.max(0, leadingInt(text.trim()) ?? 0) });
      }
      case 'percent': {
        if (text.trim() === '') return edited(t, 'percent', { percent: 0 });
        return edited(t, 'percent', { percent: Math.min(100, Math.max(0, leadingInt(text.trim()) ?? 0)) });
      }
    }
  });
}

export function applyBarChange(state: PlanState, id: number, change: { start?: string | null; days?: number }): PlanState {
  return replaceTask(state, id, (t) => {
    let next = edited(t, 'start', { start: change.start ?? null });
    if (change.days !== undefined) next = edited(next, 'days', { days: change.days });
    return next;
  });
}

/** Whether following predecessors from the row ever leads back to it. */
function cycleThrough(id: number, deps: Record<number, PlanDependency[]>, rows: Set<number>): boolean {
  const seen = new Set<number>();
  const stack = (deps[id] ?? []).map((d) => d.on);
  while (stack.length > 0) {
    const cur = stack.pop()!;
    if (cur === id) return true;
    if (seen.has(cur) || !rows.has(cur)) continue;
    seen.add(cur);
    for (const d of deps[cur] ?? []) if (d.on !== cur) stack.push(d.on);
  }
  return false;
}

export interface PredecessorEdit {
  state: PlanState;
  text: string;
  message: string | null;
}

/**
 * A typed predecessor list. Only a cycle through the edited row counts: a loop a
 * hand-written block holds elsewhere never clears what the user typed here.
 */
export function editPredecessors(state: PlanState, id: number, text: string): PredecessorEdit {
  const rows = new Set(state.tasks.map((t) => t.id));
  const list: PlanDependency[] = [];
  for (const d of parsePredecessors(text)) {
    if (d.on === id || !rows.has(d.on)) continue;
    const at = list.findIndex((x) => x.on === d.on);
    if (at >= 0) list[at] = d;
    else list.push(d);
  }
  const previous = state.config.deps[id] ?? [];
  let stored = list;
  let message: string | null = null;
  if (cycleThrough(id, { ...state.config.deps, [id]: list }, rows)) {
    if (cycleThrough(id, state.config.deps, rows)) {
      stored = [];
      message = `Predecessor of #${id} cycles, and so did the previous value, so it was cleared`;
    } else {
      stored = previous;
      message = `Predecessor of #${id} would create a dependency cycle, so it was undone`;
    }
  }
  let next = state;
  if (message === null && stored.length > 0) next = replaceTask(next, id, (t) => edited(t, 'start', { start: null }));
  const deps = { ...next.config.deps };
  if (stored.length > 0) deps[id] = stored;
  else delete deps[id];
  return { state: { ...next, config: { ...next.config, deps } }, text: formatPredecessors(stored), message };
}

// --- settings ---------------------------------------------------------------------------

/** The config with view fields changed; an undefined field is removed. */
export function setView(config: PlanConfig, patch: Partial<PlanViewOptions>): PlanConfig {
  const view: PlanViewOptions = { ...config.view, ...patch };
  for (const k of Object.keys(patch) as Array<keyof PlanViewOptions>) if (patch[k] === undefined) delete view[k];
  return { ...config, view };
}

export function setRowColors(config: PlanConfig, ids: number[], color: string | null): PlanConfig {
  const colors = { ...(config.view.colors ?? {}) };
  for (const id of ids) {
    if (color) colors[id] = color;
    else delete colors[id];
  }
  return setView(config, { colors: Object.keys(colors).length > 0 ? colors : undefined });
}

export function toggleCollapsed(config: PlanConfig, id: number): PlanConfig {
  const list = config.view.collapsed ?? [];
  const next = list.includes(id) ? list.filter((c) => c !== id) : [...list, id];
  return setView(config, { collapsed: next.length > 0 ? next : undefined });
}

export function toggleHiddenColumn(config: PlanConfig, key: string): PlanConfig {
  if (key === 'task') return config;
  const list = config.view.hidden ?? [];
  const next = list.includes(key) ? list.filter((k) => k !== key) : [...list, key];
  return setView(config, { hidden: next.length > 0 ? next : undefined });
}

export function setZoom(config: PlanConfig, zoom: Zoom): PlanConfig {
  return config.view.zoom === zoom ? config : setView(config, { zoom });
}

export type GanttSwitch = 'links' | 'pct' | 'res';

export function toggleGanttSwitch(config: PlanConfig, key: GanttSwitch): PlanConfig {
  return setView(config, { [key]: !config.view[key] });
}

/** A holiday set, or none: "None" empties the holidays and keeps the working days. */
export function applyHolidays(config: PlanConfig, profile: HolidayProfile | null): PlanConfig {
  return profile ? applyHolidayProfile(config, profile) : { ...config, holidays: [] };
}
