// The Gantt chart's geometry: day columns, month lines and ticks, bar spans, drag
// previews and dependency routes. Pure functions without the DOM, shared by the plan
// view's chart and the drawing code of the exported HTML page.
import { addDays, countWorkdays, dayToIso, isoToDay, spanForWorkdays, weekdayOfDay, type WorkdayTest } from './calendar';
import type { Timeline } from './timeline';
import type { DependencyType, Zoom } from './types';

export const ROW_HEIGHT = 32;
export const HEADER_HEIGHT = 46;
export const MONTH_NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export type TimelineSpan = Timeline;

export interface DayShade {
  /** Column index from the timeline start. */
  index: number;
  kind: 'weekend' | 'holiday';
}

export interface ColumnMark {
  index: number;
  label: string;
}

export interface DayColumns {
  shades: DayShade[];
  /** Strong lines where a month begins, with the month's label. */
  months: ColumnMark[];
  /** Light lines with their labels. */
  ticks: ColumnMark[];
}

function monthParts(day: number): [number, number, number] {
  const iso = dayToIso(day);
  const m = /^(-?\d+)-(\d+)-(\d+)$/.exec(iso);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 1, 1];
}

/**
 * The columns from index `from` to `to` (not included) of the timeline: shaded days,
 * month starts and minor ticks. Only the columns asked for are looked at, so a
 * timeline of centuries costs what is on the screen.
 */
export function dayColumns(
  tl: TimelineSpan,
  zoom: Zoom,
  workdays: readonly number[],
  holidays: readonly string[],
  from = 0,
  to = tl.days,
): DayColumns {
  const out: DayColumns = { shades: [], months: [], ticks: [] };
  const lo = Math.max(0, Math.floor(from));
  const hi = Math.min(tl.days, Math.ceil(to));
  const work = new Set(workdays);
  const hol = new Set(holidays);
  let prevMonth = lo > 0 ? monthParts(tl.start + lo - 1)[1] : -1;
  for (let i = lo; i < hi; i++) {
    const day = tl.start + i;
    const [y, m, d] = monthParts(day);
    if (i === 0 || m !== prevMonth) out.months.push({ index: i, label: `${MONTH_NAMES[m - 1]} ${y}` });
    prevMonth = m;
    if (zoom === 'month') continue;
    if (hol.has(dayToIso(day))) out.shades.push({ index: i, kind: 'holiday' });
    else if (!work.has(weekdayOfDay(day))) out.shades.push({ index: i, kind: 'weekend' });
    if (zoom === 'day' || i === 0 || weekdayOfDay(day) === 1) out.ticks.push({ index: i, label: String(d) });
  }
  return out;
}

/** Rows of room the panes keep below the last row, so that adding one does not change their height. */
export const SPARE_ROWS = 16;
/** Plans with fewer rows are exactly as tall as their rows. */
export const ROOM_FROM_ROWS = 200;

/**
 * How many rows tall the two panes are, given how tall they were: at least the rows
 * shown, with up to twice SPARE_ROWS empty rows below them. Changing a scroll pane's
 * height paints the whole pane again, so rows added or removed one at a time ("Add
 * task", its undo) change it only once every SPARE_ROWS rows.
 */
export function paneRows(before: number, rows: number): number {
  // A small plan is drawn quickly, and room below it could add a scroll bar it lacks.
  if (rows < ROOM_FROM_ROWS) return rows;
  if (rows <= before && rows >= before - 2 * SPARE_ROWS) return before;
  return rows + SPARE_ROWS;
}

/** The range of items (rows or columns) of `size` each that a window shows, with a margin. */
export function windowRange(offset: number, extent: number, size: number, count: number, margin: number): [number, number] {
  const first = Math.max(0, Math.floor(offset / size) - margin);
  const last = Math.min(count, Math.ceil((offset + extent) / size) + margin);
  return [first, Math.max(first, last)];
}

export interface BarRow {
  isSummary: boolean;
  isMilestone: boolean;
  computedStart: string;
  computedEnd: string;
  days: number | null;
}

export interface BarShape {
  kind: 'task' | 'summary' | 'milestone';
  /** Left edge and width in px; a milestone's x is its day's centre. */
  x: number;
  width: number;
}

export function dayX(tl: TimelineSpan, iso: string): number {
  return (isoToDay(iso) - tl.start) * tl.dayWidth;
}

/** Where a row's bar lies; `preview` holds the start and days while the bar is dragged. */
export function barShape(row: BarRow, tl: TimelineSpan, test: WorkdayTest, preview?: { start: string; days: number } | null): BarShape {
  const dw = tl.dayWidth;
  if (row.isMilestone) return { kind: 'milestone', x: dayX(tl, row.computedStart) + dw / 2, width: 0 };
  if (row.isSummary) return { kind: 'summary', ...datesSpan(tl, row.computedStart, row.computedEnd) };
  const start = preview?.start ?? row.computedStart;
  const days = preview?.days ?? row.days ?? 1;
  const span = spanForWorkdays(start, days || 1, test);
  return { kind: 'task', x: dayX(tl, start), width: Math.max(1, span + 1) * dw };
}

/** A bar from a start to the end of an end day, at least one day wide. */
export function datesSpan(tl: TimelineSpan, start: string, end: string): { x: number; width: number } {
  const x = dayX(tl, start);
  return { x, width: Math.max(tl.dayWidth, dayX(tl, end) + tl.dayWidth - x) };
}

/** The left and right ends that dependency lines attach to. */
export function linkAnchors(row: Pick<BarRow, 'isMilestone' | 'computedStart' | 'computedEnd'>, tl: TimelineSpan): { left: number; right: number } {
  if (row.isMilestone) {
    const c = dayX(tl, row.computedStart) + tl.dayWidth / 2;
    return { left: c - 7, right: c + 7 };
  }
  return { left: dayX(tl, row.computedStart), right: dayX(tl, row.computedEnd) + tl.dayWidth };
}

export type DragKind = 'move' | 'start' | 'end';

export interface DragRecord {
  kind: DragKind;
  start: string;
  end: string;
  days: number;
}

export interface DragPreview {
  /** Whole days the pointer moved; 0 changes nothing. */
  change: number;
  start: string;
  days: number;
}

/** The bar while dragged by `dx` px. */
export function dragPreview(rec: DragRecord, dx: number, dayWidth: number, test: WorkdayTest): DragPreview {
  const change = Math.round(dx / dayWidth) || 0;
  if (rec.kind === 'move') return { change, start: addDays(rec.start, change), days: rec.days };
  if (rec.kind === 'end') {
    return { change, start: rec.start, days: Math.max(1, countWorkdays(rec.start, addDays(rec.end, change), test)) };
  }
  const start = addDays(rec.start, change);
  return { change, start, days: Math.max(1, countWorkdays(start, rec.end, test)) };
}

export type Point = [number, number];

/**
 * The points of a dependency line from the predecessor to the successor. Ends are
 * {left, right, y} of each bar; the type picks which ends are joined.
 */
export function linkPoints(
  type: DependencyType,
  from: { left: number; right: number; y: number },
  to: { left: number; right: number; y: number },
): Point[] {
  const x1 = type === 'FS' || type === 'FF' ? from.right : from.left;
  const endsLeft = type === 'FS' || type === 'SS';
  const x2 = endsLeft ? to.left : to.right;
  const y1 = from.y;
  const y2 = to.y;
  if ((endsLeft && x2 >= x1) || (!endsLeft && x2 <= x1)) {
    return [
      [x1, y1],
      [x1, y2],
      [x2, y2],
    ];
  }
  const ym = y2 + (y1 < y2 ? -16 : y1 > y2 ? 16 : 0);
  const o = endsLeft ? 9 : -9;
  return [
    [x1, y1],
    [x1 + o, y1],
    [x1 + o, ym],
    [x2 - o, ym],
    [x2 - o, y2],
    [x2, y2],
  ];
}

const num = (n: number) => String(Math.round(n * 100) / 100);

/** An SVG path through the points with corners rounded by up to 5 px. */
export function roundedPath(points: Point[]): string {
  const pts: Point[] = [];
  for (const p of points) {
    const last = pts[pts.length - 1];
    if (!last || last[0] !== p[0] || last[1] !== p[1]) pts.push(p);
  }
  if (pts.length === 0) return '';
  const first = pts[0];
  const end = pts[pts.length - 1];
  if (pts.length < 3) return `M${num(first[0])},${num(first[1])} L${num(end[0])},${num(end[1])}`;
  let d = `M${num(first[0])},${num(first[1])}`;
  for (let i = 1; i < pts.length - 1; i++) {
    const [px, py] = pts[i - 1];
    const [cx, cy] = pts[i];
    const [nx, ny] = pts[i + 1];
    const lenIn = Math.hypot(cx - px, cy - py);
    const lenOut = Math.hypot(nx - cx, ny - cy);
    const k = Math.min(5, lenIn / 2, lenOut / 2);
    const ax = cx - ((cx - px) / (lenIn || 1)) * k;
    const ay = cy - ((cy - py) / (lenIn || 1)) * k;
    const bx = cx + ((nx - cx) / (lenOut || 1)) * k;
    const by = cy + ((ny - cy) / (lenOut || 1)) * k;
    d += ` L${num(ax)},${num(ay)} Q${num(cx)},${num(cy)} ${num(bx)},${num(by)}`;
  }
  return `${d} L${num(end[0])},${num(end[1])}`;
}

/** Today's x when it lies within the chart, else null. */
export function todayX(tl: TimelineSpan, today: string): number | null {
  const i = isoToDay(today) - tl.start;
  return i >= 0 && i < tl.days ? i * tl.dayWidth : null;
}

/** Rows of the Tasks view: the rows under a collapsed summary are left out. */
export function visibleRows<T extends { id: number; depth: number; isSummary: boolean }>(rows: T[], collapsed: readonly number[] | undefined): T[] {
  if (!collapsed || collapsed.length === 0) return rows;
  const shut = new Set(collapsed);
  const out: T[] = [];
  let hideDeeperThan: number | null = null;
  for (const r of rows) {
    if (hideDeeperThan !== null) {
      if (r.depth > hideDeeperThan) continue;
      hideDeeperThan = null;
    }
    out.push(r);
    if (r.isSummary && shut.has(r.id)) hideDeeperThan = r.depth;
  }
  return out;
}
