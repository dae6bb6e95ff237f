// Older per-folder copies of the Knowledge Base, listed and restored from the settings.

export interface KbBackupFile {
  name: string;
  size: number;
}

/** The older Knowledge Base copies in the automatic-backup folder; empty without one. */
export async function onListKbBackups(): Promise<KbBackupFile[]> {
  return [];
}

/** Restores one older Knowledge Base copy by its file name. */
export async function onRestoreKbBackup(_name: string): Promise<void> {
  throw new Error('Restoring older copies is not available yet');
}
