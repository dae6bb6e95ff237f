import { execFileSync } from 'node:child_process';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_TOKEN_SETTINGS,
  NO_SET_ERROR,
  drawPassword,
  passwordEntropy,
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
    // All four sets at length 4: one character of each is forced, so about 21.9 bits, not 4 × log2 86.
    ['an emptied length box', { length: 0 }, 4, /./, 22, 'weak'],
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

  it('makes version-4 UUIDs of the RFC 4122 variant, also without the platform one', () => {
    const made: string[] = [];
    for (let i = 0; i < 50; i++) made.push(generateToken(settings({ kind: 'uuid', length: 7 })));
    // Without the platform's own, sixteen random bytes are marked as version 4.
    const own = Object.getOwnPropertyDescriptor(crypto, 'randomUUID');
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      for (let i = 0; i < 50; i++) made.push(generateToken(settings({ kind: 'uuid' })));
    } finally {
      if (own) Object.defineProperty(crypto, 'randomUUID', own);
      else delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
    for (const u of made) expect(u).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    // Python's own reader judges them: each must read back as itself, version 4, RFC 4122.
    const verdict = execFileSync(
      'python3',
      [
        '-c',
        [
          'import json, sys, uuid',
          'bad = []',
          'for s in json.load(sys.stdin):',
          '    u = uuid.UUID(s)',
          '    if str(u) != s or u.version != 4 or u.variant != uuid.RFC_4122: bad.append(s)',
          'print(json.dumps(bad))',
        ].join('\n'),
      ],
      { input: JSON.stringify(made), encoding: 'utf8' },
    );
    expect(JSON.parse(verdict)).toEqual([]);
    expect(new Set(made).size).toBe(made.length);
    expect(strength(entropyBits(settings({ kind: 'uuid' })))).toBe('strong');
  });
});

/**
 * Every text drawPassword can make, with its probability: every sequence of answers of
 * the random source is walked in turn (an odometer over the draws, each draw learning
 * its range when first reached), and each sequence weighs 1/n for each of its draws.
 */
function outputDistribution(sets: string[], length: number): Map<string, number> {
  const odometer: { n: number; value: number }[] = [];
  const texts = new Map<string, number>();
  for (;;) {
    let at = 0;
    let p = 1;
    const text = drawPassword(sets, length, (n) => {
      if (at === odometer.length) odometer.push({ n, value: 0 });
      const dial = odometer[at++];
      if (dial.n !== n) throw new Error(`draw ${at} asked for ${n}, earlier for ${dial.n}`);
      p /= n;
      return dial.value;
    });
    expect(at).toBe(odometer.length);
    texts.set(text, (texts.get(text) ?? 0) + p);
    while (odometer.length > 0 && ++odometer[odometer.length - 1].value === odometer[odometer.length - 1].n) odometer.pop();
    if (odometer.length === 0) return texts;
  }
}

describe('password entropy', () => {
  it.each([
    [['ab'], 3],
    [['ab', 'xyz'], 2],
    [['ab', 'xyz'], 3],
    [['ab', 'xyz'], 4],
    [['ab', 'xyz'], 5],
    [['a', 'xyz'], 4],
    [['ab', 'x'], 5],
    [['ab', 'xyz', 'Q'], 3],
    [['ab', 'xyz', 'Q'], 5],
    [['ab', 'xy', 'PQ'], 4],
  ])('matches the exact distribution of what is drawn from %j at length %i', (sets, length) => {
    const texts = outputDistribution(sets, length);
    let total = 0;
    let exact = 0;
    for (const p of texts.values()) {
      total += p;
      exact -= p * Math.log2(p);
    }
    expect(total).toBeCloseTo(1, 12);
    // Every text holds a character of each set.
    for (const text of texts.keys()) for (const set of sets) expect([...text].some((c) => set.includes(c))).toBe(true);
    expect(passwordEntropy(sets.map((s) => s.length), length)).toBeCloseTo(exact, 10);
  });

  it('is length × log2(pool) for one set, and below it for several, however long', () => {
    for (const length of [4, 17, 256]) {
      expect(entropyBits(settings({ ...none, digits: true, length }))).toBeCloseTo(length * Math.log2(10), 9);
      const all = entropyBits(settings({ length }));
      expect(all).toBeLessThan(length * Math.log2(86));
      expect(Number.isFinite(all)).toBe(true);
    }
    expect(entropyBits(settings({ length: 4 }))).toBeCloseTo(21.893, 3);
    expect(entropyBits(settings({ length: 8 }))).toBeCloseTo(8 * Math.log2(86) - 1.07, 2);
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
