import { beforeEach, describe, expect, it } from 'vitest';
import { loadSyncSettings, normalizeAutoSyncSecs, saveSyncSettings, type SyncSettings } from './settings';
import { hubFolderProblem, syncRelativePath, syncTargetKey, syncTargets } from './targets';
import { describeSyncGuard, syncedAgoText, syncReportSummary, type SyncReport } from './texts';
import { kbSyncBlocker, syncStatusLine, syncSteps, syncWhere } from './sectionState';

const base: SyncSettings = { device: 'A', autoSync: true, kbSync: true, hub: null, autoSyncSecs: 600, parallel: 3 };

beforeEach(() => localStorage.clear());

describe('the stored settings', () => {
  it('reads defaults from an empty store and writes every key', () => {
    expect(loadSyncSettings()).toEqual({ device: '', autoSync: true, kbSync: false, hub: null, autoSyncSecs: 600, parallel: 3 });
    saveSyncSettings({ ...base, hub: { provider: 'local', localPath: '/hub' }, kbLastSyncMs: 1700000000000, autoSyncSecs: 60 });
    expect(Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)]))).toEqual({
      'penrik.sync.autoSync': 'true',
      'penrik.sync.autoSyncPaceChosen': 'true',
      'penrik.sync.autoSyncSecs': '60',
      'penrik.sync.device': 'A',
      'penrik.sync.hub.localPath': '/hub',
      'penrik.sync.hub.provider': 'local',
      'penrik.sync.kbLastSyncMs': '1700000000000',
      'penrik.sync.kbSync': 'true',
      'penrik.sync.parallel': '3',
    });
    expect(loadSyncSettings()).toEqual({ ...base, hub: { provider: 'local', localPath: '/hub' }, kbLastSyncMs: 1700000000000, autoSyncSecs: 60 });
  });

  it.each([
    // key, stored text, field, value read
    ['penrik.sync.autoSync', 'TRUE', 'autoSync', false],
    ['penrik.sync.kbSync', 'yes', 'kbSync', false],
    ['penrik.sync.parallel', '0', 'parallel', 3],
    ['penrik.sync.parallel', '7', 'parallel', 3],
    ['penrik.sync.parallel', '6', 'parallel', 6],
    ['penrik.sync.parallel', 'abc', 'parallel', 3],
    ['penrik.sync.kbLastSyncMs', '', 'kbLastSyncMs', undefined],
    ['penrik.sync.kbLastSyncMs', '-5', 'kbLastSyncMs', undefined],
    ['penrik.sync.autoSyncSecs', '', 'autoSyncSecs', 600],
  ] as const)('%s = %j reads %s as %j', (key, text, field, value) => {
    localStorage.setItem(key, text);
    expect(loadSyncSettings()[field]).toBe(value);
  });

  it('reads the hub: Drive, a local folder, or none for an empty path or another provider', () => {
    const hubOf = (provider: string, path: string) => {
      localStorage.setItem('penrik.sync.hub.provider', provider);
      localStorage.setItem('penrik.sync.hub.localPath', path);
      return loadSyncSettings().hub;
    };
    expect(hubOf('drive', '/x')).toEqual({ provider: 'drive', localPath: '' });
    expect(hubOf('local', '/hub')).toEqual({ provider: 'local', localPath: '/hub' });
    expect(hubOf('local', '')).toBeNull();
    expect(hubOf('Drive', '')).toBeNull();
  });

  it.each([
    [60, false, 600],
    [60, true, 60],
    [45, false, 60],
    [15, false, 60],
    [14, true, 600],
    [61, true, 300],
    [301, false, 600],
    [601, false, 1800],
    [3600, false, 3600],
    [3601, true, 600],
    [10, true, 600],
    [NaN, true, 600],
  ])('a pace of %s (chosen %s) is %s', (n, chosen, pace) => {
    expect(normalizeAutoSyncSecs(n, chosen)).toBe(pace);
  });

  it('a stored 60 counts only once a pace was chosen', () => {
    localStorage.setItem('penrik.sync.autoSyncSecs', '60');
    expect(loadSyncSettings().autoSyncSecs).toBe(600);
    localStorage.setItem('penrik.sync.autoSyncPaceChosen', 'true');
    expect(loadSyncSettings().autoSyncSecs).toBe(60);
  });
});

describe('targets and paths', () => {
  it('makes the Knowledge Base target of a hub, joined with "/"', () => {
    expect(syncTargets({ ...base, hub: { provider: 'local', localPath: '/mnt/hub//' } }, '/kb')).toEqual([
      { module: 'kb', provider: 'local', localRoot: '/kb', remote: '/mnt/hub/penrik/kb' },
    ]);
    // "\" is a name character here, not a separator.
    expect(syncTargets({ ...base, hub: { provider: 'local', localPath: '/mnt/a\\b' } }, '/kb')[0].remote).toBe('/mnt/a\\b/penrik/kb');
    const drive = syncTargets({ ...base, hub: { provider: 'drive', localPath: '' } }, '/kb');
    expect(drive).toEqual([{ module: 'kb', provider: 'drive', localRoot: '/kb', remote: 'penrik/kb' }]);
    expect(syncTargetKey(drive[0])).toBe('drive:penrik/kb');
    expect(syncTargetKey({ module: 'kb', provider: 'local', localRoot: '/kb', remote: '/h/penrik/kb' })).toBe('/h/penrik/kb');
  });

  it.each([
    ['no hub', { ...base }, '/kb'],
    ['sync off', { ...base, kbSync: false, hub: { provider: 'drive' as const, localPath: '' } }, '/kb'],
    ['no folder', { ...base, hub: { provider: 'drive' as const, localPath: '' } }, ''],
    ['a local hub without a path', { ...base, hub: { provider: 'local' as const, localPath: '' } }, '/kb'],
    ['a hub inside the folder', { ...base, hub: { provider: 'local' as const, localPath: '/kb/hub' } }, '/kb'],
    ['a hub around the folder', { ...base, hub: { provider: 'local' as const, localPath: '/' } }, '/kb'],
  ])('no target with %s', (_name, settings, root) => {
    expect(syncTargets(settings, root)).toEqual([]);
  });

  it.each([
    ['/home/u/KB/', '/home/u/kb', 'Hub folder and KB folder must be different.'],
    ['/home/u/kb/hub', '/home/u/kb', 'The sync folder is inside the Knowledge Base folder. Pick a folder outside it.'],
    ['/home/u', '/home/u/kb', 'The Knowledge Base folder is inside the sync folder. Pick a different sync folder.'],
    ['/home/u/kb2', '/home/u/kb', null],
    ['', '/home/u/kb', null],
    ['/hub', '', null],
  ])('hub %j with the Knowledge Base %j: %j', (hub, kb, problem) => {
    expect(hubFolderProblem(hub, kb)).toBe(problem);
  });

  it.each([
    ['/home/me/KB/', '/home/me/KB/Notes/a.md', 'Notes/a.md'],
    ['/home/me/KB', '/home/me/KB/ก ข.md', 'ก ข.md'],
    // letter case matters: another folder
    ['/home/me/KB', '/home/me/kb/Notes/a.md', null],
    ['/home/me/KB', '/home/me/KB', null],
    ['/home/me/KB', '/home/me/KB/', null],
    ['/home/me/KB', '/home/me/KBX/a.md', null],
    ['/home/me/KB', '', null],
  ])('%j holds %j as %j', (root, path, rel) => {
    expect(syncRelativePath(root, path)).toBe(rel);
  });
});

const report = (patch: Partial<SyncReport> = {}): SyncReport => ({
  uploaded: 0,
  downloaded: 0,
  deletedLocal: 0,
  deletedRemote: 0,
  conflicts: 0,
  deferred: 0,
  warnings: [],
  ...patch,
});

describe('texts', () => {
  it.each([
    [report(), 'Already up to date'],
    [report({ uploaded: 2, conflicts: 1 }), '\u21912 \u00B7 \u26A0 1 conflict'],
    [report({ uploaded: 6 }), '↑6'],
    [
      report({ uploaded: 1, downloaded: 2, deletedLocal: 3, deletedRemote: 4, conflicts: 5, deferred: 6, warnings: ['a', 'b'] }),
      '↑1 · ↓2 · \u2212local 3 · \u2212remote 4 · ⚠ 5 conflict · 6 in use, next time · ⚠ 2 warning(s)',
    ],
    [report({ deferred: 1 }), '1 in use, next time'],
  ])('summary of %j', (r, text) => {
    expect(syncReportSummary(r)).toBe(text);
  });

  it('says how long ago the last sync was', () => {
    const now = Date.UTC(2026, 10, 20, 12, 0, 0);
    expect(syncedAgoText(now - 59_000, now)).toBe('Synced just now');
    expect(syncedAgoText(now + 5_000, now)).toBe('Synced just now');
    expect(syncedAgoText(now - 5 * 60_000, now)).toBe('Synced 5 min ago');
    expect(syncedAgoText(now - 61 * 60_000, now)).toBe('Synced 1 h ago');
    expect(syncedAgoText(now - 25 * 3600_000, now)).toBe(
      `Synced ${new Date(now - 25 * 3600_000).toLocaleDateString(undefined, { day: 'numeric', month: 'short' })}`,
    );
  });

  it.each([
    [{ deleteLocal: 3, localTotal: 6, deleteRemote: 0, remoteTotal: 6 }, '3 of 6 files on this device', 'They are no longer in the sync folder.'],
    [{ deleteLocal: 2, localTotal: 2, deleteRemote: 0, remoteTotal: 1 }, '0 of 1 file in the sync folder', 'They are no longer on this device.'],
    [{ deleteLocal: 0, localTotal: 3, deleteRemote: 3, remoteTotal: 6 }, '3 of 6 files in the sync folder', 'They are no longer on this device.'],
    [{ deleteLocal: 3, localTotal: 7, deleteRemote: 4, remoteTotal: 7 }, '4 of 7 files in the sync folder', 'They are no longer on this device.'],
  ])('guard %j asks about %j', (guard, what, why) => {
    expect(describeSyncGuard(guard)).toEqual({ what, why });
  });
});

describe('what the sections show', () => {
  const local = (localPath: string): SyncSettings => ({ ...base, kbSync: false, hub: { provider: 'local', localPath } });
  const drive: SyncSettings = { ...base, kbSync: false, hub: { provider: 'drive', localPath: '' } };

  it.each([
    ['no folder wins over everything', { ...base, hub: null }, '', false, 'Choose a Knowledge Base folder above first.'],
    ['no hub', { ...base, hub: null }, '/kb', false, 'Sync is not set up yet.'],
    ['a hub inside the folder', local('/kb/hub'), '/kb', false, 'The sync folder is inside the Knowledge Base folder. Pick a folder outside it.'],
    ['a local hub without a folder', local(''), '/kb', false, 'The sync folder is not chosen yet.'],
    ['Drive without a connection', drive, '/kb', false, 'Your Google account is not connected yet.'],
    ['Drive connected', drive, '/kb', true, null],
    ['a good hub folder', local('/hub'), '/kb', false, null],
  ])('blocks the switch: %s', (_name, settings, root, connected, reason) => {
    expect(kbSyncBlocker(settings, root, connected)).toBe(reason);
  });

  it.each([
    ['no hub', { ...base, kbSync: false, hub: null }, false, ['current', 'locked', 'locked']],
    ['a hub without a folder', local(''), false, ['done', 'current', 'locked']],
    ['a hub inside the folder', local('/kb/hub'), false, ['done', 'current', 'locked']],
    ['a hub folder, sync off', local('/hub'), false, ['done', 'done', 'current']],
    ['a hub folder, sync on', { ...local('/hub'), kbSync: true }, false, ['done', 'done', 'done']],
    ['Drive not connected', drive, false, ['done', 'current', 'locked']],
    ['Drive connected', drive, true, ['done', 'done', 'current']],
  ])('steps with %s', (_name, settings, connected, states) => {
    expect(syncSteps(settings, '/kb', connected)).toEqual(states);
  });

  it('names where the sync goes and the status line', () => {
    expect(syncWhere(drive)).toBe('Google Drive: penrik/kb');
    expect(syncWhere(local('/hub/'))).toBe('/hub/penrik/kb');
    expect(syncWhere(local(''))).toBe('…');
    const status = { running: [], message: '', isError: false };
    expect(syncStatusLine({ ...status, running: ['kb'], message: 'x', isError: true }, 1)).toBe('Syncing…');
    expect(syncStatusLine({ ...status, message: 'gone', isError: true }, 1)).toBe('Error: gone');
    expect(syncStatusLine({ ...status, message: '↑6' }, 1)).toBe('↑6');
    expect(syncStatusLine(status, undefined)).toBe('');
    expect(syncStatusLine(status, 1700000000000)).toBe(`Last synced ${new Date(1700000000000).toLocaleString()}`);
  });
});
