// A plan exported as an Excel workbook.
import type { Zoom } from './types';

export type PlanExportMode = 'tasks' | 'resources';

/** Writes the plan in `text` to a workbook the user picks; "error" when no plan can be read. */
export async function exportPlanExcel(
  _text: string,
  _baseName: string,
  _mode: PlanExportMode = 'tasks',
  _columns?: string[] | null,
  _zoom?: Zoom | null,
  _sourcePath?: string | null,
): Promise<'ok' | 'cancelled' | 'error'> {
  throw new Error('Plan export is not available yet');
}
