// The plan as an Excel workbook: the task list beside a timeline drawn in cells, or
// the Resources sheet. exceljs is loaded the first time a workbook is made.
import type ExcelJSNs from 'exceljs';
import { dayToIso, isoToDay, todayIso, weekdayOfDay } from './calendar';
import { formatPlanDate, formatPredecessors } from './cellText';
import { exportColumnOrder, type PlanExportMode } from './exportColumns';
import { parsePlan } from './format';
import { MONTH_NAMES } from './gantt';
import { highlightColor } from './highlightColors';
import { groupResources, parentNames } from './resources';
import { schedulePlan, type ScheduledTask } from './scheduler';
import type { PlanConfig, Zoom } from './types';

type Workbook = ExcelJSNs.Workbook;
type Worksheet = ExcelJSNs.Worksheet;
type Cell = ExcelJSNs.Cell;

export const XL = {
  bar: 'FF7FB1E8',
  nonWorking: 'FFF2F2F2',
  holidayHead: 'FFFCEAEA',
  summary: 'FFC2C6CC',
  header: 'FFF1F1F1',
  band: 'FFEDEEF1',
  milestone: 'FF8B5CF6',
  today: 'FFE2504A',
  holidayTick: 'FFA32D2D',
  monthStart: 'FF7A7F87',
  tick: 'FF9AA0A6',
  border: 'FFD9D9D9',
  overlap: 'FFE2504A',
  resourceHead: 'FFE8ECF1',
};

/** A 1 × 1 picture in the summary colour "#7A7F87". */
export const SUMMARY_PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGOoqm8HAAL3AYEcCzXIAAAAAElFTkSuQmCC';

const HEADERS: Record<string, [string, number]> = {
  id: ['#', 4],
  task: ['Task', 30],
  days: ['Days', 6],
  start: ['Start', 12],
  end: ['End', 12],
  percent: ['%', 6],
  predecessor: ['Predecessor', 12],
  resource: ['Resource', 14],
  notes: ['Notes', 18],
};

export interface TimelineUnit {
  /** First and last day numbers. */
  first: number;
  last: number;
  band: string;
  tick: string;
  weekend: boolean;
  holiday: boolean;
  today: boolean;
  monthStart: boolean;
}

function ymd(day: number): [number, number, number] {
  const m = /^(-?\d+)-(\d+)-(\d+)$/.exec(dayToIso(day));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 1, 1];
}

function firstOfMonth(y: number, m: number): number {
  const yy = y + Math.floor((m - 1) / 12);
  const mm = ((((m - 1) % 12) + 12) % 12) + 1;
  return isoToDay(`${String(yy).padStart(4, '0')}-${String(mm).padStart(2, '0')}-01`);
}

/** The zoom a workbook uses for a span: days above 120 become weeks, weeks above 120 months. */
export function workbookZoom(zoom: Zoom, spanDays: number): Zoom {
  let z = zoom;
  if (z === 'day' && spanDays > 120) z = 'week';
  if (z !== 'month' && spanDays / 7 > 120) z = 'month';
  return z;
}

const LEAD: Record<Zoom, number> = { day: 3, week: 7, month: 14 };
const TAIL: Record<Zoom, number> = { day: 30, week: 35, month: 62 };
const MAX_MONTHS = 600;

/** The timeline units of a workbook from the range `from`..`to` (day numbers, widened here). */
export function timelineUnits(
  fromDay: number,
  toDay: number,
  zoom: Zoom,
  config: Pick<PlanConfig, 'workdays' | 'holidays'>,
  today: string,
): TimelineUnit[] {
  const from = fromDay - LEAD[zoom];
  const to = toDay + TAIL[zoom];
  const t = isoToDay(today);
  const work = new Set(config.workdays);
  const hol = new Set(config.holidays);
  const units: TimelineUnit[] = [];
  if (zoom === 'day') {
    for (let d = from; d <= to; d++) {
      const [y, m, dd] = ymd(d);
      units.push({
        first: d,
        last: d,
        band: `${MONTH_NAMES[m - 1]} ${y}`,
        tick: String(dd),
        weekend: !work.has(weekdayOfDay(d)),
        holiday: hol.has(dayToIso(d)),
        today: d === t,
        monthStart: false,
      });
    }
  } else if (zoom === 'week') {
    for (let d = from - ((weekdayOfDay(from) + 6) % 7); d <= to; d += 7) {
      const [y, m, dd] = ymd(d);
      units.push({ first: d, last: d + 6, band: `${MONTH_NAMES[m - 1]} ${y}`, tick: String(dd), weekend: false, holiday: false, today: t >= d && t <= d + 6, monthStart: false });
    }
  } else {
    const [y0, m0] = ymd(from);
    for (let k = 0; k < MAX_MONTHS; k++) {
      const first = firstOfMonth(y0, m0 + k);
      const next = firstOfMonth(y0, m0 + k + 1);
      const [y, m] = ymd(first);
      units.push({ first, last: next - 1, band: String(y), tick: MONTH_NAMES[m - 1], weekend: false, holiday: false, today: t >= first && t < next, monthStart: false });
      if (next > to) break;
    }
  }
  for (let i = 1; i < units.length; i++) units[i].monthStart = ymd(units[i].first)[1] !== ymd(units[i - 1].first)[1];
  return units;
}

const fill = (argb: string): ExcelJSNs.Fill => ({ type: 'pattern', pattern: 'solid', fgColor: { argb } });
const thin = { style: 'thin' as const, color: { argb: XL.border } };

function borderAll(cell: Cell, left?: { style: 'medium'; color: { argb: string } }) {
  cell.border = { top: thin, bottom: thin, right: thin, left: left ?? thin };
}

function unitLeft(u: TimelineUnit) {
  if (u.today) return { style: 'medium' as const, color: { argb: XL.today } };
  if (u.monthStart) return { style: 'medium' as const, color: { argb: XL.monthStart } };
  return undefined;
}

/** Rows 1 and 2 over the timeline: merged band labels and the ticks. */
function timelineHead(ws: Worksheet, units: TimelineUnit[], col0: number) {
  let runStart = 0;
  for (let i = 1; i <= units.length; i++) {
    if (i < units.length && units[i].band === units[runStart].band) continue;
    const c1 = col0 + runStart;
    const c2 = col0 + i - 1;
    if (c2 > c1) ws.mergeCells(1, c1, 1, c2);
    const cell = ws.getCell(1, c1);
    cell.value = units[runStart].band;
    cell.font = { bold: true };
    cell.alignment = { horizontal: 'center', vertical: 'middle' };
    cell.fill = fill(XL.band);
    borderAll(cell, runStart > 0 ? { style: 'medium', color: { argb: XL.monthStart } } : undefined);
    runStart = i;
  }
  units.forEach((u, i) => {
    const cell = ws.getCell(2, col0 + i);
    cell.value = u.tick;
    cell.alignment = { horizontal: 'center' };
    cell.fill = fill(u.holiday ? XL.holidayHead : u.weekend ? XL.nonWorking : XL.header);
    cell.font = { color: { argb: u.holiday ? XL.holidayTick : XL.tick }, size: 9 };
    borderAll(cell, unitLeft(u));
  });
}

interface Painter {
  wb: Workbook;
  ws: Worksheet;
  units: TimelineUnit[];
  col0: number;
  picture: number;
}

/** The index of the unit holding a day, or -1. */
function unitOf(units: TimelineUnit[], day: number): number {
  let lo = 0;
  let hi = units.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (units[mid].last < day) lo = mid + 1;
    else if (units[mid].first > day) hi = mid - 1;
    else return mid;
  }
  return -1;
}

/** The units a span covers: ends on or after its start and starts on or before its end. */
function coveredUnits(units: TimelineUnit[], start: number, end: number): [number, number] | null {
  let a = 0;
  while (a < units.length && units[a].last < start) a++;
  let b = units.length - 1;
  while (b >= 0 && units[b].first > end) b--;
  return a <= b ? [a, b] : null;
}

function paintTimelineRow(
  p: Painter,
  row: number,
  kind: 'task' | 'summary' | 'milestone',
  start: number,
  end: number,
  overlap?: (u: TimelineUnit) => boolean,
) {
  const cover = kind === 'milestone' ? null : coveredUnits(p.units, start, end);
  const mark = kind === 'milestone' ? unitOf(p.units, start) : -1;
  p.units.forEach((u, i) => {
    const cell = p.ws.getCell(row, p.col0 + i);
    borderAll(cell, unitLeft(u));
    const covered = cover !== null && i >= cover[0] && i <= cover[1];
    const nonWorking = u.weekend || u.holiday;
    if (i === mark) {
      cell.value = '◆';
      cell.font = { color: { argb: XL.milestone } };
      cell.alignment = { horizontal: 'center' };
    } else if (kind === 'task' && covered) {
      cell.fill = fill(overlap?.(u) ? XL.overlap : XL.bar);
    } else if (nonWorking) {
      cell.fill = fill(XL.nonWorking);
    }
  });
  if (kind === 'summary' && cover) {
    // The band lies over the row's middle third.
    p.ws.addImage(p.picture, {
      tl: { col: p.col0 - 1 + cover[0], row: row - 1 + 1 / 3 } as ExcelJSNs.Anchor,
      br: { col: p.col0 + cover[1], row: row - 1 + 2 / 3 } as ExcelJSNs.Anchor,
      editAs: 'oneCell',
    });
  }
}

export interface WorkbookOptions {
  today?: string;
}

/** The range of a plan's schedule, as day numbers: plan start or today, every computed date, today. */
function scheduleRange(rows: ScheduledTask[], planStart: string, today: string): [number, number] {
  const t = isoToDay(today);
  const anchor = isoToDay(planStart || today);
  let from = Math.min(Number.isFinite(anchor) ? anchor : t, t);
  let to = Math.max(Number.isFinite(anchor) ? anchor : t, t);
  for (const r of rows) {
    from = Math.min(from, isoToDay(r.computedStart));
    to = Math.max(to, isoToDay(r.computedEnd));
  }
  return [from, to];
}

/** The workbook's bytes, or null when the text holds no readable plan. */
export async function buildPlanWorkbookBytes(
  text: string,
  baseName: string,
  mode: PlanExportMode = 'tasks',
  columns?: readonly string[] | null,
  zoom?: Zoom | null,
  options: WorkbookOptions = {},
): Promise<Uint8Array | null> {
  const plan = parsePlan(text);
  if (!plan.ok) return null;
  const today = options.today ?? todayIso();
  const rows = schedulePlan(plan.tasks, plan.config, today).tasks;
  const [from, to] = scheduleRange(rows, plan.config.start, today);
  const z = workbookZoom(zoom ?? plan.config.view.zoom ?? 'week', to - from + 1);
  const units = timelineUnits(from, to, z, plan.config, today);
  const mod = (await import('exceljs')) as unknown as { default?: typeof ExcelJSNs } & typeof ExcelJSNs;
  const ExcelJS = mod.default ?? mod;
  const wb = new ExcelJS.Workbook();
  const picture = wb.addImage({ base64: SUMMARY_PNG_BASE64, extension: 'png' });
  const title = baseName || 'Project plan';
  const date = (iso: string) => formatPlanDate(iso, plan.config.dateFormat);

  if (mode === 'resources') {
    const ws = wb.addWorksheet('Resources', { views: [{ state: 'frozen', xSplit: 5, ySplit: 2 }] });
    const fixed: Array<[string, number, 'left' | 'center']> = [
      ['Resource / Task', 30, 'left'],
      ['Start', 12, 'center'],
      ['End', 12, 'center'],
      ['Days', 6, 'center'],
      ['%', 6, 'center'],
    ];
    ws.columns = [...fixed.map(([, w]) => ({ width: w })), ...units.map(() => ({ width: z === 'day' ? 3.2 : 5 }))];
    ws.mergeCells(1, 1, 1, 5);
    ws.getCell(1, 1).value = `${title}: Resources`;
    ws.getCell(1, 1).font = { bold: true };
    fixed.forEach(([h, , align], i) => {
      const c = ws.getCell(2, i + 1);
      c.value = h;
      c.font = { bold: true };
      c.fill = fill(XL.header);
      c.alignment = { horizontal: align };
      borderAll(c);
    });
    timelineHead(ws, units, 6);
    const painter: Painter = { wb, ws, units, col0: 6, picture };
    const parents = parentNames(rows, plan.config.tree);
    let r = 3;
    for (const g of groupResources(rows)) {
      const overloaded = g.overlapDays.size > 0;
      const head = [`${g.name}${overloaded ? '   ⚠ overlapping' : ''}`, '', '', g.totalDays, ''];
      head.forEach((v, i) => {
        const c = ws.getCell(r, i + 1);
        c.value = v === '' ? null : v;
        c.font = { bold: true };
        c.fill = fill(XL.resourceHead);
        c.alignment = { horizontal: i === 0 ? 'left' : 'center' };
        borderAll(c);
      });
      paintTimelineRow(painter, r, 'summary', isoToDay(g.start), isoToDay(g.end));
      r++;
      for (const t of g.tasks) {
        const parent = parents.get(t.id);
        const label = `  ${t.isMilestone ? '◆ ' : ''}${parent !== undefined ? `${parent} › ` : ''}${t.name}`;
        const vals: Array<string | number> = [
          label,
          date(t.computedStart),
          t.isMilestone ? '' : date(t.computedEnd),
          t.isMilestone ? 0 : t.days === null ? '' : t.days,
          t.isMilestone ? '' : `${t.percent}%`,
        ];
        vals.forEach((v, i) => {
          const c = ws.getCell(r, i + 1);
          c.value = v === '' ? null : v;
          c.alignment = { horizontal: i === 0 ? 'left' : 'center' };
          borderAll(c);
        });
        const s = isoToDay(t.computedStart);
        const e = isoToDay(t.computedEnd);
        const hits = (u: TimelineUnit) => {
          for (let d = Math.max(u.first, s); d <= Math.min(u.last, e); d++) if (g.overlapDays.has(d)) return true;
          return false;
        };
        paintTimelineRow(painter, r, t.isMilestone ? 'milestone' : 'task', s, e, hits);
        r++;
      }
    }
    return new Uint8Array(await wb.xlsx.writeBuffer());
  }

  const keys = exportColumnOrder(plan.config.view.colOrder, plan.extraColumns, columns ?? null);
  const extraName = (k: string) => plan.extraColumns.find((c) => c.key === k)?.name ?? k;
  const nData = keys.length;
  const ws = wb.addWorksheet('Plan', { views: [{ state: 'frozen', xSplit: nData, ySplit: 2 }] });
  const unitWidth = z === 'day' ? 3.2 : z === 'week' ? 5 : 6.5;
  ws.columns = [...keys.map((k) => ({ width: HEADERS[k]?.[1] ?? 16 })), ...units.map(() => ({ width: unitWidth }))];
  if (nData > 1) ws.mergeCells(1, 1, 1, nData);
  ws.getCell(1, 1).value = title;
  ws.getCell(1, 1).font = { bold: true };
  keys.forEach((k, i) => {
    const c = ws.getCell(2, i + 1);
    c.value = HEADERS[k]?.[0] ?? extraName(k);
    c.font = { bold: true };
    c.fill = fill(XL.header);
    c.alignment = { horizontal: k === 'task' || k === 'resource' || k === 'notes' ? 'left' : 'center' };
    borderAll(c);
  });
  timelineHead(ws, units, nData + 1);
  const painter: Painter = { wb, ws, units, col0: nData + 1, picture };
  rows.forEach((t, n) => {
    const r = n + 3;
    const hl = highlightColor(plan.config.view.colors?.[t.id]);
    keys.forEach((k, i) => {
      const c = ws.getCell(r, i + 1);
      let v: string | number = '';
      let align: 'left' | 'center' | 'right' = 'center';
      switch (k) {
        case 'id':
          v = t.id;
          align = 'right';
          break;
        case 'task':
          v = `${t.isMilestone ? '◆ ' : ''}${t.name}`;
          align = 'left';
          break;
        case 'days':
          v = t.isSummary ? '' : t.isMilestone ? 0 : t.days === null ? '' : t.days;
          break;
        case 'start':
          v = date(t.computedStart);
          break;
        case 'end':
          v = t.isMilestone ? '' : date(t.computedEnd);
          break;
        case 'percent':
          v = t.isSummary ? `${t.rollPercent}%` : t.isMilestone ? '' : `${t.percent}%`;
          break;
        case 'predecessor':
          v = formatPredecessors(plan.config.deps[t.id]);
          break;
        case 'resource':
          v = t.resource ?? '';
          align = 'left';
          break;
        case 'notes':
          v = t.notes ?? '';
          align = 'left';
          break;
        default:
          v = t.extra?.[k] ?? '';
          align = 'left';
      }
      c.value = v === '' ? null : v;
      c.alignment = k === 'task' ? { horizontal: 'left', indent: Math.min(t.depth, 15) } : { horizontal: align };
      if (t.isSummary) c.font = { bold: true };
      if (hl) c.fill = fill(hl.excel);
      borderAll(c);
    });
    const kind = t.isMilestone ? 'milestone' : t.isSummary ? 'summary' : 'task';
    paintTimelineRow(painter, r, kind, isoToDay(t.computedStart), isoToDay(t.computedEnd));
  });
  return new Uint8Array(await wb.xlsx.writeBuffer());
}

