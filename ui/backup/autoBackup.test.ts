import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Workspace } from '../workspace/workspace';
import { autoBackupPending, autoBackupStatus, onBackupNow, resetAutoBackupForTests, runAutoBackup } from './autoBackup';
import { movePassphraseToKeyring, storeAutoBackupPassword } from './backupPassword';
import { frameOf, setBackupFrame } from './host';
import { callsOf, handlers, resetNative } from './testNative';

vi.mock('../shell/invoke', async () => (await import('./testNative')).invokeModule);

let ws: Workspace;
let releaseWrite: (() => void) | null;

/** The next backup write waits until released. */
function holdWrite() {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  releaseWrite = release;
  handlers.set('backup_write', async () => {
    await gate;
    return { kbFiles: 0, bytes: 10 };
  });
}

function enable(extra: Record<string, string> = {}) {
  localStorage.setItem('penrik.autobackup.enabled', 'true');
  localStorage.setItem('penrik.autobackup.folder', '/backups/');
  localStorage.setItem('penrik.autobackup.keep', '3');
  for (const [k, v] of Object.entries(extra)) localStorage.setItem(k, v);
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 2, 7, 9, 5, 0) });
  resetNative();
  localStorage.clear();
  resetAutoBackupForTests();
  releaseWrite = null;
  handlers.set('backup_write', () => ({ kbFiles: 0, bytes: 10 }));
  handlers.set('backup_keyring_read', () => '');
  handlers.set('path_is_dir', () => true);
  ws = new Workspace({ ready: true });
  setBackupFrame(frameOf(ws));
});

afterEach(() => {
  setBackupFrame(null);
  ws.dispose();
  vi.useRealTimers();
});

describe('one automatic run', () => {
  it('writes once a day, records the day only on success, and retries after a failure', async () => {
    expect(await runAutoBackup(false)).toBe(false);
    expect(callsOf('backup_write')).toEqual([]);

    enable();
    handlers.set('backup_write', () => {
      throw 'Backup folder not found: /backups/';
    });
    expect(await runAutoBackup(false)).toBe(false);
    expect(localStorage.getItem('penrik.autobackup.lastDate')).toBeNull();
    expect(localStorage.getItem('penrik.autobackup.lastAt')).toBeNull();
    expect(autoBackupStatus()).toMatchObject({ state: 'error', error: 'Backup folder not found: /backups/' });
    expect(ws.get().status).toBe('Auto-backup failed: Backup folder not found: /backups/');

    handlers.set('backup_write', () => ({ kbFiles: 0, bytes: 10 }));
    expect(await runAutoBackup(false)).toBe(true);
    const args = callsOf('backup_write')[1];
    // "/" joins the folder and the name; the trailing one is not doubled.
    expect(args).toMatchObject({ target: '/backups/penrik-backup-20260307-090500.zip', password: null, keep: 3 });
    const manifest = JSON.parse(args.manifest as string);
    expect(manifest.scope).toBe('full');
    expect(manifest.session.tabs).toHaveLength(1);
    expect(localStorage.getItem('penrik.autobackup.lastDate')).toBe('2026-03-07');
    expect(localStorage.getItem('penrik.autobackup.lastAt')).toBe(String(Date.now()));
    expect(autoBackupStatus()).toMatchObject({ state: 'done', error: null, lastAt: Date.now() });
    await vi.advanceTimersByTimeAsync(3000);
    expect(autoBackupStatus().state).toBe('idle');

    // The same day: nothing more, unless forced.
    expect(await runAutoBackup(false)).toBe(false);
    expect(callsOf('backup_write')).toHaveLength(2);
    await onBackupNow();
    expect(callsOf('backup_write')).toHaveLength(3);
    expect(ws.get().status).toBe('Backed up');
  });

  it('"Back up now" without a folder says what it needs', async () => {
    localStorage.setItem('penrik.autobackup.enabled', 'true');
    await onBackupNow();
    expect(ws.get().status).toBe('Auto-backup needs a folder (or it failed)');
    expect(callsOf('backup_write')).toEqual([]);
  });

  it('runs one at a time: a tick or "Back up now" during a run joins it', async () => {
    enable();
    holdWrite();
    const first = runAutoBackup(false);
    expect(autoBackupStatus().state).toBe('running');
    expect(autoBackupPending()).toBe(first);
    const tick = runAutoBackup(false);
    const now = runAutoBackup(true);
    expect(tick).toBe(first);
    expect(now).toBe(first);
    await vi.advanceTimersByTimeAsync(10);
    releaseWrite!();
    expect(await Promise.all([first, tick, now])).toEqual([true, true, true]);
    expect(callsOf('backup_write')).toHaveLength(1);
    expect(autoBackupPending()).toBeNull();
  });

  it('leaves the Knowledge Base out when its folder is gone, and says so', async () => {
    enable({ 'penrik.kb.root': '/kb' });
    const { kbSession } = await import('../kb/kbSession');
    kbSession().reset();
    handlers.set('path_is_dir', () => false);
    expect(await runAutoBackup(true)).toBe(true);
    expect(callsOf('backup_write')[0].kbRoot).toBeNull();
    expect(ws.get().status).toBe('Knowledge Base folder not found, backed up without it');
  });
});

describe('the password in the keyring', () => {
  it.each([
    ['a stored password', 'kept-in-keyring', '.penrik', 'kept-in-keyring'],
    ['none stored', '', '.zip', null],
  ])('with %s the run writes a %s file', async (_, stored, suffix, password) => {
    enable({ 'penrik.autobackup.encrypt': 'true' });
    handlers.set('backup_keyring_read', () => stored);
    expect(await runAutoBackup(true)).toBe(true);
    const args = callsOf('backup_write')[0];
    expect(String(args.target).endsWith(suffix)).toBe(true);
    expect(args.password).toBe(password);
  });

  it('an unreachable keyring fails the run instead of writing an unprotected file', async () => {
    enable({ 'penrik.autobackup.encrypt': 'true' });
    handlers.set('backup_keyring_read', () => {
      throw 'The name org.freedesktop.secrets was not provided by any .service files';
    });
    expect(await runAutoBackup(true)).toBe(false);
    expect(callsOf('backup_write')).toEqual([]);
    expect(autoBackupStatus().error).toBe(
      'Could not read the backup password from the keyring: The name org.freedesktop.secrets was not provided by any .service files',
    );
  });

  it('stores edits one at a time, the newest last, and says when the keyring refuses', async () => {
    const written: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    handlers.set('backup_keyring_write', async (a) => {
      written.push(a.password as string);
      if (written.length === 1) await gate;
    });
    void storeAutoBackupPassword('a');
    await vi.advanceTimersByTimeAsync(10);
    void storeAutoBackupPassword('ab');
    const last = storeAutoBackupPassword('abc');
    await vi.advanceTimersByTimeAsync(10);
    expect(written).toEqual(['a']);
    release();
    await last;
    expect(written).toEqual(['a', 'abc']);

    handlers.set('backup_keyring_write', () => {
      throw 'Cannot create an item in a locked collection';
    });
    await storeAutoBackupPassword('x');
    expect(ws.get().status).toBe('Could not keep the password in the keyring: Cannot create an item in a locked collection');
  });

  it('moves a password found in page storage into the keyring, and keeps it there when the keyring refuses', async () => {
    localStorage.setItem('penrik.autobackup.passphrase', 'old clear text');
    handlers.set('backup_keyring_write', () => {
      throw 'no keyring';
    });
    await movePassphraseToKeyring();
    expect(localStorage.getItem('penrik.autobackup.passphrase')).toBe('old clear text');
    handlers.set('backup_keyring_write', () => null);
    await movePassphraseToKeyring();
    expect(callsOf('backup_keyring_write').at(-1)).toEqual({ password: 'old clear text' });
    expect(localStorage.getItem('penrik.autobackup.passphrase')).toBeNull();
  });
});

describe('closing the window during a run', () => {
  it('waits for the run, at most 6000 ms; a second request closes at once', async () => {
    enable();
    for (const [wait, second] of [
      [100, false],
      [6000, false],
      [10, true],
    ] as const) {
      resetNative();
      holdWrite();
      handlers.set('backup_keyring_read', () => '');
      handlers.set('path_is_dir', () => true);
      const run = runAutoBackup(true);
      const closing = ws.onCloseRequested();
      await vi.advanceTimersByTimeAsync(1);
      expect(ws.get().status).toBe('Finishing backup before closing…');
      await vi.advanceTimersByTimeAsync(wait - 6);
      expect(callsOf('plugin:window|destroy')).toEqual([]);
      if (second) {
        await ws.onCloseRequested();
      } else if (wait === 100) {
        releaseWrite!();
      }
      await vi.advanceTimersByTimeAsync(10);
      await closing;
      expect(callsOf('plugin:window|destroy')).toHaveLength(1);
      releaseWrite!();
      await run;
      ws.dispose();
      ws = new Workspace({ ready: true });
      setBackupFrame(frameOf(ws));
    }
  });
});
