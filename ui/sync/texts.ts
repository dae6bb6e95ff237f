// The texts that report sync runs and the mass-delete question.

export interface SyncReport {
  uploaded: number;
  downloaded: number;
  deletedLocal: number;
  deletedRemote: number;
  conflicts: number;
  deferred: number;
  warnings: string[];
  conflictFiles?: string[];
  deletedLocalFiles?: string[];
  deletedRemoteFiles?: string[];
}

export interface DeleteGuard {
  deleteLocal: number;
  localTotal: number;
  deleteRemote: number;
  remoteTotal: number;
}

/** The one-line summary of a finished run. */
export function syncReportSummary(report: SyncReport): string {
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const warnings = Array.isArray(report.warnings) ? report.warnings.length : 0;
  const pieces: string[] = [];
  if (n(report.uploaded)) pieces.push(`\u2191${n(report.uploaded)}`);
  if (n(report.downloaded)) pieces.push(`\u2193${n(report.downloaded)}`);
  if (n(report.deletedLocal)) pieces.push(`\u2212local ${n(report.deletedLocal)}`);
  if (n(report.deletedRemote)) pieces.push(`\u2212remote ${n(report.deletedRemote)}`);
  if (n(report.conflicts)) pieces.push(`\u26A0 ${n(report.conflicts)} conflict`);
  if (n(report.deferred)) pieces.push(`${n(report.deferred)} in use, next time`);
  if (warnings) pieces.push(`\u26A0 ${warnings} warning(s)`);
  return pieces.length ? pieces.join(' \u00B7 ') : 'Already up to date';
}

/** "Synced …" of the Knowledge Base list. */
export function syncedAgoText(lastMs: number, nowMs: number): string {
  const minutes = Math.floor(Math.max(0, nowMs - lastMs) / 60_000);
  if (minutes < 1) return 'Synced just now';
  if (minutes < 60) return `Synced ${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Synced ${hours} h ago`;
  return `Synced ${new Date(lastMs).toLocaleDateString(undefined, { day: 'numeric', month: 'short' })}`;
}

function files(n: number): string {
  return n === 1 ? '1 file' : `${n} files`;
}

/** The two variable parts of the guard question. */
export function describeSyncGuard(guard: DeleteGuard): { what: string; why: string } {
  if (guard.deleteLocal >= 3 && guard.deleteLocal * 2 >= guard.localTotal) {
    return { what: `${guard.deleteLocal} of ${files(guard.localTotal)} on this device`, why: 'They are no longer in the sync folder.' };
  }
  return { what: `${guard.deleteRemote} of ${files(guard.remoteTotal)} in the sync folder`, why: 'They are no longer on this device.' };
}
