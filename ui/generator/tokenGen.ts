// Random passwords, hexadecimal and URL-safe Base64 strings and UUIDs, drawn from the
// web view's cryptographic random source, and the generator's stored options.
import { readRawPref, writeRawPref } from '../workspace/prefs';

export type TokenKind = 'password' | 'hex' | 'base64url' | 'uuid';

export interface TokenGenSettings {
  kind: TokenKind;
  length: number;
  lower: boolean;
  upper: boolean;
  digits: boolean;
  symbols: boolean;
  excludeAmbiguous: boolean;
}

export type Strength = 'weak' | 'fair' | 'strong' | 'excellent';

export const TOKEN_GEN_KEY = 'penrik.tokenGen';
export const NO_SET_ERROR = 'Select at least one character set.';

export const DEFAULT_TOKEN_SETTINGS: TokenGenSettings = {
  kind: 'password',
  length: 32,
  lower: true,
  upper: true,
  digits: true,
  symbols: true,
  excludeAmbiguous: false,
};

const LOWER = 'abcdefghijklmnopqrstuvwxyz';
const UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const DIGITS = '0123456789';
const SYMBOLS = '!@#$%^&*()-_=+[]{};:,.?/';
const LOOK_ALIKES = new Set(['0', 'O', '1', 'l', 'I']);
const HEX = '0123456789abcdef';
const BASE64URL = `${UPPER}${LOWER}${DIGITS}-_`;

export const MIN_LENGTH = 4;
export const MAX_LENGTH = 256;

/** The stored options over the defaults; anything unreadable gives the defaults. */
export function loadTokenSettings(): TokenGenSettings {
  const raw = readRawPref(TOKEN_GEN_KEY);
  if (!raw) return { ...DEFAULT_TOKEN_SETTINGS };
  try {
    const stored: unknown = JSON.parse(raw);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return { ...DEFAULT_TOKEN_SETTINGS };
    return { ...DEFAULT_TOKEN_SETTINGS, ...(stored as Partial<TokenGenSettings>) };
  } catch {
    return { ...DEFAULT_TOKEN_SETTINGS };
  }
}

export function saveTokenSettings(settings: TokenGenSettings): void {
  writeRawPref(TOKEN_GEN_KEY, JSON.stringify(settings));
}

/** An integer from 0 to n - 1, without bias (draws again above the last whole multiple of n). */
export function randomInt(maxExclusive: number): number {
  if (!Number.isInteger(maxExclusive) || maxExclusive <= 0) {
    throw new Error('randomInt: maxExclusive must be a positive integer');
  }
  if (maxExclusive === 1) return 0;
  const limit = Math.floor(4294967296 / maxExclusive) * maxExclusive;
  const word = new Uint32Array(1);
  do crypto.getRandomValues(word);
  while (word[0] >= limit);
  return word[0] % maxExclusive;
}

/** The length the settings ask for, rounded down and kept within 4..256; 32 when unreadable. */
export function effectiveLength(settings: Pick<TokenGenSettings, 'length'>): number {
  const n = Number(settings.length);
  if (typeof settings.length !== 'number' || !Number.isFinite(n)) return 32;
  return Math.min(MAX_LENGTH, Math.max(MIN_LENGTH, Math.floor(n)));
}

/** The password's chosen sets, in order, with look-alikes removed when asked; empty sets dropped. */
export function passwordSets(settings: TokenGenSettings): string[] {
  const chosen = [
    settings.lower ? LOWER : '',
    settings.upper ? UPPER : '',
    settings.digits ? DIGITS : '',
    settings.symbols ? SYMBOLS : '',
  ];
  return chosen
    .map((set) => (settings.excludeAmbiguous ? [...set].filter((c) => !LOOK_ALIKES.has(c)).join('') : set))
    .filter((set) => set !== '');
}

/** Whether the settings can make anything (a password needs at least one set). */
export function canGenerate(settings: TokenGenSettings): boolean {
  return !isPassword(settings) || passwordSets(settings).length > 0;
}

function isPassword(settings: TokenGenSettings): boolean {
  return settings.kind !== 'hex' && settings.kind !== 'base64url' && settings.kind !== 'uuid';
}

function pick(alphabet: string): string {
  return alphabet[randomInt(alphabet.length)];
}

function uuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A new text for the settings; throws NO_SET_ERROR for a password without a set. */
export function generateToken(settings: TokenGenSettings): string {
  const length = effectiveLength(settings);
  if (settings.kind === 'uuid') return uuid();
  if (settings.kind === 'hex') return Array.from({ length }, () => pick(HEX)).join('');
  if (settings.kind === 'base64url') return Array.from({ length }, () => pick(BASE64URL)).join('');
  const sets = passwordSets(settings);
  if (sets.length === 0) throw new Error(NO_SET_ERROR);
  const pool = sets.join('');
  const chars: string[] = [];
  // One from each chosen set first, so every set shows up; the rest from the pool.
  for (const set of sets) if (chars.length < length) chars.push(pick(set));
  while (chars.length < length) chars.push(pick(pool));
  for (let i = chars.length - 1; i >= 1; i--) {
    const j = randomInt(i + 1);
    [chars[i], chars[j]] = [chars[j], chars[i]];
  }
  return chars.join('');
}

export function entropyBits(settings: TokenGenSettings): number {
  const length = effectiveLength(settings);
  if (settings.kind === 'uuid') return 122;
  if (settings.kind === 'hex') return 4 * length;
  if (settings.kind === 'base64url') return 6 * length;
  const pool = passwordSets(settings).join('').length;
  return pool > 1 ? length * Math.log2(pool) : 0;
}

export function strength(bits: number): Strength {
  if (bits < 60) return 'weak';
  if (bits < 80) return 'fair';
  if (bits < 128) return 'strong';
  return 'excellent';
}
