// The task table's columns: keys, labels, widths and the order in use.
import type { ExtraColumn } from './types';

export interface ColumnSpec {
  label: string;
  width: number;
  min: number;
}

export const COLUMNS: Record<string, ColumnSpec> = {
  id: { label: '#', width: 56, min: 54 },
  task: { label: 'Task', width: 200, min: 90 },
  start: { label: 'Start', width: 96, min: 70 },
  end: { label: 'End', width: 96, min: 70 },
  days: { label: 'Days', width: 48, min: 36 },
  percent: { label: '%', width: 54, min: 44 },
  predecessor: { label: 'Pred.', width: 72, min: 70 },
  resource: { label: 'Resource', width: 90, min: 50 },
  notes: { label: 'Notes', width: 160, min: 60 },
};

export const EXTRA_COLUMN: ColumnSpec = { label: '', width: 120, min: 60 };

export const DEFAULT_COLUMN_ORDER = ['task', 'days', 'start', 'end', 'percent', 'resource', 'predecessor', 'notes'];

/** Labels in the Columns menu. */
export const COLUMN_MENU_LABELS: Record<string, string> = {
  task: 'Task',
  days: 'Days',
  start: 'Start',
  end: 'End',
  percent: '%',
  predecessor: 'Predecessor',
  resource: 'Resource',
  notes: 'Notes',
};

/** The stored order kept to known keys and shown extra columns, then whatever is missing. */
export function columnOrderInUse(stored: string[] | undefined, extras: ExtraColumn[]): string[] {
  const shownExtras = extras.filter((c) => c.shown).map((c) => c.key);
  const allowed = new Set([...DEFAULT_COLUMN_ORDER, ...shownExtras]);
  const out: string[] = [];
  for (const k of stored ?? DEFAULT_COLUMN_ORDER) if (allowed.has(k) && !out.includes(k)) out.push(k);
  for (const k of DEFAULT_COLUMN_ORDER) if (!out.includes(k)) out.push(k);
  for (const k of shownExtras) if (!out.includes(k)) out.push(k);
  return out;
}

export function hiddenColumns(hidden: string[] | undefined): string[] {
  return (hidden ?? []).filter((k) => k !== 'task');
}

export function columnWidths(stored: Record<string, number> | undefined): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [k, c] of Object.entries(COLUMNS)) out[k] = c.width;
  return { ...out, ...(stored ?? {}) };
}

export function columnWidth(widths: Record<string, number>, key: string): number {
  const spec = COLUMNS[key] ?? EXTRA_COLUMN;
  return Math.max(widths[key] ?? spec.width, spec.min);
}

/**
 * A header dragged to `drop`, an index among the shown columns. Hidden columns keep
 * their slots in the full order; the shown ones fill the other slots in their new order.
 */
export function reorderColumns(full: string[], hidden: readonly string[], key: string, drop: number): string[] {
  const visible = full.filter((k) => !hidden.includes(k));
  const from = visible.indexOf(key);
  if (from < 0) return full;
  const rest = visible.filter((k) => k !== key);
  const at = Math.max(0, Math.min(rest.length, drop > from ? drop - 1 : drop));
  rest.splice(at, 0, key);
  let n = 0;
  return full.map((k) => (hidden.includes(k) ? k : rest[n++]));
}

/** The drop index among header middles: the first header whose middle lies right of x. */
export function dropIndex(middles: readonly number[], x: number): number {
  const i = middles.findIndex((m) => m > x);
  return i < 0 ? middles.length : i;
}

/** A column's width while its edge is dragged. */
export function resizedWidth(key: string, startWidth: number, dx: number): number {
  return Math.max((COLUMNS[key] ?? EXTRA_COLUMN).min, Math.round(startWidth + dx));
}
