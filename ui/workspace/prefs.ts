// Page settings live in the web view's local storage, always as text, under keys
// that begin "penrik.". Backups copy exactly those keys and the welcome tips look
// for them, so nothing may be stored without the prefix.

export const PREF_PREFIX = 'penrik.';

function store(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

/** The stored text of a full key, or null when missing or unreadable. */
export function readRawPref(fullKey: string): string | null {
  try {
    return store()?.getItem(fullKey) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text of a full key; a full or refused store is ignored. */
export function writeRawPref(fullKey: string, value: string): void {
  try {
    store()?.setItem(fullKey, value);
  } catch {
    /* the page goes on with the value in memory */
  }
}

export function readBoolPref(name: string, fallback: boolean): boolean {
  const raw = readRawPref(PREF_PREFIX + name);
  return raw === null ? fallback : raw === 'true';
}

export function writeBoolPref(name: string, value: boolean): void {
  writeRawPref(PREF_PREFIX + name, value ? 'true' : 'false');
}

export function readStringPref(name: string, fallback: string): string {
  const raw = readRawPref(PREF_PREFIX + name);
  return raw === null ? fallback : raw;
}

export function writeStringPref(name: string, value: string): void {
  writeRawPref(PREF_PREFIX + name, value);
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

export function readNumberPref(name: string, fallback: number): number {
  const raw = readRawPref(PREF_PREFIX + name);
  if (raw === null) return fallback;
  // Decimal only (no hex or binary forms); blanks around it are allowed and an
  // empty text reads as 0.
  const text = raw.trim();
  if (text !== '' && !DECIMAL.test(text)) return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
}

export function writeNumberPref(name: string, value: number): void {
  writeRawPref(PREF_PREFIX + name, String(value));
}
