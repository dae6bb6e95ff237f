// The sync commands and events as the page calls them. Questions answer null when
// the call fails; starting a run passes the rejection on; a hold is advice and its
// failure is ignored.
import { inShell, invoke, listen, type Unlisten } from '../shell/invoke';
import { readRawPref } from '../workspace/prefs';
import type { DeleteGuard, SyncReport } from './texts';

export interface SyncPending {
  recorded: boolean;
  pending: string[];
}

export interface SyncRunOptions {
  allowMassDelete?: boolean;
  restore?: boolean;
}

export type SyncEvent =
  | { kind: 'started'; module: string }
  | { kind: 'done'; module: string; report: SyncReport }
  | { kind: 'error'; module: string; message: string; guard: DeleteGuard | null };

/** Names the paths of a module that runs must leave alone (replacing the earlier list). */
export async function setSyncHold(module: string, paths: string[]): Promise<void> {
  try {
    await invoke('sync_set_hold', { module, paths });
  } catch {
    // advice only: the checked save still guards the note
  }
}

function flags(options: SyncRunOptions) {
  return { allowMassDelete: options.allowMassDelete === true, restore: options.restore === true };
}

export function syncFolders(
  module: string,
  localRoot: string,
  remoteRoot: string,
  device: string,
  hold: string[] = [],
  parallel = 3,
  options: SyncRunOptions = {},
): Promise<void> {
  return invoke<void>('sync_folders', { module, localRoot, remoteRoot, device, hold, parallel, ...flags(options) });
}

export function driveSync(
  module: string,
  localRoot: string,
  driveFolder: string,
  device: string,
  hold: string[] = [],
  parallel = 3,
  options: SyncRunOptions = {},
): Promise<void> {
  return invoke<void>('drive_sync', { module, localRoot, driveFolder, device, hold, parallel, ...flags(options) });
}

function demoMode(): boolean {
  return !inShell() && readRawPref('penrik.mobileMock') === 'true';
}

/** The local files changed since the pair's last recorded run, or null. */
export async function fetchSyncPending(localRoot: string, remoteKey: string): Promise<SyncPending | null> {
  if (demoMode()) {
    const raw = readRawPref('penrik.mobileMock.pending');
    if (raw === null) return null;
    try {
      return { recorded: true, pending: JSON.parse(raw) as string[] };
    } catch {
      return null;
    }
  }
  try {
    const answer = await invoke<SyncPending | null>('sync_pending', { localRoot, remoteKey });
    if (!answer || typeof answer !== 'object' || !Array.isArray(answer.pending)) return null;
    return { recorded: answer.recorded === true, pending: answer.pending.filter((p): p is string => typeof p === 'string') };
  } catch {
    return null;
  }
}

interface EventPayload {
  module?: unknown;
  report?: unknown;
  message?: unknown;
  guard?: unknown;
}

function moduleOf(p: EventPayload): string {
  return typeof p?.module === 'string' ? p.module : '';
}

/** Hands every sync event to `handler`; answers the function that ends the subscription. */
export async function listenSyncEvents(handler: (event: SyncEvent) => void): Promise<Unlisten> {
  if (!inShell()) {
    const onMock = (e: Event) => handler((e as CustomEvent<SyncEvent>).detail);
    window.addEventListener('penrik:sync-mock', onMock);
    return () => window.removeEventListener('penrik:sync-mock', onMock);
  }
  const offs = await Promise.all([
    listen<EventPayload>('sync:started', (p) => handler({ kind: 'started', module: moduleOf(p) })),
    listen<EventPayload>('sync:done', (p) => handler({ kind: 'done', module: moduleOf(p), report: (p?.report ?? {}) as SyncReport })),
    listen<EventPayload>('sync:error', (p) =>
      handler({
        kind: 'error',
        module: moduleOf(p),
        message: typeof p?.message === 'string' ? p.message : '',
        guard: p?.guard && typeof p.guard === 'object' ? (p.guard as DeleteGuard) : null,
      }),
    ),
  ]);
  return () => {
    for (const off of offs) off();
  };
}
