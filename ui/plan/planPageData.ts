// The data an exported HTML page carries: the scheduled plan as display rows, with
// the view settings the page draws it by.
import { formatPlanDate, formatPredecessors } from './cellText';
import { exportColumnOrder, type PlanExportMode } from './exportColumns';
import { groupResources, parentNames, resourceRows } from './resources';
import type { ScheduledTask, TaskStatus } from './scheduler';
import type { DependencyType, ParsedPlanOk, Zoom } from './types';

export interface PlanPageRow {
  id: number;
  name: string;
  depth: number;
  isSummary: boolean;
  isMilestone: boolean;
  status: TaskStatus;
  percent: number;
  dispPercent: number;
  dispDays: string;
  startDisp: string;
  endDisp: string;
  cs: string;
  ce: string;
  resource: string;
  notes: string;
  predText: string;
  deps: Array<{ on: number; type: DependencyType }>;
  extra: Record<string, string>;
}

export interface PlanPageLabel {
  kind: 'resource' | 'task';
  text: string;
  parent?: string;
  milestone?: boolean;
  /** Resource rows: total days, task count and whether two tasks meet. */
  total?: number;
  count?: number;
  overloaded?: boolean;
}

export interface PlanPageData {
  baseName: string;
  today: string;
  mode: PlanExportMode;
  dateFormat: 'iso' | 'dmy';
  configStart: string;
  workdays: number[];
  holidays: string[];
  zoom: Zoom;
  showLinks: boolean;
  showPct: boolean;
  showRes: boolean;
  collapsed: number[];
  cols: Record<string, number>;
  colOrder: string[];
  extraLabels: Record<string, string>;
  taskW: number;
  tasks: PlanPageRow[];
  labels: PlanPageLabel[];
  conflictRanges: Array<{ row: number; from: string; to: string }>;
  colors: Record<number, string>;
}

export const PAGE_COLUMN_WIDTHS: Record<string, number> = {
  id: 30,
  task: 200,
  start: 96,
  end: 96,
  days: 48,
  percent: 54,
  predecessor: 112,
  resource: 90,
  notes: 160,
};
export const PAGE_EXTRA_WIDTH = 120;

function displayRow(t: ScheduledTask, plan: ParsedPlanOk): PlanPageRow {
  const date = (iso: string) => formatPlanDate(iso, plan.config.dateFormat);
  const deps = plan.config.deps[t.id] ?? [];
  return {
    id: t.id,
    name: t.name,
    depth: t.depth,
    isSummary: t.isSummary,
    isMilestone: t.isMilestone,
    status: t.status,
    percent: t.percent,
    dispPercent: t.isSummary ? t.rollPercent : t.percent,
    dispDays: t.isSummary ? String(t.rollDays) : t.days === null ? '' : String(t.days),
    startDisp: date(t.computedStart),
    endDisp: date(t.computedEnd),
    cs: t.computedStart,
    ce: t.computedEnd,
    resource: t.resource ?? '',
    notes: t.notes ?? '',
    predText: formatPredecessors(deps),
    deps: deps.map((d) => ({ on: d.on, type: d.type })),
    extra: { ...(t.extra ?? {}) },
  };
}

export interface PlanPageOptions {
  mode?: PlanExportMode;
  columns?: readonly string[] | null;
  zoom?: Zoom | null;
}

export function planPageData(plan: ParsedPlanOk, rows: ScheduledTask[], baseName: string, today: string, options: PlanPageOptions): PlanPageData {
  const mode = options.mode ?? 'tasks';
  const v = plan.config.view;
  const extraLabels: Record<string, string> = {};
  for (const c of plan.extraColumns) if (c.shown) extraLabels[c.key] = c.name;
  const data: PlanPageData = {
    baseName,
    today,
    mode,
    dateFormat: plan.config.dateFormat,
    configStart: plan.config.start,
    workdays: [...plan.config.workdays],
    holidays: [...plan.config.holidays],
    zoom: options.zoom ?? v.zoom ?? 'week',
    showLinks: v.links,
    showPct: v.pct,
    showRes: v.res,
    collapsed: [...(v.collapsed ?? [])],
    cols: { ...(v.cols ?? {}) },
    colOrder: exportColumnOrder(v.colOrder, plan.extraColumns, options.columns ?? null),
    extraLabels,
    taskW: v.taskW || 480,
    tasks: [],
    labels: [],
    conflictRanges: [],
    colors: { ...(v.colors ?? {}) },
  };
  if (mode === 'tasks') {
    data.tasks = rows.map((t) => displayRow(t, plan));
    return data;
  }
  const list = resourceRows(groupResources(rows), parentNames(rows, plan.config.tree));
  list.forEach((r, i) => {
    if (r.kind === 'resource') {
      const g = r.group;
      data.tasks.push({
        id: i + 1,
        name: g.name,
        depth: 0,
        isSummary: true,
        isMilestone: false,
        status: 'notStarted',
        percent: 0,
        dispPercent: 0,
        dispDays: '',
        startDisp: '',
        endDisp: '',
        cs: g.start,
        ce: g.end,
        resource: '',
        notes: '',
        predText: '',
        deps: [],
        extra: {},
      });
      data.labels.push({ kind: 'resource', text: g.name, total: g.totalDays, count: g.tasks.length, overloaded: g.conflicts.size > 0 });
    } else {
      data.tasks.push({ ...displayRow(r.task, plan), id: i + 1, depth: 1, deps: [], predText: '' });
      data.labels.push({ kind: 'task', text: r.task.name, parent: r.parent ?? undefined, milestone: r.task.isMilestone });
      for (const [from, to] of r.group.conflicts.get(r.index) ?? []) data.conflictRanges.push({ row: i, from, to });
    }
  });
  data.colors = {};
  data.collapsed = [];
  return data;
}
