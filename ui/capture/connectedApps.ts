// Programs the user has connected to Quick Capture. Each gets a random key when it is
// connected; a link that brings pictures must carry one of these keys.
import { readStringPref, writeStringPref } from '../workspace/prefs';

export interface ConnectedApp {
  name: string;
  key: string;
  /** The day of connecting, "YYYY-MM-DD" in UTC. */
  added: string;
}

const PREF = 'capture.apps';
const KEY_ALPHABET = 'abcdefghijkmnpqrstuvwxyz23456789';
const KEY_LENGTH = 26;

export function loadConnectedApps(): ConnectedApp[] {
  let stored: unknown;
  try {
    stored = JSON.parse(readStringPref(PREF, '[]'));
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (a): a is ConnectedApp =>
      typeof a === 'object' &&
      a !== null &&
      typeof a.name === 'string' &&
      typeof a.key === 'string' &&
      typeof a.added === 'string',
  ).map((a) => ({ name: a.name, key: a.key, added: a.added }));
}

export function saveConnectedApps(list: readonly ConnectedApp[]): void {
  writeStringPref(PREF, JSON.stringify(list));
}

/** "pn1-" and 26 characters, each from one random byte (256 is a multiple of 32, so all are equally likely). */
export function newAppKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(KEY_LENGTH));
  let key = 'pn1-';
  for (const b of bytes) key += KEY_ALPHABET[b % KEY_ALPHABET.length];
  return key;
}

/** The app whose key is exactly the given one after trimming; null for an empty key or no match. */
export function findConnectedApp(list: readonly ConnectedApp[], key: string): ConnectedApp | null {
  const k = key.trim();
  if (k === '') return null;
  return list.find((a) => a.key === k) ?? null;
}

/** Today as "YYYY-MM-DD" in UTC. */
export function utcDay(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** The connecting day for the list: "5 Dec 2026" (a stored text that is no date stays as it is). */
export function connectedDayLabel(added: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(added);
  if (!m) return added;
  const day = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (Number.isNaN(day.getTime())) return added;
  return day.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

/** Whether an app of this name (ignoring letter case, trimmed) is connected. */
export function nameTaken(list: readonly ConnectedApp[], name: string): boolean {
  const n = name.trim().toLowerCase();
  return list.some((a) => a.name.trim().toLowerCase() === n);
}
