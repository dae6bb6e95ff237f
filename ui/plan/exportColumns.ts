// What both plan exports share: their column order, headers and file names.
import type { ExtraColumn } from './types';

/** The exports' default order: Predecessor before Resource, unlike the table. */
export const EXPORT_COLUMN_ORDER = ['task', 'days', 'start', 'end', 'percent', 'predecessor', 'resource', 'notes'];

export type PlanExportMode = 'tasks' | 'resources';

/**
 * The columns of an export: the stored order kept to known keys and shown extra
 * columns, then what is missing; only the chosen ones (and Task) when columns were
 * chosen; "#" first.
 */
export function exportColumnOrder(stored: unknown, extras: readonly ExtraColumn[], chosen?: readonly string[] | null): string[] {
  const shownExtras = extras.filter((c) => c.shown).map((c) => c.key);
  const allowed = new Set([...EXPORT_COLUMN_ORDER, ...shownExtras]);
  const out: string[] = [];
  const list = Array.isArray(stored) ? stored : EXPORT_COLUMN_ORDER;
  for (const k of list) if (typeof k === 'string' && allowed.has(k) && !out.includes(k)) out.push(k);
  for (const k of EXPORT_COLUMN_ORDER) if (!out.includes(k)) out.push(k);
  for (const k of shownExtras) if (!out.includes(k)) out.push(k);
  const kept = chosen ? out.filter((k) => k === 'task' || chosen.includes(k)) : out;
  return ['id', ...kept];
}

/** "{base}.{ext}", with "-resources" for the Resources view; "Plan" stands in for an empty base. */
export function exportFileName(baseName: string, mode: PlanExportMode, ext: string): string {
  return `${baseName || 'Plan'}${mode === 'resources' ? '-resources' : ''}.${ext}`;
}
