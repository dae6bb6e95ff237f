// Names, labels and sizes of backup files, the dates the automatic backups keep, and
// the kept-backups field's rule.
import { AUTO_BACKUP_KEEP_RANGE, clampWhole } from '../capture/captureSettings';

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** The local calendar date as "YYYY-MM-DD". */
export function dateKey(at: Date): string {
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
}

/** "penrik-backup-YYYYMMDD-HHMMSS" in local time, ".penrik" with a password, else ".zip". */
export function backupFileName(at: Date, encrypted: boolean): string {
  const date = `${String(at.getFullYear()).padStart(4, '0')}${two(at.getMonth() + 1)}${two(at.getDate())}`;
  const time = `${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
  return `penrik-backup-${date}-${time}${encrypted ? '.penrik' : '.zip'}`;
}

/** The date and time a backup's name carries ("2026-03-05 14:22"), else the name itself. */
export function backupLabel(name: string): string {
  const m = /(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})\d{2}/.exec(name);
  return m ? `${m[1]}-${m[2]}-${m[3]} ${m[4]}:${m[5]}` : name;
}

/** "2.3 MB" from 1 MiB up, else whole KB, at least 1. */
export function formatBackupSize(bytes: number): string {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** The time of the last automatic backup as the chip shows it: "09:05" today, else "3/7". */
export function chipTime(at: number, now: Date): string {
  const d = new Date(at);
  if (dateKey(d) === dateKey(now)) return `${two(d.getHours())}:${two(d.getMinutes())}`;
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

/** The number a "Keep the newest" entry asks for: empty reads as 0, then rounded into 1…90; null when not a number. */
export function keepEntry(text: string): number | null {
  const trimmed = text.trim();
  const n = trimmed === '' ? 0 : Number(trimmed);
  return Number.isFinite(n) ? clampWhole(n, AUTO_BACKUP_KEEP_RANGE, AUTO_BACKUP_KEEP_RANGE.min) : null;
}

