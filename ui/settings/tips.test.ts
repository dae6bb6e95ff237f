import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { buildTips, compareVersions, hasOtherSettings, pickWhatsNew, TIPS, tipsAtStart } from './tips';

afterEach(() => localStorage.clear());

describe('versions', () => {
  it.each([
    ['1.2', '1.2.0', 0],
    ['1.10', '1.9', 1],
    ['1.9', '1.10', -1],
    ['1.12.10', '1.12.9', 1],
    ['2', '1.99.99', 1],
    ['1.x.3', '1.0.3', 0],
    ['', '0', 0],
  ] as const)('%s against %s is %s', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it("picks the newest what's-new entry in (from, to] whose tip exists", () => {
    const map = { '1.12.10': 'sync', '1.13.0': 'plan', '1.12.5': 'outline', '1.12.8': 'no-such-tip' };
    expect(pickWhatsNew('1.12.9', '1.12.10', map)).toBe('sync');
    expect(pickWhatsNew('1.12.10', '1.12.10', map)).toBeNull();
    expect(pickWhatsNew('1.12.0', '1.12.7', map)).toBe('outline');
    expect(pickWhatsNew('1.12.7', '1.12.9', map)).toBeNull();
    expect(pickWhatsNew('1.12.9', '1.13', map)).toBe('plan');
    expect(pickWhatsNew('0', '1.12.10')).toBeNull();
  });
});

describe('the tip at start', () => {
  it('a fresh profile gets the welcome tip once, and nothing at the next start', () => {
    expect(hasOtherSettings(localStorage)).toBe(false);
    expect(tipsAtStart('1.12.10', false)).toBe('welcome');
    expect(localStorage.getItem('penrik.tips.lastVersion')).toBe('1.12.10');
    expect(tipsAtStart('1.12.10', hasOtherSettings(localStorage))).toBeNull();
  });

  it('a user from before the tips gets nothing while nothing is new, and the version is stored', () => {
    localStorage.setItem('penrik.theme', 'nord');
    expect(hasOtherSettings(localStorage)).toBe(true);
    expect(tipsAtStart('1.12.10', true)).toBeNull();
    expect(localStorage.getItem('penrik.tips.lastVersion')).toBe('1.12.10');
  });

  it('only tips keys, or other programs keys, count as a new user', () => {
    localStorage.setItem('penrik.tips.somethingElse', 'x');
    localStorage.setItem('other.app', 'x');
    expect(hasOtherSettings(localStorage)).toBe(false);
  });

  it("an update across a what's-new version shows that tip once; a later entry does not apply", () => {
    const map = { '1.12.10': 'sync', '1.13.0': 'plan' };
    localStorage.setItem('penrik.tips.lastVersion', '1.12.9');
    expect(tipsAtStart('1.12.10', true, map)).toBe('sync');
    expect(tipsAtStart('1.12.10', true, map)).toBeNull();
  });

  it('a storage that fails counts as a new user', () => {
    const broken = {
      get length(): number {
        throw new Error('denied');
      },
      key: () => null,
    };
    expect(hasOtherSettings(broken)).toBe(false);
  });
});

describe('the tips', () => {
  it('are thirteen, in order, with the platform key names', () => {
    expect(TIPS.map((t) => t.id)).toEqual([
      'welcome', 'open', 'paste', 'views', 'export', 'capture', 'diagrams', 'tables', 'outline', 'plan', 'email', 'shortcuts', 'sync',
    ]);
    const pc = buildTips(false);
    expect(pc[5].keys).toEqual(['Ctrl', 'Alt', 'N']);
    expect(pc[5].body[1][0]).toBe('Ctrl+Alt+L adds it to the end of the note you have open instead. Both shortcuts can be changed in Settings.');
    expect(pc[11].body[0][0]).toBe('Ctrl+T new note, Ctrl+S save, Ctrl+F find, Ctrl+B bold, Ctrl+I italic.');
    const mac = buildTips(true);
    expect(mac[1].keys).toEqual(['⌘', 'O']);
    expect(mac[11].body[1][0]).toBe('⌘+Shift+E shows or hides the sidebar, F11 goes full screen.');
  });

  it('each picture named by a tip is shipped with the page', () => {
    const missing = TIPS.filter((t) => t.image).filter(
      (t) => !existsSync(join(__dirname, '../assets/public', t.image!)),
    );
    expect(missing.map((t) => t.id)).toEqual([]);
  });
});
