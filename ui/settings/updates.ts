// Updates as the page drives them. A Linux desktop build never updates itself (new
// versions come as packages), so there every function answers at once without
// asking the shell's updater; the other paths serve builds that can.
import { inShell, listen } from '../shell/invoke';
import { checkUpdate, downloadAndInstall } from '../shell/updater';
import { restart } from '../shell/process';
import { readRawPref } from '../workspace/prefs';

export interface UpdateInfo {
  version: string;
  notes: string;
  date: string | null;
}

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'none' }
  | { kind: 'available'; info: UpdateInfo }
  | { kind: 'downloading'; received: number; total: number | null }
  | { kind: 'ready' }
  | { kind: 'error'; message: string };

export const UPDATE_CHECK_KEY = 'penrik.update.lastCheck';
export const UPDATE_CHECK_INTERVAL = 86_400_000;
/** Where new versions are offered to builds that do not update themselves. */
export const DOWNLOAD_PAGE = 'https://penrik.app/download';
/** The updater's progress events during a download. */
export const UPDATE_PROGRESS_EVENT = 'updater://download';

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

export function isLinuxDesktop(ua: string = userAgent()): boolean {
  return ua.includes('Linux') && !/android/i.test(ua);
}

export function canSelfUpdate(ua: string = userAgent()): boolean {
  return inShell() && !/android|iphone|ipad|ipod/i.test(ua) && !isLinuxDesktop(ua);
}

function message(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export async function checkForUpdate(): Promise<UpdateInfo | null> {
  if (!canSelfUpdate()) return null;
  let found;
  try {
    found = await checkUpdate();
  } catch (e) {
    throw new Error(message(e));
  }
  if (!found) return null;
  return { version: found.version, notes: found.body ?? '', date: found.date ?? null };
}

type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export async function downloadAndInstallUpdate(
  onProgress: (received: number, total: number | null) => void,
): Promise<void> {
  if (!canSelfUpdate()) throw new Error("Updates aren't available on this platform.");
  if (!(await checkForUpdate())) throw new Error('No update available any more.');
  let received = 0;
  let total: number | null = null;
  const stop = await listen<DownloadEvent>(UPDATE_PROGRESS_EVENT, (e) => {
    if (e.event === 'Started') {
      total = e.data.contentLength ?? null;
      onProgress(0, total);
    } else if (e.event === 'Progress') {
      received += e.data.chunkLength;
      onProgress(received, total);
    } else if (e.event === 'Finished') {
      onProgress(total ?? received, total);
    }
  });
  try {
    await downloadAndInstall();
  } catch (e) {
    throw new Error(message(e));
  } finally {
    stop();
  }
}

export function restartToFinish(): Promise<void> {
  return restart();
}

/** The quiet check at start: at most once a day, and never failing. */
export async function checkForUpdateDaily(now: () => number = Date.now): Promise<UpdateInfo | null> {
  if (!canSelfUpdate()) return null;
  try {
    const raw = readRawPref(UPDATE_CHECK_KEY);
    const last = raw === null ? 0 : Number(raw);
    if (Number.isFinite(last) && now() - last < UPDATE_CHECK_INTERVAL) return null;
    const info = await checkForUpdate();
    window.localStorage.setItem(UPDATE_CHECK_KEY, String(now()));
    return info;
  } catch {
    return null;
  }
}

function mb(bytes: number): string {
  return (bytes / 1_048_576).toFixed(1);
}

export function formatDownloadSize(received: number, total: number | null): string {
  return total ? `${mb(received)} / ${mb(total)} MB` : `${mb(received)} MB`;
}

// Whether the quiet check found an update; set at most once a run, never cleared.
let updateFound = false;
const watchers = new Set<() => void>();

export function updateAvailable(): boolean {
  return updateFound;
}

export function subscribeUpdateAvailable(fn: () => void): () => void {
  watchers.add(fn);
  return () => watchers.delete(fn);
}

/** Runs the quiet check once for this run and marks an update that it finds. */
export async function runDailyUpdateCheck(): Promise<void> {
  const info = await checkForUpdateDaily();
  if (info && !updateFound) {
    updateFound = true;
    for (const w of watchers) w();
  }
}

