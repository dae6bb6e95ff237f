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
  return drawPassword(sets, length);
}

/**
 * A password of the given length from the sets: one character from each set first, so
 * every set shows up, the rest from all of them together, then shuffled. `draw` answers
 * an integer below its argument; it is the random source, swapped only by tests.
 */
export function drawPassword(sets: readonly string[], length: number, draw: (n: number) => number = randomInt): string {
  const pool = sets.join('');
  const chars: string[] = [];
  for (const set of sets) if (chars.length < length) chars.push(set[draw(set.length)]);
  while (chars.length < length) chars.push(pool[draw(pool.length)]);
  for (let i = chars.length - 1; i >= 1; i--) {
    const j = draw(i + 1);
    [chars[i], chars[j]] = [chars[j], chars[i]];
  }
  return chars.join('');
}

export function entropyBits(settings: TokenGenSettings): number {
  const length = effectiveLength(settings);
  if (settings.kind === 'uuid') return 122;
  if (settings.kind === 'hex') return 4 * length;
  if (settings.kind === 'base64url') return 6 * length;
  const sizes = passwordSets(settings).map((set) => set.length);
  const pool = sizes.reduce((sum, n) => sum + n, 0);
  return pool > 1 ? passwordEntropy(sizes, length) : 0;
}

/**
 * The Shannon entropy, in bits, of what generateToken makes from disjoint sets of the
 * given sizes at a length of at least their count. A text s is drawn with probability
 * (L−k)! / (L! · Πnᵢ · N^(L−k)) · Πmᵢ(s), where mᵢ(s) is how many of its characters are
 * in set i: the forced character of set i may have landed on any of those. In a drawn
 * text mᵢ = 1 + Bᵢ, Bᵢ ~ binomial(L−k, nᵢ/N) counting the pool's picks from set i, so
 * H = (L−k)·log2 N + Σ log2 nᵢ + log2(L!/(L−k)!) − Σ E[log2(1 + Bᵢ)].
 */
export function passwordEntropy(setSizes: readonly number[], length: number): number {
  const k = setSizes.length;
  const pool = setSizes.reduce((sum, n) => sum + n, 0);
  const free = length - k;
  let bits = free * Math.log2(pool);
  for (let i = free + 1; i <= length; i++) bits += Math.log2(i);
  for (const n of setSizes) bits += Math.log2(n) - expectedLog2OnePlusBinomial(free, n / pool);
  return bits;
}

/** E[log2(1 + B)] for B ~ binomial(trials, p), summed exactly with each term's weight taken in logs. */
function expectedLog2OnePlusBinomial(trials: number, p: number): number {
  if (p >= 1) return Math.log2(1 + trials);
  if (p <= 0) return 0;
  const logP = Math.log(p);
  const logQ = Math.log1p(-p);
  let logChoose = 0; // ln C(trials, j), built up term by term
  let sum = 0;
  for (let j = 0; j <= trials; j++) {
    if (j > 0) logChoose += Math.log(trials - j + 1) - Math.log(j);
    sum += Math.exp(logChoose + j * logP + (trials - j) * logQ) * Math.log2(1 + j);
  }
  return sum;
}

export function strength(bits: number): Strength {
  if (bits < 60) return 'weak';
  if (bits < 80) return 'fair';
  if (bits < 128) return 'strong';
  return 'excellent';
}
