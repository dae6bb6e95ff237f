// The sync settings as page preferences ("penrik.sync.…"). Reading never fails: a
// missing, damaged or refused value reads as its default; a refused write is ignored.
import { readRawPref, writeRawPref } from '../workspace/prefs';

export type SyncProvider = 'drive' | 'local';

export interface SyncHub {
  provider: SyncProvider;
  /** The hub folder of a local hub; empty for Drive (and while a local one is being chosen). */
  localPath: string;
}

export interface SyncSettings {
  device: string;
  autoSync: boolean;
  kbSync: boolean;
  hub: SyncHub | null;
  kbLastSyncMs?: number;
  autoSyncSecs: number;
  parallel: number;
}

/** The Drive folder of the Knowledge Base, below the root of the user's Drive. */
export const KB_SYNC_FOLDER = 'penrik/kb';
export const AUTO_SYNC_PACES = [60, 300, 600, 1800, 3600] as const;
export const SYNC_DEFAULTS = { autoSyncSecs: 600, parallel: 3 } as const;
export const PARALLEL_CHOICES = [1, 2, 3, 4, 6] as const;

const KEYS = {
  device: 'penrik.sync.device',
  autoSync: 'penrik.sync.autoSync',
  kbSync: 'penrik.sync.kbSync',
  provider: 'penrik.sync.hub.provider',
  localPath: 'penrik.sync.hub.localPath',
  kbLastSyncMs: 'penrik.sync.kbLastSyncMs',
  autoSyncSecs: 'penrik.sync.autoSyncSecs',
  paceChosen: 'penrik.sync.autoSyncPaceChosen',
  parallel: 'penrik.sync.parallel',
} as const;

const DECIMAL = /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?\s*$/i;

/** The stored text as a decimal number; NaN when missing, empty or not a number. */
function storedNumber(key: string): number {
  const raw = readRawPref(key);
  return raw !== null && DECIMAL.test(raw) ? Number(raw) : NaN;
}

function storedBool(key: string, fallback: boolean): boolean {
  const raw = readRawPref(key);
  return raw === null ? fallback : raw === 'true';
}

/** The pace to use: a stored 60 counts only once the user has chosen a pace. */
export function normalizeAutoSyncSecs(n: number, chosen: boolean): number {
  if (!Number.isFinite(n) || n < 15 || n > 3600) return SYNC_DEFAULTS.autoSyncSecs;
  if (n === 60 && !chosen) return SYNC_DEFAULTS.autoSyncSecs;
  return AUTO_SYNC_PACES.find((p) => p >= n) ?? SYNC_DEFAULTS.autoSyncSecs;
}

export function loadSyncSettings(): SyncSettings {
  const provider = readRawPref(KEYS.provider);
  const localPath = readRawPref(KEYS.localPath) ?? '';
  const hub: SyncHub | null =
    provider === 'drive'
      ? { provider: 'drive', localPath: '' }
      : provider === 'local' && localPath !== ''
        ? { provider: 'local', localPath }
        : null;
  const last = storedNumber(KEYS.kbLastSyncMs);
  const parallel = storedNumber(KEYS.parallel);
  const settings: SyncSettings = {
    device: readRawPref(KEYS.device) ?? '',
    autoSync: storedBool(KEYS.autoSync, true),
    kbSync: storedBool(KEYS.kbSync, false),
    hub,
    autoSyncSecs: normalizeAutoSyncSecs(storedNumber(KEYS.autoSyncSecs), storedBool(KEYS.paceChosen, false)),
    parallel: Number.isFinite(parallel) && parallel >= 1 && parallel <= 6 ? parallel : SYNC_DEFAULTS.parallel,
  };
  if (Number.isFinite(last) && last > 0) settings.kbLastSyncMs = last;
  return settings;
}

export function saveSyncSettings(s: SyncSettings): void {
  writeRawPref(KEYS.device, s.device);
  writeRawPref(KEYS.autoSync, s.autoSync ? 'true' : 'false');
  writeRawPref(KEYS.kbSync, s.kbSync ? 'true' : 'false');
  writeRawPref(KEYS.provider, s.hub ? s.hub.provider : '');
  writeRawPref(KEYS.localPath, s.hub?.provider === 'local' ? s.hub.localPath : '');
  writeRawPref(KEYS.kbLastSyncMs, s.kbLastSyncMs !== undefined ? String(s.kbLastSyncMs) : '');
  writeRawPref(KEYS.autoSyncSecs, String(s.autoSyncSecs));
  writeRawPref(KEYS.paceChosen, 'true');
  writeRawPref(KEYS.parallel, String(s.parallel));
}
