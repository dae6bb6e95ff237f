// The frame starts the backups once: they report to its workspace, the settings get
// their "Backup & Restore" section, and a password an older version kept in page
// storage moves into the keyring.
import type { Workspace } from '../workspace/workspace';
import { movePassphraseToKeyring } from './backupPassword';
import { registerBackupSection } from './BackupSection';
import { frameOf, setBackupFrame } from './host';

/** Connects the backups to the workspace; answers the disconnection. */
export function startBackups(ws: Workspace): () => void {
  setBackupFrame(frameOf(ws));
  const unregister = registerBackupSection();
  void movePassphraseToKeyring();
  return () => {
    unregister();
    setBackupFrame(null);
  };
}
