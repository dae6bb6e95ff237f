// What the Knowledge Base and Sync sections show, worked out from the settings.
import { KB_SYNC_FOLDER, type SyncSettings } from './settings';
import type { SyncStatus } from './runner';
import { hubFolderProblem, hubKbFolder, syncTargets } from './targets';

/** Why the Knowledge Base cannot be synced yet, or null. */
export function kbSyncBlocker(settings: SyncSettings, kbRoot: string, connected: boolean): string | null {
  const hub = settings.hub;
  if (!kbRoot) return 'Choose a Knowledge Base folder above first.';
  if (!hub) return 'Sync is not set up yet.';
  if (hub.provider === 'local') {
    const problem = hubFolderProblem(hub.localPath, kbRoot);
    if (problem) return problem;
    if (!hub.localPath) return 'The sync folder is not chosen yet.';
  }
  if (hub.provider === 'drive' && !connected) return 'Your Google account is not connected yet.';
  return null;
}

export type StepState = 'done' | 'current' | 'locked';

/** The three set-up steps: where, the folder or connection, and what. */
export function syncSteps(settings: SyncSettings, kbRoot: string, connected: boolean): [StepState, StepState, StepState] {
  const hub = settings.hub;
  const done = [
    hub !== null,
    hub?.provider === 'drive'
      ? connected
      : hub?.provider === 'local' && hub.localPath !== '' && hubFolderProblem(hub.localPath, kbRoot) === null,
    settings.kbSync && syncTargets(settings, kbRoot).length > 0,
  ];
  const states = done.map((d, i) => (d ? 'done' : i === 0 || done[i - 1] ? 'current' : 'locked'));
  return states as [StepState, StepState, StepState];
}

/** Where the Knowledge Base syncs to, as shown beside "Syncs with". */
export function syncWhere(settings: SyncSettings): string {
  const hub = settings.hub;
  if (hub?.provider === 'drive') return `Google Drive: ${KB_SYNC_FOLDER}`;
  if (hub?.provider === 'local' && hub.localPath) return hubKbFolder(hub.localPath);
  return '…';
}

/** The line beside "Sync now". */
export function syncStatusLine(status: SyncStatus, lastSyncMs: number | undefined): string {
  if (status.running.length > 0) return 'Syncing…';
  if (status.isError) return `Error: ${status.message}`;
  if (status.message) return status.message;
  return lastSyncMs ? `Last synced ${new Date(lastSyncMs).toLocaleString()}` : '';
}
