// The backup commands of the native side, one wrapper each.
import { invoke } from '../shell/invoke';
import { manifestText, type BackupManifest } from './manifest';

export interface BackupWriteResult {
  kbFiles: number;
  bytes: number;
}

export interface BackupReadResult {
  manifest: string;
  kbFiles: number;
  locked: boolean;
}

export interface BackupFileEntry {
  name: string;
  size: number;
  modifiedMs: number;
}

export function writeBackup(
  target: string,
  manifest: BackupManifest,
  kbRoot: string | null,
  password: string | null,
  keep: number | null,
): Promise<BackupWriteResult> {
  return invoke<BackupWriteResult>('backup_write', {
    target,
    manifest: manifestText(manifest),
    kbRoot,
    password,
    keep,
  });
}

export function readBackup(path: string, password?: string | null): Promise<BackupReadResult> {
  return invoke<BackupReadResult>('backup_read', { path, password: password ?? null });
}

/** Unpacks the backup's Knowledge Base into an empty folder; answers the number of files. */
export function restoreKbFromBackup(path: string, password: string | null, target: string): Promise<number> {
  return invoke<number>('backup_restore_kb', { path, password, target });
}

export function decryptBackupEnvelope(envelope: unknown, password: string): Promise<string> {
  return invoke<string>('backup_decrypt', { envelope, password });
}

export function makeBackupPassword(): Promise<string> {
  return invoke<string>('backup_passphrase', {});
}

export function listBackupFiles(folder: string): Promise<BackupFileEntry[]> {
  return invoke<BackupFileEntry[]>('list_backup_files', { folder });
}

export function listKbBackupFiles(backupFolder: string): Promise<BackupFileEntry[]> {
  return invoke<BackupFileEntry[]>('kb_list_backups', { backupFolder });
}

export function restoreKbZip(zipPath: string, targetFolder: string): Promise<number> {
  return invoke<number>('kb_restore_zip', { zipPath, targetFolder });
}

/** The automatic-backup password from the keyring; empty when none is stored. */
export function readKeyringPassword(): Promise<string> {
  return invoke<string>('backup_keyring_read', {});
}

/** Stores the automatic-backup password in the keyring; an empty one is deleted. */
export function writeKeyringPassword(password: string): Promise<void> {
  return invoke<void>('backup_keyring_write', { password });
}
