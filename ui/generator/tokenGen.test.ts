import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_TOKEN_SETTINGS,
  NO_SET_ERROR,
  TOKEN_GEN_KEY,
  entropyBits,
  generateToken,
  loadTokenSettings,
  passwordSets,
  randomInt,
  strength,
  type TokenGenSettings,
} from './tokenGen';

const settings = (patch: Partial<TokenGenSettings>): TokenGenSettings => ({ ...DEFAULT_TOKEN_SETTINGS, ...patch });
const none = { lower: false, upper: false, digits: false, symbols: false };

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('generateToken', () => {
  it.each([
    ['the defaults', {}, 32, /^[a-zA-Z0-9!@#$%^&*()\-_=+[\]{};:,.?/]+$/, 206, 'excellent'],
    ['only symbols, length 4', { ...none, symbols: true, length: 4 }, 4, /^[!@#$%^&*()\-_=+[\]{};:,.?/]{4}$/, 18, 'weak'],
    ['hex of 10', { kind: 'hex', length: 10 }, 10, /^[0-9a-f]{10}$/, 40, 'weak'],
    ['32 hex', { kind: 'hex' }, 32, /^[0-9a-f]{32}$/, 128, 'excellent'],
    ['base64url', { kind: 'base64url', length: 20 }, 20, /^[A-Za-z0-9_-]{20}$/, 120, 'strong'],
    ['length typed as 1000', { length: 1000 }, 256, /./, 1645, 'excellent'],
    ['an emptied length box', { length: 0 }, 4, /./, 26, 'weak'],
    ['a length that is no number', { length: Number.NaN }, 32, /./, 206, 'excellent'],
  ] as const)('%s', (_name, patch, length, shape, bits, word) => {
    const s = settings(patch as Partial<TokenGenSettings>);
    const text = generateToken(s);
    expect(text).toHaveLength(length);
    expect(text).toMatch(shape);
    expect(Math.round(entropyBits(s))).toBe(bits);
    expect(strength(entropyBits(s))).toBe(word);
  });

  it('puts every chosen set into a password, even a short one', () => {
    for (let i = 0; i < 200; i++) {
      const text = generateToken(settings({ length: 4 }));
      expect(text).toMatch(/[a-z]/);
      expect(text).toMatch(/[A-Z]/);
      expect(text).toMatch(/[0-9]/);
      expect(text).toMatch(/[^a-zA-Z0-9]/);
    }
  });

  it('leaves out look-alikes when asked: a pool of 81 and none of 0 O 1 l I', () => {
    const s = settings({ excludeAmbiguous: true, length: 256 });
    expect(passwordSets(s).join('')).toHaveLength(81);
    for (let i = 0; i < 20; i++) expect(generateToken(s)).not.toMatch(/[0O1lI]/);
  });

  it('refuses a password without a set', () => {
    expect(() => generateToken(settings(none))).toThrow(NO_SET_ERROR);
    expect(entropyBits(settings(none))).toBe(0);
  });

  it('makes version-4 UUIDs, also without the platform one', () => {
    const check = (u: string) => expect(u).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    for (let i = 0; i < 50; i++) check(generateToken(settings({ kind: 'uuid', length: 7 })));
    // Without the platform's own, sixteen random bytes are marked as version 4.
    const own = Object.getOwnPropertyDescriptor(crypto, 'randomUUID');
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      for (let i = 0; i < 50; i++) check(generateToken(settings({ kind: 'uuid' })));
    } finally {
      if (own) Object.defineProperty(crypto, 'randomUUID', own);
      else delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
    expect(strength(entropyBits(settings({ kind: 'uuid' })))).toBe('strong');
  });
});

describe('randomInt', () => {
  it('answers 0 for 1 without drawing, and refuses what is no positive integer', () => {
    const draw = vi.spyOn(crypto, 'getRandomValues');
    expect(randomInt(1)).toBe(0);
    expect(draw).not.toHaveBeenCalled();
    for (const bad of [0, -3, 2.5, Number.NaN]) {
      expect(() => randomInt(bad)).toThrow('randomInt: maxExclusive must be a positive integer');
    }
  });

  it('draws again above the last whole multiple, so no value is favoured', () => {
    // For n = 3 the limit is 4294967295: the top value is drawn again.
    const words = [4294967295, 4294967294];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((a) => {
      (a as Uint32Array)[0] = words.shift()!;
      return a;
    });
    expect(randomInt(3)).toBe(4294967294 % 3);
    expect(words).toHaveLength(0);
  });
});

describe('stored options', () => {
  it.each([
    ['nothing stored', null, DEFAULT_TOKEN_SETTINGS],
    ['only the kind', '{"kind":"hex"}', { ...DEFAULT_TOKEN_SETTINGS, kind: 'hex' }],
    ['damaged text', '{"kind":', DEFAULT_TOKEN_SETTINGS],
    ['an empty value', '', DEFAULT_TOKEN_SETTINGS],
    ['not an object', '[1,2]', DEFAULT_TOKEN_SETTINGS],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(TOKEN_GEN_KEY, stored);
    expect(loadTokenSettings()).toEqual(expected);
  });
});
