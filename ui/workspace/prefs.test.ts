import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  PREF_PREFIX,
  readBoolPref,
  readNumberPref,
  readStringPref,
  writeBoolPref,
  writeNumberPref,
  writeStringPref,
} from './prefs';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('page preferences', () => {
  it.each([
    ['240', 5, 240],
    ['0.75', 5, 0.75],
    [' 42 ', 5, 42],
    ['1e3', 5, 1000],
    ['', 5, 0],
    ['abc', 5, 5],
    ['0x10', 5, 5],
    ['Infinity', 5, 5],
    [null, 7, 7],
  ])('reads the number %j as %s (default %s)', (stored, fallback, expected) => {
    if (stored !== null) localStorage.setItem('penrik.n', stored);
    expect(readNumberPref('n', fallback)).toBe(expected);
  });

  it.each([
    ['true', false, true],
    ['false', true, false],
    ['TRUE', true, false],
    ['1', true, false],
    [null, true, true],
  ])('reads the boolean %j as %s', (stored, fallback, expected) => {
    if (stored !== null) localStorage.setItem('penrik.b', stored);
    expect(readBoolPref('b', fallback)).toBe(expected);
  });

  it('stores every value as text under the prefix', () => {
    writeBoolPref('sidebarOpen', false);
    writeNumberPref('sidebarWidth', 240.5);
    writeStringPref('theme', '  warm ');
    expect(localStorage.getItem(`${PREF_PREFIX}sidebarOpen`)).toBe('false');
    expect(localStorage.getItem('penrik.sidebarWidth')).toBe('240.5');
    expect(readStringPref('theme', 'x')).toBe('  warm ');
    expect(readStringPref('missing', 'x')).toBe('x');
  });

  it('answers defaults when the store throws, and ignores failed writes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(readBoolPref('b', true)).toBe(true);
    expect(readNumberPref('n', 3)).toBe(3);
    expect(readStringPref('s', 'd')).toBe('d');
    expect(() => writeStringPref('s', 'x')).not.toThrow();
  });
});
