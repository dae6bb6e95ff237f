import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MobileAppState, MobileDocument, MobileRefs, MobileShellOps } from './appState';
import { holdList, MobileKbSync, type SyncIo } from './kbSync';

function fakeShell() {
  let state = { roots: { notesRoot: '/n', kbRoot: '/kb' }, guard: null, syncing: false, lastSyncMs: null } as unknown as MobileAppState;
  const refs = { current: { document: null, saveTimer: null, newEntryPath: null, lastKnown: null, syncInFlight: false, guardPending: false } as MobileRefs };
  return {
    get state() {
      return state;
    },
    refs,
    update: (patch: Parameters<MobileShellOps['update']>[0]) => {
      state = { ...state, ...(typeof patch === 'function' ? patch(state) : patch) };
    },
    showStatus: vi.fn(),
    setUndo: vi.fn(),
    bumpKb: vi.fn(),
    kbListing: vi.fn(async () => []),
    reloadListing: vi.fn(async () => {}),
    switchTab: vi.fn(),
  } as unknown as MobileShellOps;
}

function setup(opts: { signedIn?: boolean; startFails?: string } = {}) {
  const shell = fakeShell();
  let clock = 1_000_000;
  const starts: Array<{ hold: string[]; options: object; device: string; parallel: number }> = [];
  const io: SyncIo = {
    signedIn: async () => opts.signedIn ?? true,
    deviceName: async () => 'Phone',
    start: async (_root, device, hold, parallel, options) => {
      if (opts.startFails) throw new Error(opts.startFails);
      starts.push({ hold, options, device, parallel });
    },
    now: () => clock,
  };
  const sync = new MobileKbSync(() => shell, io);
  const finish = () => sync.onEvent({ kind: 'done', module: 'kb', report: {} as never });
  return { shell, sync, starts, finish, advance: (ms: number) => (clock += ms) };
}

describe('the phone Knowledge Base sync runs', () => {
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem('penrik.sync.kbSync', 'true');
    localStorage.setItem('penrik.sync.autoSyncSecs', '600');
    localStorage.setItem('penrik.sync.autoSyncPaceChosen', 'true');
  });

  it('runs at start, then no more often than the pace unless forced', async () => {
    const { sync, starts, finish, advance } = setup();
    await sync.runSync();
    expect(starts).toHaveLength(1);
    await finish();
    advance(3 * 60_000);
    await sync.runSync();
    expect(starts).toHaveLength(1);
    await sync.runSync({ forced: true });
    expect(starts).toHaveLength(2);
    await finish();
    advance(600_000);
    await sync.runSync();
    expect(starts).toHaveLength(3);
  });

  it('asks for no second run while one is in flight, until an event ends it', async () => {
    const { shell, sync, starts, finish } = setup();
    await sync.runSync({ forced: true });
    await sync.onEvent({ kind: 'started', module: 'kb' });
    expect(shell.state.syncing).toBe(true);
    await sync.runSync({ forced: true });
    await sync.manualSync();
    expect(starts).toHaveLength(1);
    expect(shell.showStatus).toHaveBeenCalledWith('Sync is already running…');
    await finish();
    expect(shell.state.syncing).toBe(false);
    expect(shell.refs.current.syncInFlight).toBe(false);
    expect(localStorage.getItem('penrik.sync.kbLastSyncMs')).toBe(String(shell.state.lastSyncMs));
    expect(shell.bumpKb).toHaveBeenCalled();
  });

  it('after "Not now" stops automatic runs but not the manual one; "Put them back" resumes them', async () => {
    const { shell, sync, starts } = setup();
    await sync.runSync({ forced: true });
    const guard = { deleteLocal: 5, localTotal: 6, deleteRemote: 0, remoteTotal: 6 };
    await sync.onEvent({ kind: 'error', module: 'kb', message: 'guard', guard });
    expect(shell.state.guard).toEqual(guard);
    sync.answerGuard(null);
    await sync.runSync({ forced: true });
    expect(starts).toHaveLength(1);
    await sync.manualSync();
    expect(starts).toHaveLength(2);
    expect(starts[1].options).toEqual({});
    await sync.onEvent({ kind: 'error', module: 'kb', message: 'guard', guard });
    sync.answerGuard({ restore: true });
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(starts[2].options).toEqual({ allowMassDelete: false, restore: true });
    expect(shell.refs.current.guardPending).toBe(false);
    expect(shell.state.guard).toBeNull();
  });

  it.each([
    ['sync switched off', { kbSync: 'false' }, 'Turn on Knowledge Base sync in Settings first.'],
    ['not signed in', { signedIn: false }, 'Connect Google Drive in Settings first.'],
    ['the command refusing', { startFails: 'A sync of this folder is already running' }, 'Sync failed: A sync of this folder is already running'],
  ] as const)('a manual run with %s says so and leaves nothing in flight', async (_name, cfg, message) => {
    if ('kbSync' in cfg) localStorage.setItem('penrik.sync.kbSync', cfg.kbSync);
    const { shell, sync, starts } = setup(cfg as { signedIn?: boolean; startFails?: string });
    await sync.manualSync();
    expect(shell.showStatus).toHaveBeenCalledWith(message);
    expect(starts).toHaveLength(0);
    expect(shell.refs.current.syncInFlight).toBe(false);
  });

  it('automatic runs stop silently when sync is off or nobody is signed in', async () => {
    localStorage.setItem('penrik.sync.kbSync', 'false');
    const off = setup();
    await off.sync.runSync({ forced: true });
    localStorage.setItem('penrik.sync.kbSync', 'true');
    const out = setup({ signedIn: false });
    await out.sync.runSync({ forced: true });
    expect(off.starts.length + out.starts.length).toBe(0);
    expect(out.shell.showStatus).not.toHaveBeenCalled();
    expect(out.shell.refs.current.syncInFlight).toBe(false);
  });

  it('passes the hold list, the device and the stored number of workers', async () => {
    localStorage.setItem('penrik.sync.parallel', '5');
    const { shell, sync, starts } = setup();
    shell.refs.current.document = { kind: 'kb', path: '/kb/A.md', content: '', read: false };
    shell.refs.current.newEntryPath = '/kb/B.md';
    await sync.runSync({ forced: true });
    expect(starts[0]).toMatchObject({ hold: ['A.md', 'B.md'], device: 'Phone', parallel: 5 });
  });
});

describe('the hold list', () => {
  const kb = (path: string | null, read: boolean): MobileDocument => ({ kind: 'kb', path, content: '', read });
  it.each([
    ['an entry being edited', kb('/kb/A.md', false), null, ['A.md']],
    ['an entry being read', kb('/kb/A.md', true), null, []],
    ['a note', { kind: 'note', path: '/kb/n.md', content: '', read: false } as MobileDocument, null, []],
    ['the created entry once', kb('/kb/A.md', false), '/kb/A.md', ['A.md']],
    ['both, editing first', kb('/kb/sub/A.md', false), '/kb/B.md/', ['sub/A.md', 'B.md']],
    ['paths outside the folder and the folder itself', kb('/kb2/A.md', false), '/kb', []],
    ['a new entry without a path', kb(null, false), null, []],
  ] as const)('%s', (_name, doc, created, want) => {
    expect(holdList('/kb/', doc, created)).toEqual(want);
  });
});
