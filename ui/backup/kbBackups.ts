// Older per-folder copies of the Knowledge Base, listed and restored from the settings.
import { loadCaptureSettings } from '../capture/captureSettings';
import { open as openDialog } from '../shell/dialog';
import { errorText } from '../shell/invoke';
import { confirmAsk } from '../workspace/prompt';
import { joinPath } from '../workspace/vaults';
import { listKbBackupFiles, restoreKbZip } from './commands';
import { backupFrame, backupStatus, showErrorDialog } from './host';

export interface KbBackupFile {
  name: string;
  size: number;
}

/** The older Knowledge Base copies in the automatic-backup folder; empty without one or on failure. */
export async function onListKbBackups(): Promise<KbBackupFile[]> {
  const folder = loadCaptureSettings().autoBackupFolder;
  if (!folder) return [];
  try {
    const list = await listKbBackupFiles(folder);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** Restores one older Knowledge Base copy by its file name into a folder the user chooses. */
export async function onRestoreKbBackup(name: string): Promise<void> {
  const folder = loadCaptureSettings().autoBackupFolder;
  if (!folder) return;
  try {
    const target = await openDialog({ directory: true, multiple: false });
    if (!target) return;
    const files = await restoreKbZip(joinPath(folder, name), target);
    backupStatus(`Restored ${files} Knowledge Base files to ${target}`);
    const adopt = await confirmAsk({
      title: `Restored ${files} Knowledge Base files`,
      detail: `Use ${target} as your Knowledge Base from now on?`,
      confirmLabel: 'Use it',
    });
    if (adopt) backupFrame().adoptKbRoot(target);
  } catch (e) {
    showErrorDialog(errorText(e));
    backupStatus('KB restore failed');
  }
}
