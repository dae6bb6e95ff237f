// Automatic backups: one full backup a day into the chosen folder, kept to the newest
// few, and "Back up now". Runs never overlap: a tick or "Back up now" while one runs
// joins it, so two runs never prune each other's part file, and the window's close
// waits for the one there is.
import { loadCaptureSettings } from '../capture/captureSettings';
import { open as openDialog } from '../shell/dialog';
import { errorText } from '../shell/invoke';
import { isDir } from '../workspace/drop';
import { readNumberPref, readStringPref, writeStringPref } from '../workspace/prefs';
import { joinPath } from '../workspace/vaults';
import { readAutoBackupPassword } from './backupPassword';
import { listBackupFiles, writeBackup, type BackupFileEntry } from './commands';
import { backupFrame, backupStatus } from './host';
import { buildBackupManifest } from './manifest';
import { backupFileName, dateKey } from './names';
import { restoreBackupFile } from './restore';

export type BackupStatus = 'idle' | 'running' | 'done' | 'error';

export const DONE_SHOWN_MS = 3000;

export interface AutoBackupState {
  state: BackupStatus;
  /** Time of the last successful automatic backup, ms since 1970. */
  lastAt: number | null;
  error: string | null;
}

function storedLastAt(): number | null {
  const n = readNumberPref('autobackup.lastAt', 0);
  return Number.isFinite(n) && n > 0 ? n : null;
}

// Made on first use: the last backup's time is read from storage then, not at import.
let status: AutoBackupState | null = null;
const listeners = new Set<() => void>();
let pendingBackup: Promise<boolean> | null = null;
let doneTimer: ReturnType<typeof setTimeout> | null = null;

function setStatus(patch: Partial<AutoBackupState>): void {
  status = { ...autoBackupStatus(), ...patch };
  for (const fn of [...listeners]) fn();
}

export function autoBackupStatus(): AutoBackupState {
  status ??= { state: 'idle', lastAt: storedLastAt(), error: null };
  return status;
}

export function subscribeAutoBackup(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** The running automatic backup, or null; the close handler waits for it. */
export function autoBackupPending(): Promise<boolean> | null {
  return pendingBackup;
}

/** Makes the automatic backup when it is due (always, with force); answers whether one was written. */
export function runAutoBackup(force = false): Promise<boolean> {
  if (pendingBackup) return pendingBackup;
  const settings = loadCaptureSettings();
  if (!settings.autoBackupEnabled || settings.autoBackupFolder === '') return Promise.resolve(false);
  const started = new Date();
  const today = dateKey(started);
  if (!force && readStringPref('autobackup.lastDate', '') === today) return Promise.resolve(false);

  if (doneTimer) clearTimeout(doneTimer);
  doneTimer = null;
  setStatus({ state: 'running' });
  const run = (async (): Promise<boolean> => {
    try {
      const frame = backupFrame();
      const manifest = await buildBackupManifest('full', frame.tabs(), frame.live());
      let password = '';
      if (settings.autoBackupEncrypt) {
        try {
          password = await readAutoBackupPassword();
        } catch (e) {
          // Never an unprotected file in place of a protected one.
          throw new Error(`Could not read the backup password from the keyring: ${errorText(e)}`);
        }
      }
      const encrypted = password !== '';
      const target = joinPath(settings.autoBackupFolder, backupFileName(new Date(), encrypted));
      let kbRoot: string | null = frame.kbRoot() || null;
      if (kbRoot && !(await isDir(kbRoot))) {
        backupStatus('Knowledge Base folder not found, backed up without it');
        kbRoot = null;
      }
      await writeBackup(target, manifest, kbRoot, encrypted ? password : null, settings.autoBackupKeep);
      const at = Date.now();
      writeStringPref('autobackup.lastDate', today);
      writeStringPref('autobackup.lastAt', String(at));
      setStatus({ state: 'done', lastAt: at, error: null });
      doneTimer = setTimeout(() => {
        doneTimer = null;
        if (autoBackupStatus().state === 'done') setStatus({ state: 'idle' });
      }, DONE_SHOWN_MS);
      return true;
    } catch (e) {
      const message = e instanceof Error ? e.message : errorText(e);
      setStatus({ state: 'error', error: message });
      backupStatus(`Auto-backup failed: ${message}`);
      return false;
    } finally {
      pendingBackup = null;
    }
  })();
  pendingBackup = run;
  return run;
}

/** "Back up now": a run even when today's backup exists. */
export async function onBackupNow(): Promise<void> {
  const made = await runAutoBackup(true);
  backupStatus(made ? 'Backed up' : 'Auto-backup needs a folder (or it failed)');
}

/** Asks for the folder of the automatic backups; answers the chosen one, or null. */
export async function onChooseBackupFolder(): Promise<string | null> {
  try {
    const folder = await openDialog({ directory: true, multiple: false });
    return typeof folder === 'string' && folder !== '' ? folder : null;
  } catch (e) {
    backupStatus(errorText(e));
    return null;
  }
}

/** The backup files of the automatic folder, newest first; empty without a folder or on failure. */
export async function onListBackups(folder = loadCaptureSettings().autoBackupFolder): Promise<BackupFileEntry[]> {
  if (!folder) return [];
  try {
    const list = await listBackupFiles(folder);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/** Restores a listed backup of the automatic folder. */
export async function onRestoreBackup(name: string): Promise<void> {
  const folder = loadCaptureSettings().autoBackupFolder;
  if (!folder) return;
  await restoreBackupFile(joinPath(folder, name));
}

/** Forgets the run state; for tests. */
export function resetAutoBackupForTests(): void {
  if (doneTimer) clearTimeout(doneTimer);
  doneTimer = null;
  pendingBackup = null;
  status = null;
}
