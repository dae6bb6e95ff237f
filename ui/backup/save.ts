// "Save backup…": one backup file where the user chooses, with or without a password.
import { save as saveDialog } from '../shell/dialog';
import { errorText } from '../shell/invoke';
import { writeBackup } from './commands';
import { backupFrame, backupStatus, showErrorDialog } from './host';
import { buildBackupManifest, type BackupScope } from './manifest';
import { backupFileName } from './names';

export async function onExportConfig(scope: BackupScope, password?: string | null, includeKb?: boolean): Promise<void> {
  try {
    const frame = backupFrame();
    const manifest = await buildBackupManifest(scope, frame.tabs(), frame.live());
    const encrypted = typeof password === 'string' && password !== '';
    const path = await saveDialog({
      defaultPath: backupFileName(new Date(), encrypted),
      filters: [encrypted ? { name: 'Penrik backup', extensions: ['penrik'] } : { name: 'Zip', extensions: ['zip'] }],
    });
    if (!path) {
      backupStatus('Backup cancelled');
      return;
    }
    backupStatus('Saving backup…');
    const root = frame.kbRoot();
    const kbRoot = includeKb && root ? root : null;
    const result = await writeBackup(path, manifest, kbRoot, encrypted ? password! : null, null);
    backupStatus(result.kbFiles > 0 ? `Backup saved, with ${result.kbFiles} Knowledge Base files` : 'Backup saved');
  } catch (e) {
    showErrorDialog(errorText(e));
    backupStatus('Backup failed');
  }
}
