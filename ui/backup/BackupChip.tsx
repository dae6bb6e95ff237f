// The backup chip beside the status message: a run in progress, its outcome, and the
// time of the last automatic backup.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { loadCaptureSettings } from '../capture/captureSettings';
import { onCaptureSettingsChange } from '../settings/settingsHost';
import { autoBackupStatus, subscribeAutoBackup } from './autoBackup';
import { showErrorDialog } from './host';
import { chipTime } from './names';

export function BackupChip() {
  const st = useSyncExternalStore(subscribeAutoBackup, autoBackupStatus);
  const [enabled, setEnabled] = useState(() => loadCaptureSettings().autoBackupEnabled);
  useEffect(() => onCaptureSettingsChange((s) => setEnabled(s.autoBackupEnabled)), []);
  const tip = st.lastAt !== null ? 'Last auto-backup' : undefined;

  switch (st.state) {
    case 'running':
      return (
        <span className="backup-chip backup-chip-running" title={tip}>
          <span className="backup-spinner" aria-hidden="true" /> Backing up…
        </span>
      );
    case 'done':
      return (
        <span className="backup-chip backup-chip-done" title={tip}>
          ✓ Backed up
        </span>
      );
    case 'error':
      return (
        <button
          type="button"
          className="backup-chip backup-chip-error"
          title="Auto-backup failed. Click for details"
          onClick={() => showErrorDialog(st.error ?? '')}
        >
          ⚠ Backup failed
        </button>
      );
    default:
      if (!enabled || st.lastAt === null) return null;
      return (
        <span className="backup-chip" title="Last auto-backup">
          ☁ Backed up {chipTime(st.lastAt, new Date())}
        </span>
      );
  }
}
