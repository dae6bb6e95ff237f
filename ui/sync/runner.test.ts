import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KB_CHANGE_SYNC_MS, NOT_SET_UP, SYNC_TICK_MS, SYNC_WAIT_MS, SyncRunner, type SyncRunnerHost } from './runner';

// The one seam: the shell's invoke module.
const shell = vi.hoisted(() => {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  return {
    handlers,
    calls: [] as { cmd: string; args: Record<string, unknown> }[],
    reject: null as string | null,
    emit(event: string, payload: unknown) {
      for (const h of [...(handlers.get(event) ?? [])]) h(payload);
    },
  };
});

vi.mock('../shell/invoke', async () => ({
  inShell: () => true,
  errorText: (await import('../shell/errorText')).errorText,
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    shell.calls.push({ cmd, args });
    if (cmd === 'device_default_name') return Promise.resolve('HOST-A');
    if ((cmd === 'sync_folders' || cmd === 'drive_sync') && shell.reject) return Promise.reject(shell.reject);
    return Promise.resolve(null);
  },
  listen: (event: string, handler: (p: unknown) => void) => {
    if (!shell.handlers.has(event)) shell.handlers.set(event, new Set());
    shell.handlers.get(event)!.add(handler);
    return Promise.resolve(() => shell.handlers.get(event)!.delete(handler));
  },
}));

let clock = 1_000_000;
let hold: string[] = [];
let host: SyncRunnerHost & { status: string[]; flushes: number; afterRuns: number };
let runner: SyncRunner;

function runs() {
  return shell.calls.filter((c) => c.cmd === 'sync_folders' || c.cmd === 'drive_sync');
}

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

function advance(ms: number) {
  clock += ms;
  return vi.advanceTimersByTimeAsync(ms);
}

const done = (module = 'kb') => shell.emit('sync:done', { module, report: { uploaded: 1, downloaded: 0, deletedLocal: 0, deletedRemote: 0, conflicts: 0, deferred: 0, warnings: [] } });
const guardError = () =>
  shell.emit('sync:error', { module: 'kb', message: 'sync-guard', guard: { deleteLocal: 0, localTotal: 3, deleteRemote: 3, remoteTotal: 6 } });

function setUp(stored: Record<string, string> = {}) {
  localStorage.clear();
  localStorage.setItem('penrik.sync.hub.provider', 'local');
  localStorage.setItem('penrik.sync.hub.localPath', '/hub');
  localStorage.setItem('penrik.sync.kbSync', 'true');
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  host = {
    status: [],
    flushes: 0,
    afterRuns: 0,
    kbRoot: () => '/kb',
    flushKbSave: () => host.flushes++,
    kbHoldList: () => hold,
    setStatus: (t) => host.status.push(t),
    afterRun: () => host.afterRuns++,
  };
  runner = new SyncRunner(host, () => clock);
}

beforeEach(() => {
  vi.useFakeTimers();
  shell.calls.length = 0;
  shell.handlers.clear();
  shell.reject = null;
  hold = [];
  clock = 1_000_000;
  setUp();
});

afterEach(() => {
  runner.stop();
  vi.useRealTimers();
});

describe('starting', () => {
  it('clears an old hold, names the device and runs 1.2 s after start', async () => {
    runner.start();
    await settle();
    expect(shell.calls.find((c) => c.cmd === 'sync_set_hold')!.args).toEqual({ module: 'kb', paths: [] });
    expect(runner.get().settings.device).toBe('HOST-A');
    expect(localStorage.getItem('penrik.sync.device')).toBe('HOST-A');
    expect(runs()).toHaveLength(0);
    await advance(KB_CHANGE_SYNC_MS);
    expect(runs().map((c) => c.args)).toEqual([
      { module: 'kb', localRoot: '/kb', remoteRoot: '/hub/penrik/kb', device: 'HOST-A', hold: [], parallel: 3, allowMassDelete: false, restore: false },
    ]);
  });

  it('starts no run at start while automatic sync is off', async () => {
    setUp({ 'penrik.sync.autoSync': 'false' });
    runner.start();
    runner.workspaceRestored();
    await advance(SYNC_TICK_MS * 3);
    expect(runs()).toHaveLength(0);
  });

  it('a newer path change within 1.2 s cancels the earlier timer', async () => {
    runner.start();
    await advance(KB_CHANGE_SYNC_MS);
    done();
    runner.kbPathChanged();
    await advance(800);
    runner.kbPathChanged();
    await advance(800);
    expect(runs()).toHaveLength(1);
    await advance(400);
    expect(runs()).toHaveLength(2);
  });
});

describe('pacing', () => {
  it('runs once the workspace is back, then on the first 15 s tick after the pace; focus in between starts nothing', async () => {
    runner.start();
    runner.workspaceRestored();
    expect(runs()).toHaveLength(1);
    done();
    runner.windowFocused();
    expect(runs()).toHaveLength(1);
    // The 1.2 s run after start is not paced.
    await advance(KB_CHANGE_SYNC_MS);
    expect(runs()).toHaveLength(2);
    done();
    // 600 s pace: ticks every 15 s; the next run comes at the 40th tick.
    await advance(SYNC_TICK_MS * 39 - KB_CHANGE_SYNC_MS);
    runner.windowFocused();
    expect(runs()).toHaveLength(2);
    await advance(SYNC_TICK_MS);
    expect(runs()).toHaveLength(3);
  });

  it('a manual run starts whatever the pace, and resets it; one in flight starts nothing yet keeps the time', async () => {
    setUp({ 'penrik.sync.autoSync': 'false' });
    runner.start();
    runner.syncAll(false);
    await advance(300_000);
    runner.syncAll(false);
    expect(runs()).toHaveLength(1);
    done();
    runner.setSettings({ ...runner.get().settings, autoSync: true });
    runner.workspaceRestored();
    await advance(SYNC_TICK_MS * 39);
    expect(runs()).toHaveLength(1);
    await advance(SYNC_TICK_MS);
    expect(runs()).toHaveLength(2);
  });

  it('a manual run without a target says so; an automatic one stays quiet', () => {
    setUp({ 'penrik.sync.kbSync': 'false' });
    runner.syncAll(true);
    expect(host.status).toEqual([]);
    runner.syncAll(false);
    expect(host.status).toEqual([NOT_SET_UP]);
  });

  it('skips ticks while the page is hidden', async () => {
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    setUp({ 'penrik.sync.autoSyncSecs': '60', 'penrik.sync.autoSyncPaceChosen': 'true' });
    runner.start();
    runner.workspaceRestored();
    done();
    await advance(KB_CHANGE_SYNC_MS);
    done();
    await advance(SYNC_TICK_MS * 8);
    expect(runs()).toHaveLength(2);
    hidden.mockRestore();
    await advance(SYNC_TICK_MS);
    expect(runs()).toHaveLength(3);
  });
});

describe('runs and events', () => {
  it('follows the events: status, last sync time and the refresh after a run', async () => {
    runner.start();
    await settle();
    runner.syncAll(false);
    shell.emit('sync:started', { module: 'kb' });
    expect(runner.get().status).toEqual({ running: ['kb'], message: 'Syncing…', isError: false });
    done();
    expect(runner.get().status).toEqual({ running: [], message: '↑1', isError: false });
    expect(runner.get().settings.kbLastSyncMs).toBe(clock);
    expect(localStorage.getItem('penrik.sync.kbLastSyncMs')).toBe(String(clock));
    expect(host.afterRuns).toBe(1);
    expect(runner.inFlightModules()).toEqual([]);
    runner.syncAll(false);
    shell.emit('sync:error', { module: 'kb', message: 'The folder to sync was not found' });
    expect(runner.get().status).toEqual({ running: [], message: 'The folder to sync was not found', isError: true });
    expect(host.status).toEqual(['Sync failed: The folder to sync was not found']);
  });

  it('flushes the waiting save and holds the unsaved entry for the run', () => {
    hold = ['Notes/a.md'];
    runner.syncAll(false);
    expect(host.flushes).toBe(1);
    expect(runs()[0].args.hold).toEqual(['Notes/a.md']);
  });

  it('a rejected start frees the module and shows the text only in the sync status', async () => {
    shell.reject = 'Command sync_folders needs the desktop program';
    await expect(runner.startSyncRun(runner.targets()[0])).rejects.toBe(shell.reject);
    expect(runner.inFlightModules()).toEqual([]);
    expect(runner.get().status).toEqual({ running: [], message: shell.reject, isError: true });
    expect(host.status).toEqual([]);
  });

  it('uses drive_sync for a Drive hub', () => {
    setUp({ 'penrik.sync.hub.provider': 'drive' });
    runner.syncAll(false);
    expect(runs()[0]).toEqual({
      cmd: 'drive_sync',
      args: { module: 'kb', localRoot: '/kb', driveFolder: 'penrik/kb', device: '', hold: [], parallel: 3, allowMassDelete: false, restore: false },
    });
  });
});

describe('the guard', () => {
  it('asks; "Not now" keeps automatic runs away while manual ones still run', async () => {
    runner.start();
    runner.workspaceRestored();
    guardError();
    expect(runner.get().question).toEqual({ module: 'kb', guard: { deleteLocal: 0, localTotal: 3, deleteRemote: 3, remoteTotal: 6 } });
    expect(host.status).toEqual([]);
    runner.answerSyncGuard(null);
    expect(runner.get().question).toBeNull();
    runner.kbPathChanged();
    await advance(SYNC_TICK_MS * 100);
    expect(runs()).toHaveLength(1);
    runner.syncAll(false);
    expect(runs()).toHaveLength(2);
  });

  it.each([
    [{ restore: true }, { allowMassDelete: false, restore: true }],
    [{ allowMassDelete: true }, { allowMassDelete: true, restore: false }],
  ])('answer %j starts a run with %j and lifts the guard', async (answer, flags) => {
    runner.start();
    runner.workspaceRestored();
    guardError();
    runner.answerSyncGuard(answer);
    expect(runs()[1].args).toMatchObject(flags);
    done();
    runner.kbPathChanged();
    await advance(KB_CHANGE_SYNC_MS);
    expect(runs()).toHaveLength(3);
  });
});

describe('waiting for one run', () => {
  it('answers true at once without a target', async () => {
    setUp({ 'penrik.sync.kbSync': 'false' });
    await expect(runner.syncKbAndWait()).resolves.toBe(true);
    expect(runs()).toHaveLength(0);
  });

  it.each([
    ['done', () => done(), true],
    ['an error', () => shell.emit('sync:error', { module: 'kb', message: 'x' }), false],
  ])('resolves after %s', async (_name, end, ok) => {
    const wait = runner.syncKbAndWait();
    await settle();
    expect(runs()).toHaveLength(1);
    done('other');
    end();
    await expect(wait).resolves.toBe(ok);
    expect([...(shell.handlers.get('sync:done') ?? [])]).toHaveLength(0);
  });

  it('gives up after 300 s', async () => {
    const wait = runner.syncKbAndWait();
    await advance(SYNC_WAIT_MS);
    await expect(wait).resolves.toBe(false);
  });

  it('a rejected start answers false', async () => {
    shell.reject = 'refused';
    const wait = runner.syncKbAndWait();
    await settle();
    await expect(wait).resolves.toBe(false);
  });

  it('waits for a run already in flight instead of starting one', async () => {
    runner.syncAll(false);
    const wait = runner.syncKbAndWait();
    await settle();
    expect(runs()).toHaveLength(1);
    done();
    await expect(wait).resolves.toBe(true);
  });
});
