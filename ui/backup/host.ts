// What the backup flows reach of the frame: the status line, the workspace's tabs and
// session, the Knowledge Base folder, and the two dialogs they open (the error dialog
// and the restore summary). The frame connects its workspace once at start.
import { kbSession } from '../kb/kbSession';
import type { Tab } from '../workspace/session';
import { activeTabOf } from '../workspace/tabs';
import type { Workspace } from '../workspace/workspace';
import type { LiveSession } from './manifest';

export interface BackupFrame {
  setStatus(text: string): void;
  tabs(): Tab[];
  live(): LiveSession;
  /** Stops the page's own session saves; settles once a write already under way ended. */
  stopSessionSaves(): Promise<void>;
  resumeSessionSaves(): void;
  kbRoot(): string;
  /** The Knowledge Base takes this folder as its root now (stored, list reloaded). */
  adoptKbRoot(folder: string): void;
}

export interface RestoreSummary {
  scope: string;
  settings: boolean;
  session: boolean;
  prefs: number;
  vaultsKept: number;
  vaultsMissing: number;
  tabsKept: number;
  tabsMissing: number;
  unsaved: number;
  kb?: { files: number; folder: string; adopted: boolean };
}

export interface BackupDialogsState {
  error: string | null;
  summary: RestoreSummary | null;
}

let frame: BackupFrame | null = null;
let dialogs: BackupDialogsState = { error: null, summary: null };
const listeners = new Set<() => void>();

export function setBackupFrame(f: BackupFrame | null): void {
  frame = f;
}

export function backupFrame(): BackupFrame {
  if (!frame) throw new Error('Backups are not connected to the workspace');
  return frame;
}

/** The status line, when a frame is connected. */
export function backupStatus(text: string): void {
  frame?.setStatus(text);
}

/** The frame's side of the backups, over the page's workspace. */
export function frameOf(ws: Workspace): BackupFrame {
  return {
    setStatus: (text) => ws.setStatus(text),
    tabs: () => ws.get().tabs,
    live: () => {
      const s = ws.get();
      return {
        activeTabId: activeTabOf(s)?.id ?? null,
        vaults: s.vaults,
        activeVaultId: s.activeVaultId,
        recentFiles: s.recentFiles,
        untitledCounter: s.untitledCounter,
      };
    },
    stopSessionSaves: () => {
      ws.session.blocked = true;
      // While blocked this answers the write already under way, if any.
      return ws.session.saveNow();
    },
    resumeSessionSaves: () => {
      ws.session.blocked = false;
    },
    kbRoot: () => kbSession().get().settings.root,
    adoptKbRoot: (folder) => kbSession().setRoot(folder),
  };
}

// --- the two dialogs ------------------------------------------------------------------

export function backupDialogs(): BackupDialogsState {
  return dialogs;
}

export function subscribeBackupDialogs(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function setDialogs(patch: Partial<BackupDialogsState>): void {
  dialogs = { ...dialogs, ...patch };
  for (const fn of [...listeners]) fn();
}

/** Opens the error dialog with a failure's message. */
export function showErrorDialog(message: string): void {
  setDialogs({ error: message });
}

export function closeErrorDialog(): void {
  setDialogs({ error: null });
}

export function showRestoreSummary(summary: RestoreSummary): void {
  setDialogs({ summary });
}

export function closeRestoreSummary(): void {
  setDialogs({ summary: null });
}
