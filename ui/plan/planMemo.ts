// What the plan reader, writer and scheduler remember of their last run, so that a
// keystroke reads, writes and schedules only what it changed. Every entry is keyed by
// the exact inputs it was made from (texts compared whole, objects by identity; plans
// are never changed in place), so a remembered answer always equals a fresh one.
import type { LastRead, Settled, Spliced } from './rowSplice';
import type { ScheduleMemo } from './scheduler';
import type { ParsedPlanOk, PlanConfig, PlanDetails, PlanTask } from './types';

/** A task's cells as written, and its padded line for the widths it was last padded to. */
export interface RowText {
  layout: string;
  cells: string[];
  widths: string;
  line: string;
}

export interface PlanMemo {
  /** The last settings block read: its body, the settings and the warnings it gave. */
  config: { body: string; config: PlanConfig; warnings: string[] } | null;
  /** The last notes block read. */
  notes: { body: string; details: Record<number, PlanDetails> } | null;
  /**
   * The rows of the last task table read, under the layout and header line they were
   * read with: each line, its task when it has an id of its own (else null), and the
   * warnings reading it gave.
   */
  rows: { layout: string; header: string; lines: string[]; owned: Array<PlanTask | null>; warnings: Array<string[] | null> } | null;
  /** Settings blocks as written, by the settings they were written from. */
  configText: WeakMap<PlanConfig, string>;
  /** The last notes block written, with the details and the order it was written from. */
  notesText: { details: Record<number, PlanDetails>; ids: number[]; body: string } | null;
  /** Table rows as written, by task. */
  rowText: WeakMap<PlanTask, RowText>;
  /** The last schedule made. */
  schedule: ScheduleMemo | null;
  /** The last text read, with what reading single rows of it again needs. */
  lastRead: LastRead | null;
  /** The last text found settled (a full write of its reading gives it back), and the last found not to be. */
  settled: Settled | null;
  unsettled: { text: string; parsed: ParsedPlanOk } | null;
  /** The last text written by replacing rows' lines. */
  spliced: Spliced | null;
}

export const planMemo: PlanMemo = {
  config: null,
  notes: null,
  rows: null,
  configText: new WeakMap(),
  notesText: null,
  rowText: new WeakMap(),
  schedule: null,
  lastRead: null,
  settled: null,
  unsettled: null,
  spliced: null,
};

/** Drops everything remembered, so the next reading, writing and scheduling start from nothing. */
export function forgetPlanMemos(): void {
  planMemo.config = null;
  planMemo.notes = null;
  planMemo.rows = null;
  planMemo.configText = new WeakMap();
  planMemo.notesText = null;
  planMemo.rowText = new WeakMap();
  planMemo.schedule = null;
  planMemo.lastRead = null;
  planMemo.settled = null;
  planMemo.unsettled = null;
  planMemo.spliced = null;
}
