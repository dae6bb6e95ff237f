// A plan exported as one self-contained HTML page.
import type { Zoom } from './types';
import type { PlanExportMode } from './planExport';

/** Writes the plan in `text` to an HTML page the user picks; "error" when no plan can be read. */
export async function exportPlanHtml(
  _text: string,
  _baseName: string,
  _mode: PlanExportMode = 'tasks',
  _columns?: string[] | null,
  _zoom?: Zoom | null,
  _sourcePath?: string | null,
): Promise<'ok' | 'cancelled' | 'error'> {
  throw new Error('Plan export is not available yet');
}
