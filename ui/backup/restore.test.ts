import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionState } from '../workspace/session';
import { backupDialogs, closeErrorDialog, closeRestoreSummary, setBackupFrame, type BackupFrame } from './host';
import type { BackupManifest } from './manifest';
import { checklistDetail, restoreBackupFile, restoreConfigText, restoreFromManifest } from './restore';
import { calls, callsOf, handlers, resetNative } from './testNative';
import { chooseItems, confirmAsk, promptText } from '../workspace/prompt';

vi.mock('../shell/invoke', async () => (await import('./testNative')).invokeModule);
vi.mock('../workspace/prompt', () => ({
  promptText: vi.fn(),
  confirmAsk: vi.fn(),
  chooseItems: vi.fn(),
}));

let status: string[];
let frame: BackupFrame & { stopped: boolean; adopted: string[] };

const session: SessionState = {
  version: 2,
  tabs: [
    { id: 't1', name: 'kept.md', path: '/n/kept.md', content: 'k', savedContent: 'k', vaultId: 'v1' },
    { id: 't2', name: 'gone.md', path: '/n/gone.md', content: 'unsaved words', savedContent: 'old', vaultId: 'v1' },
    { id: 't3', name: 'Untitled.md', path: null, content: 'draft', savedContent: '' },
  ],
  activeTabId: 't2',
  vaults: [
    { id: 'v1', name: 'n', path: '/n', colorHue: 1, addedAt: 1 },
    { id: 'v2', name: 'elsewhere', path: '/elsewhere', colorHue: 2, addedAt: 2 },
    { id: 'v3', name: 'blank', path: '', colorHue: 3, addedAt: 3 },
  ],
  activeVaultId: 'v2',
  recentFiles: ['/n/kept.md'],
  untitledCounter: 7,
};

function manifest(extra: Partial<BackupManifest> = {}): BackupManifest {
  return {
    app: 'penrik',
    kind: 'penrik-config-backup',
    version: 1,
    exportedAt: '2026-03-05T08:09:10.123Z',
    appVersion: '1.12.10',
    scope: 'full',
    prefs: { 'penrik.theme': 'nord', 'penrik.kb.root': '/old/kb' },
    session,
    ...extra,
  };
}

beforeEach(() => {
  resetNative();
  localStorage.clear();
  status = [];
  frame = {
    stopped: false,
    adopted: [],
    setStatus: (t) => status.push(t),
    tabs: () => [],
    live: () => ({ activeTabId: null, vaults: [], activeVaultId: null, recentFiles: [], untitledCounter: 1 }),
    stopSessionSaves: async () => {
      frame.stopped = true;
    },
    resumeSessionSaves: () => {
      frame.stopped = false;
    },
    kbRoot: () => '/current/kb',
    adoptKbRoot: (f) => frame.adopted.push(f),
  };
  setBackupFrame(frame);
  handlers.set('path_is_dir', (a) => a.path === '/n');
  handlers.set('file_stat', (a) => (a.path === '/n/kept.md' ? { mtime_ms: 1, size: 1 } : null));
  vi.mocked(chooseItems).mockReset().mockResolvedValue(['settings', 'session', 'kb']);
  vi.mocked(confirmAsk).mockReset().mockResolvedValue(true);
  vi.mocked(promptText).mockReset().mockResolvedValue('pw');
});

afterEach(() => {
  closeErrorDialog();
  closeRestoreSummary();
  setBackupFrame(null);
});

const nothingRestored = () => {
  expect(localStorage.getItem('penrik.theme')).toBeNull();
  expect(callsOf('save_session')).toEqual([]);
  expect(frame.stopped).toBe(false);
  expect(backupDialogs().summary).toBeNull();
};

describe('the restore checklist and what follows', () => {
  it('restores the Knowledge Base first, then the session and the settings, and sums it up', async () => {
    handlers.set('plugin:dialog|open', () => '/new/kb');
    const restoreKb = vi.fn(async () => 12);
    expect(await restoreFromManifest(manifest(), 12, restoreKb)).toBe(true);

    const asked = vi.mocked(chooseItems).mock.calls[0][0];
    expect(asked.title).toBe('What do you want to restore?');
    expect(asked.confirmLabel).toBe('Restore');
    expect(asked.items.map((i) => [i.id, i.label, i.note ?? null, i.checked])).toEqual([
      ['settings', 'Settings', null, true],
      ['session', 'Open tabs and unsaved notes', 'Takes the place of the tabs you have open now.', true],
      ['kb', 'Knowledge Base, 12 files', 'Goes into an empty folder you choose next.', true],
    ]);
    expect(callsOf('plugin:dialog|open')[0].options).toMatchObject({
      directory: true,
      title: 'Choose an empty folder for the Knowledge Base',
    });
    expect(restoreKb).toHaveBeenCalledWith('/new/kb');
    expect(vi.mocked(confirmAsk).mock.calls[0][0]).toMatchObject({
      title: 'Restored 12 Knowledge Base files',
      detail: 'Use /new/kb as your Knowledge Base from now on?',
      confirmLabel: 'Use it',
    });
    expect(status).toContain('Restoring the Knowledge Base…');

    // The session: a missing folder and a blank one skipped, a missing file kept as an unsaved note.
    const written = JSON.parse(callsOf('save_session')[0].payload as string) as SessionState;
    expect(written.vaults.map((v) => v.id)).toEqual(['v1']);
    expect(written.activeVaultId).toBe('v1');
    expect(written.tabs.map((t) => [t.id, t.path, t.content, 'vaultId' in t])).toEqual([
      ['t1', '/n/kept.md', 'k', true],
      ['t2', null, 'unsaved words', false],
      ['t3', null, 'draft', false],
    ]);
    expect(written.activeTabId).toBe('t2');
    expect(written.untitledCounter).toBe(7);
    expect(written.recentFiles).toEqual(['/n/kept.md']);
    expect(frame.stopped).toBe(true);

    // Settings restored: the adopted folder goes straight into storage, over the restored root.
    expect(localStorage.getItem('penrik.theme')).toBe('nord');
    expect(localStorage.getItem('penrik.kb.root')).toBe('/new/kb');
    expect(frame.adopted).toEqual([]);
    expect(backupDialogs().summary).toEqual({
      scope: 'full',
      settings: true,
      session: true,
      prefs: 2,
      vaultsKept: 1,
      vaultsMissing: 2,
      tabsKept: 1,
      tabsMissing: 1,
      unsaved: 1,
      kb: { files: 12, folder: '/new/kb', adopted: true },
    });
  });

  it.each([
    ['the checklist', () => vi.mocked(chooseItems).mockResolvedValue(null), 'Restore cancelled'],
    ['the folder dialog', () => handlers.set('plugin:dialog|open', () => null), 'Restore cancelled'],
  ])('cancelling %s restores nothing', async (_, cancel, text) => {
    cancel();
    const restoreKb = vi.fn(async () => 3);
    expect(await restoreFromManifest(manifest(), 3, restoreKb)).toBe(false);
    expect(restoreKb).not.toHaveBeenCalled();
    expect(status.at(-1)).toBe(text);
    nothingRestored();
  });

  it('a failed Knowledge Base restore restores nothing else, and the caller reports it', async () => {
    handlers.set('plugin:dialog|open', () => '/full');
    handlers.set('backup_read', () => ({ manifest: JSON.stringify(manifest()), kbFiles: 2, locked: false }));
    handlers.set('backup_restore_kb', () => {
      throw 'That folder is not empty. Choose an empty folder, so nothing in it is overwritten.';
    });
    await restoreBackupFile('/b/penrik-backup-1.zip');
    nothingRestored();
    expect(backupDialogs().error).toBe('That folder is not empty. Choose an empty folder, so nothing in it is overwritten.');
    expect(status.at(-1)).toBe('Restore failed');
  });

  it('a failed session write keeps the page saving its own, and restores no settings', async () => {
    vi.mocked(chooseItems).mockResolvedValue(['settings', 'session']);
    handlers.set('backup_read', () => ({ manifest: JSON.stringify(manifest()), kbFiles: 0, locked: false }));
    handlers.set('save_session', () => {
      throw 'No space left on device (os error 28)';
    });
    await restoreBackupFile('/b/penrik-backup-1.zip');
    expect(frame.stopped).toBe(false);
    expect(localStorage.getItem('penrik.theme')).toBeNull();
    expect(backupDialogs().error).toBe('No space left on device (os error 28)');
    expect(status.at(-1)).toBe('Restore failed');
    expect(backupDialogs().summary).toBeNull();
  });

  it('without settings the adopted folder becomes the root at once; a settings backup offers no session', async () => {
    vi.mocked(chooseItems).mockResolvedValue(['kb']);
    handlers.set('plugin:dialog|open', () => '/new/kb');
    await restoreFromManifest(manifest({ scope: 'settings', session: undefined }), 2, async () => 2);
    expect(vi.mocked(chooseItems).mock.calls[0][0].items.map((i) => i.id)).toEqual(['settings', 'kb']);
    expect(frame.adopted).toEqual(['/new/kb']);
    expect(localStorage.getItem('penrik.kb.root')).toBeNull();
    expect(backupDialogs().summary).toMatchObject({ settings: false, session: false, kb: { adopted: true } });
  });

  it('falls back to the first tab and folder, or none', async () => {
    vi.mocked(chooseItems).mockResolvedValue(['session']);
    handlers.set('path_is_dir', () => true);
    handlers.set('file_stat', () => ({ mtime_ms: 1, size: 1 }));
    await restoreFromManifest(manifest({ session: { ...session, activeTabId: 'nope', activeVaultId: null } }), 0, async () => 0);
    let written = JSON.parse(callsOf('save_session')[0].payload as string) as SessionState;
    expect([written.activeTabId, written.activeVaultId]).toEqual(['t1', 'v1']);
    calls.length = 0;
    await restoreFromManifest(manifest({ session: { ...session, tabs: [], vaults: [] } }), 0, async () => 0);
    written = JSON.parse(callsOf('save_session')[0].payload as string) as SessionState;
    expect([written.activeTabId, written.activeVaultId]).toEqual([null, null]);
  });

  it.each([
    [{}, /^This backup was made on .+ with Penrik 1\.12\.10\.$/],
    [{ appVersion: '' }, /^This backup was made on .+ \.$/],
    [{ appVersion: undefined, exportedAt: 'not a time' }, /^This backup was made \.$/],
  ])('the checklist detail of %j', (extra, form) => {
    expect(checklistDetail(manifest(extra as Partial<BackupManifest>))).toMatch(form);
  });
});

describe('restoring a file', () => {
  it('asks the password when the file needs one, and shows a wrong one in the status line only', async () => {
    handlers.set('backup_read', (a) => {
      if (a.password == null) throw 'PASSWORD_NEEDED';
      throw 'Wrong password, or the backup file has been altered.';
    });
    await restoreBackupFile('/b/x.penrik');
    expect(vi.mocked(promptText).mock.calls[0][0]).toMatchObject({
      title: 'This backup has a password. Enter it to open the backup:',
      password: true,
      confirmLabel: 'Open',
    });
    expect(status).toEqual(['Opening the backup…', 'Wrong password, or the backup file has been altered.']);
    expect(backupDialogs().error).toBeNull();
    expect(vi.mocked(chooseItems)).not.toHaveBeenCalled();
  });

  it('passes the password on to the Knowledge Base restore', async () => {
    handlers.set('backup_read', (a) => {
      if (a.password == null) throw 'PASSWORD_NEEDED';
      return { manifest: JSON.stringify(manifest()), kbFiles: 1, locked: true };
    });
    handlers.set('plugin:dialog|open', () => '/new');
    handlers.set('backup_restore_kb', () => 1);
    vi.mocked(chooseItems).mockResolvedValue(['kb']);
    await restoreBackupFile('/b/x.penrik');
    expect(callsOf('backup_restore_kb')).toEqual([{ path: '/b/x.penrik', password: 'pw', target: '/new' }]);
  });

  it.each([
    ['a text that only resembles it', 'password needed', 'error'],
    ['a cancelled prompt', 'PASSWORD_NEEDED', 'cancel'],
  ])('%s', async (_, rejection, outcome) => {
    vi.mocked(promptText).mockResolvedValue(null);
    handlers.set('backup_read', () => {
      throw rejection;
    });
    await restoreBackupFile('/b/x.zip');
    if (outcome === 'error') {
      expect(backupDialogs().error).toBe('password needed');
      expect(status.at(-1)).toBe('Restore failed');
      expect(promptText).not.toHaveBeenCalled();
    } else {
      expect(status).toEqual(['Restore cancelled']);
    }
  });

  it.each([
    ['not JSON', '{'],
    ['not a manifest', '{"kind":"something"}'],
  ])('a manifest that is %s is not a Penrik backup', async (_, text) => {
    handlers.set('backup_read', () => ({ manifest: text, kbFiles: 0, locked: false }));
    await restoreBackupFile('/b/x.zip');
    expect(status).toEqual(['This is not a Penrik backup']);
  });

  it('reads ".json" in any letter case as an older configuration backup', async () => {
    handlers.set('read_text_file', () => JSON.stringify(manifest({ session: undefined })));
    vi.mocked(chooseItems).mockResolvedValue(['settings']);
    await restoreBackupFile('/b/OLD.JSON');
    expect(callsOf('backup_read')).toEqual([]);
    expect(vi.mocked(chooseItems).mock.calls[0][0].items.map((i) => i.id)).toEqual(['settings']);
    expect(localStorage.getItem('penrik.theme')).toBe('nord');
  });

  it('an older encrypted backup with a wrong password says so without a full stop', async () => {
    handlers.set('backup_decrypt', () => {
      throw 'Wrong password, or the backup file has been altered.';
    });
    const envelope = { kind: 'penrik-config-backup-encrypted', data: 'd', salt: 's' };
    expect(await restoreConfigText(JSON.stringify(envelope))).toBe(false);
    expect(status).toEqual(['Wrong password, or the backup file has been altered']);
    handlers.set('backup_decrypt', () => JSON.stringify(manifest({ session: undefined })));
    vi.mocked(chooseItems).mockResolvedValue(['settings']);
    expect(await restoreConfigText(JSON.stringify(envelope))).toBe(true);
    expect(callsOf('backup_decrypt')[1]).toEqual({ envelope, password: 'pw' });
    expect(await restoreConfigText('[1]')).toBe(false);
    expect(status.at(-1)).toBe('This is not a Penrik backup');
  });
});
