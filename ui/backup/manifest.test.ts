import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Tab } from '../workspace/session';
import { buildBackupManifest, collectBackupPrefs, isBackupManifest, isEncryptedConfigBackup, manifestText, restoreBackupPrefs } from './manifest';

vi.mock('../settings/appVersion', () => ({ appVersion: vi.fn(async () => '1.12.10') }));

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const tabs: Tab[] = [
  { id: 'a', name: 'a.md', path: '/n/a.md', content: 'typed, not saved', savedContent: 'saved', vaultId: 'v1' },
  { id: 'b', name: 'Untitled.md', path: null, content: 'draft', savedContent: '' },
];
const live = {
  activeTabId: 'b',
  vaults: [{ id: 'v1', name: 'n', path: '/n', colorHue: 10, addedAt: 5 }],
  activeVaultId: 'v1',
  recentFiles: ['/n/a.md'],
  untitledCounter: 4,
};

function storeAll(entries: Record<string, string>) {
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
}

describe('the backup manifest', () => {
  it('holds its keys in order, two-space indented, with the time in UTC milliseconds', async () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 2, 5, 8, 9, 10, 123), toFake: ['Date'] });
    storeAll({ 'penrik.theme': 'nord', other: 'x' });
    const m = await buildBackupManifest('full', tabs, live);
    vi.useRealTimers();
    expect(Object.keys(m)).toEqual(['app', 'kind', 'version', 'exportedAt', 'appVersion', 'scope', 'prefs', 'session']);
    expect(m.exportedAt).toBe('2026-03-05T08:09:10.123Z');
    const text = manifestText(m);
    expect(text.startsWith('{\n  "app": "penrik",\n  "kind": "penrik-config-backup",\n  "version": 1,\n')).toBe(true);
    expect(text).toContain('\n  "appVersion": "1.12.10",\n  "scope": "full",\n  "prefs": {\n    "penrik.theme": "nord"\n  },');
    expect(m.session).toEqual({ version: 2, tabs, ...live });
    expect(m.session!.tabs[0].content).toBe('typed, not saved');
  });

  it('leaves out the session for a settings backup, and has an empty version when none is known', async () => {
    const { appVersion } = await import('../settings/appVersion');
    vi.mocked(appVersion).mockResolvedValueOnce(null);
    const m = await buildBackupManifest('settings', tabs, live);
    expect('session' in m).toBe(false);
    expect(m.appVersion).toBe('');
    expect(m.scope).toBe('settings');
  });

  it('takes every "penrik." key but the password and the last automatic date', () => {
    storeAll({
      'penrik.autobackup.passphrase': 'secret',
      'penrik.autobackup.lastDate': '2026-03-05',
      'penrik.autobackup.lastAt': '1772697000000',
      'penrik.autobackup.enabled': 'true',
      'penrik.capture.apps': '[{"key":"k1"}]',
      'penrikother.x': 'no',
      'theme': 'no',
    });
    const prefs = collectBackupPrefs();
    expect(Object.keys(prefs).sort()).toEqual([
      'penrik.autobackup.enabled',
      'penrik.autobackup.lastAt',
      'penrik.capture.apps',
    ]);
    expect(prefs['penrik.capture.apps']).toBe('[{"key":"k1"}]');
  });

  it('keeps what was read when storage fails part-way', () => {
    storeAll({ 'penrik.a': '1', 'penrik.b': '2', 'penrik.c': '3' });
    let reads = 0;
    const real = Storage.prototype.getItem;
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(function (this: Storage, key: string) {
      if (++reads === 2) throw new Error('storage gone');
      return real.call(this, key);
    });
    expect(Object.keys(collectBackupPrefs())).toHaveLength(1);
  });

  it('writes back text entries under "penrik." and counts them; a password never lands in page storage', () => {
    const n = restoreBackupPrefs({
      'penrik.theme': 'warm',
      'penrik.autobackup.lastAt': '5',
      'penrik.autobackup.passphrase': 'from an older backup',
      'penrik.number': 5,
      'other.key': 'x',
    });
    expect(n).toBe(2);
    expect(localStorage.getItem('penrik.theme')).toBe('warm');
    expect(localStorage.getItem('penrik.autobackup.passphrase')).toBeNull();
    expect(localStorage.getItem('penrik.number')).toBeNull();
    expect(localStorage.getItem('other.key')).toBeNull();
  });

  it('recognises manifests and older encrypted envelopes by their kind', () => {
    expect(isBackupManifest({ kind: 'penrik-config-backup', prefs: {} })).toBe(true);
    expect(isBackupManifest({ kind: 'penrik-config-backup', prefs: null })).toBe(false);
    expect(isBackupManifest({ kind: 'penrik-backup', prefs: {} })).toBe(false);
    expect(isBackupManifest(null)).toBe(false);
    expect(isEncryptedConfigBackup({ kind: 'penrik-config-backup-encrypted', data: 'd', salt: 's' })).toBe(true);
    expect(isEncryptedConfigBackup({ kind: 'penrik-config-backup-encrypted', data: 1, salt: 's' })).toBe(false);
  });
});
