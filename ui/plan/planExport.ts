// A plan exported as an Excel workbook, written where the user picks.
import { defaultExportPath } from '../documents/documents';
import { bytesToBase64 } from '../shell/base64';
import { save as saveDialog } from '../shell/dialog';
import { invoke } from '../shell/invoke';
import { exportFileName, type PlanExportMode } from './exportColumns';
import type { Zoom } from './types';

export type { PlanExportMode };

/** Writes the plan in `text` to a workbook the user picks; "error" when no plan can be read. */
export async function exportPlanExcel(
  text: string,
  baseName: string,
  mode: PlanExportMode = 'tasks',
  columns?: string[] | null,
  zoom?: Zoom | null,
  sourcePath?: string | null,
): Promise<'ok' | 'cancelled' | 'error'> {
  const { buildPlanWorkbookBytes } = await import('./planWorkbook');
  const bytes = await buildPlanWorkbookBytes(text, baseName, mode, columns, zoom);
  if (!bytes) return 'error';
  const path = await saveDialog({
    defaultPath: defaultExportPath(sourcePath, exportFileName(baseName, mode, 'xlsx')),
    filters: [{ name: 'Excel', extensions: ['xlsx'] }],
  });
  if (!path) return 'cancelled';
  // One base64 text for the whole file: pieces encoded apart would carry padding inside.
  await invoke('write_binary_file', { path, dataBase64: bytesToBase64(bytes) });
  return 'ok';
}
