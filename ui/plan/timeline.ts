// The Gantt timeline for a zoom: the span the chart covers and its day width.
import { isoToDay } from './calendar';
import type { ScheduledTask } from './scheduler';
import type { Zoom } from './types';

export const DAY_WIDTH: Record<Zoom, number> = { day: 30, week: 16, month: 5 };
const LEAD: Record<Zoom, number> = { day: 3, week: 7, month: 14 };
const TAIL: Record<Zoom, number> = { day: 10, week: 21, month: 62 };
const MIN_DAYS: Record<Zoom, number> = { day: 35, week: 90, month: 200 };

export interface Timeline {
  /** Day number of the first column. */
  start: number;
  days: number;
  dayWidth: number;
}

export function planTimeline(rows: ReadonlyArray<Pick<ScheduledTask, 'computedStart' | 'computedEnd'>>, planStart: string, zoom: Zoom, today: string): Timeline {
  const anchor = isoToDay(planStart || today);
  const t = isoToDay(today);
  let from = Math.min(Number.isFinite(anchor) ? anchor : t, t);
  let to = Math.max(Number.isFinite(anchor) ? anchor : t, t);
  // Rows share few dates (the same text objects, too): each is read once.
  const days = new Map<string, number>();
  const dayOf = (iso: string) => {
    let d = days.get(iso);
    if (d === undefined) {
      d = isoToDay(iso);
      days.set(iso, d);
    }
    return d;
  };
  for (const r of rows) {
    from = Math.min(from, dayOf(r.computedStart));
    to = Math.max(to, dayOf(r.computedEnd));
  }
  const start = from - LEAD[zoom];
  return { start, days: Math.max(MIN_DAYS[zoom], to - start + TAIL[zoom]), dayWidth: DAY_WIDTH[zoom] };
}

/** The chart's scroll position that shows today 35 % from its left edge. */
export function todayScrollLeft(timeline: Timeline, today: string, paneWidth: number): number {
  return Math.max(0, (isoToDay(today) - timeline.start) * timeline.dayWidth - paneWidth * 0.35);
}
