// Where the backup flows show their dialogs: the error dialog and the restore summary.
import { useSyncExternalStore } from 'react';
import { ExportErrorDialog } from '../export/ExportErrorDialog';
import { backupDialogs, closeErrorDialog, closeRestoreSummary, subscribeBackupDialogs } from './host';
import { RestoreSummary } from './RestoreSummary';

export function BackupDialogs() {
  const d = useSyncExternalStore(subscribeBackupDialogs, backupDialogs);
  return (
    <>
      {d.summary && (
        <RestoreSummary summary={d.summary} onClose={closeRestoreSummary} onReload={() => window.location.reload()} />
      )}
      {d.error !== null && <ExportErrorDialog message={d.error} onClose={closeErrorDialog} />}
    </>
  );
}
