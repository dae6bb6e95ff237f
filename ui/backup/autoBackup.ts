// Automatic backups as the frame sees them: run one when due, and tell whether one
// is running (the window close waits for it). Until backups are part of the page,
// none is ever made.
import { readBoolPref, readStringPref } from '../workspace/prefs';

export type BackupStatus = 'idle' | 'running' | 'done' | 'error';

let pendingBackup: Promise<boolean> | null = null;

/** The running automatic backup, or null; the close handler waits for it. */
export function autoBackupPending(): Promise<boolean> | null {
  return pendingBackup;
}

/** Makes the automatic backup when it is due; answers whether one was made. */
export async function runAutoBackup(_force = false): Promise<boolean> {
  const enabled = readBoolPref('autobackup.enabled', false);
  const folder = readStringPref('autobackup.folder', '');
  if (!enabled || folder === '') return false;
  return false;
}
