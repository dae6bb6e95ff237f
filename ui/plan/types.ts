// The shapes of a plan as the page holds it: the rows of the task table, the
// settings block and the per-task details of the notes block.

export type DependencyType = 'FS' | 'SS' | 'FF' | 'SF';

export interface PlanDependency {
  on: number;
  type: DependencyType;
  lag: number;
}

/** Cells the reader could not read, kept as written until the cell is edited. */
export interface RawCells {
  start?: string;
  days?: string;
  percent?: string;
}

export interface PlanTask {
  id: number;
  name: string;
  start: string | null;
  days: number | null;
  percent: number;
  resource: string | null;
  notes: string | null;
  extra?: Record<string, string>;
  raw?: RawCells;
}

export type Zoom = 'day' | 'week' | 'month';

export interface PlanViewOptions {
  zoom: Zoom;
  critical: boolean;
  cols?: Record<string, number>;
  colOrder?: string[];
  hidden?: string[];
  taskW?: number;
  links: boolean;
  pct: boolean;
  res: boolean;
  collapsed?: number[];
  colors?: Record<number, string>;
}

export interface PlanConfig {
  version: number;
  start: string;
  workdays: number[];
  holidays: string[];
  tree: Record<number, number[]>;
  deps: Record<number, PlanDependency[]>;
  view: PlanViewOptions;
  dateFormat: 'iso' | 'dmy';
}

export interface ExtraColumn {
  key: string;
  name: string;
  shown: boolean;
}

export interface PlanDetails {
  description: string;
  output: string;
  acceptance: string;
  risk: string;
}

export type Range = [number, number];

export interface ParsedPlanOk {
  ok: true;
  tasks: PlanTask[];
  config: PlanConfig;
  details: Record<number, PlanDetails>;
  tableRange: Range | null;
  blockRange: Range;
  notesRange: Range | null;
  extraColumns: ExtraColumn[];
  warnings: string[];
}

export type ParsedPlan = ParsedPlanOk | { ok: false; error: string };

export const PLAN_FORMAT_VERSION = 1;

export function defaultPlanConfig(): PlanConfig {
  return {
    version: 1,
    start: '',
    workdays: [1, 2, 3, 4, 5],
    holidays: [],
    tree: {},
    deps: {},
    view: { zoom: 'week', critical: false, links: true, pct: true, res: false },
    dateFormat: 'iso',
  };
}

/** A task's own fields under the given id, built field by field (a spread followed by many fields is slow in V8). */
export function taskWithId(t: Omit<PlanTask, 'id'>, id: number): PlanTask {
  const row: PlanTask = {
    id,
    name: t.name,
    start: t.start,
    days: t.days,
    percent: t.percent,
    resource: t.resource,
    notes: t.notes,
  };
  if (t.extra) row.extra = { ...t.extra };
  if (t.raw) row.raw = t.raw;
  return row;
}

/** Ids of a map keyed by task id, ascending. */
export function idKeys(map: Record<number, unknown>): number[] {
  return Object.keys(map)
    .map(Number)
    .sort((a, b) => a - b);
}
