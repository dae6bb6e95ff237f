// The backup manifest: the page's settings and, for a full backup, the open tabs with
// their unsaved text and the sidebar folders. The native side stores its text byte
// for byte and hands it back on restore.
import { appVersion } from '../settings/appVersion';
import type { SessionState, Tab } from '../workspace/session';
import { PREF_PREFIX } from '../workspace/prefs';

export type BackupScope = 'full' | 'settings';

export interface BackupManifest {
  app: 'penrik';
  kind: 'penrik-config-backup';
  version: 1;
  exportedAt: string;
  appVersion: string;
  scope: BackupScope;
  prefs: Record<string, string>;
  session?: SessionState;
}

/** The workspace's live session fields beside its tabs. */
export type LiveSession = Omit<SessionState, 'version' | 'tabs'>;

/** The automatic-backup password (kept in the keyring) and the day of the last automatic backup. */
export const PASSPHRASE_KEY = 'penrik.autobackup.passphrase';
export const LAST_DATE_KEY = 'penrik.autobackup.lastDate';
const NEVER_BACKED_UP = new Set([PASSPHRASE_KEY, LAST_DATE_KEY]);

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Every "penrik." key of page storage in its order, but the two that never go into a backup. */
export function collectBackupPrefs(): Record<string, string> {
  const prefs: Record<string, string> = {};
  const s = storage();
  if (!s) return prefs;
  try {
    for (let i = 0; i < s.length; i++) {
      const key = s.key(i);
      if (key === null || !key.startsWith(PREF_PREFIX) || NEVER_BACKED_UP.has(key)) continue;
      const value = s.getItem(key);
      if (value !== null) prefs[key] = value;
    }
  } catch {
    /* what was read so far goes in */
  }
  return prefs;
}

/**
 * Writes back every "penrik." text entry; answers how many it wrote. A password
 * found there is not written: it belongs in the keyring, never in page storage.
 */
export function restoreBackupPrefs(prefs: Record<string, unknown>): number {
  const s = storage();
  let count = 0;
  if (!s) return count;
  try {
    for (const [key, value] of Object.entries(prefs)) {
      if (!key.startsWith(PREF_PREFIX) || typeof value !== 'string' || key === PASSPHRASE_KEY) continue;
      s.setItem(key, value);
      count++;
    }
  } catch {
    /* a full or refused store stops here */
  }
  return count;
}

export async function buildBackupManifest(scope: BackupScope, tabs: Tab[], live: LiveSession): Promise<BackupManifest> {
  const manifest: BackupManifest = {
    app: 'penrik',
    kind: 'penrik-config-backup',
    version: 1,
    exportedAt: new Date().toISOString(),
    appVersion: (await appVersion()) ?? '',
    scope,
    prefs: collectBackupPrefs(),
  };
  if (scope === 'full') {
    manifest.session = {
      version: 2,
      tabs,
      activeTabId: live.activeTabId,
      vaults: live.vaults,
      activeVaultId: live.activeVaultId,
      recentFiles: live.recentFiles,
      untitledCounter: live.untitledCounter,
    };
  }
  return manifest;
}

/** The text `backup_write` stores: two-space indentation, keys in their order. */
export function manifestText(manifest: BackupManifest): string {
  return JSON.stringify(manifest, null, 2);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function isBackupManifest(v: unknown): v is BackupManifest {
  return isObject(v) && v.kind === 'penrik-config-backup' && typeof v.prefs === 'object' && v.prefs !== null;
}

export interface EncryptedConfigBackup {
  kind: 'penrik-config-backup-encrypted';
  data: string;
  salt: string;
  [key: string]: unknown;
}

export function isEncryptedConfigBackup(v: unknown): v is EncryptedConfigBackup {
  return isObject(v) && v.kind === 'penrik-config-backup-encrypted' && typeof v.data === 'string' && typeof v.salt === 'string';
}
