import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MobileAppState, MobileRefs, MobileShellOps } from './appState';
import { AUTOSAVE_MS, FILE_CONFLICT_KEPT, MobileDocumentController, SYNC_AFTER_CLOSE_MS, type DocumentIo } from './documentOps';
import { CONFLICT_KEPT } from '../kb/kbSession';

interface Held<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function held<T>(): Held<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

/** A disk whose writes can be held, recording every call in order. */
function fakeDisk(files: Record<string, string>) {
  const calls: string[] = [];
  let hold: Held<void> | null = null;
  let failNext: string | null = null;
  let inFlight = 0;
  let overlapped = false;
  const gate = async () => {
    inFlight++;
    if (inFlight > 1) overlapped = true;
    try {
      if (hold) await hold.promise;
      if (failNext) {
        const m = failNext;
        failNext = null;
        throw new Error(m);
      }
    } finally {
      inFlight--;
    }
  };
  const io: DocumentIo = {
    read: async (path) => {
      if (!(path in files)) throw new Error(`No such file (os error 2)`);
      return files[path];
    },
    write: async (path, text) => {
      calls.push(`write ${path} ${JSON.stringify(text)}`);
      await gate();
      files[path] = text;
    },
    writeChecked: async (path, text, expected) => {
      calls.push(`checked ${path} ${JSON.stringify(text)} expecting ${JSON.stringify(expected)}`);
      await gate();
      const copy = path in files && files[path] !== expected && files[path] !== text && files[path] !== '' ? 'copy.md' : null;
      files[path] = text;
      return copy;
    },
    createEntryFile: async (root, name, text) => {
      calls.push(`create ${name}`);
      await gate();
      const path = `${root}/${name}`;
      files[path] = text;
      return path;
    },
  };
  return {
    io,
    calls,
    files,
    hold() {
      hold = held<void>();
      return hold;
    },
    release() {
      const h = hold;
      hold = null;
      h?.resolve();
    },
    failNext(message: string) {
      failNext = message;
    },
    get overlapped() {
      return overlapped;
    },
  };
}

function fakeShell() {
  let state = {
    roots: { notesRoot: '/n', kbRoot: '/kb' },
    document: null,
    saveState: 'idle',
    statusMessage: '',
    kbRefresh: 0,
  } as unknown as MobileAppState;
  const refs = { current: { document: null, saveTimer: null, newEntryPath: null, lastKnown: null, syncInFlight: false, guardPending: false } as MobileRefs };
  const shell = {
    get state() {
      return state;
    },
    refs,
    update: (patch: Parameters<MobileShellOps['update']>[0]) => {
      state = { ...state, ...(typeof patch === 'function' ? patch(state) : patch) };
    },
    showStatus: vi.fn((text: string) => {
      state = { ...state, statusMessage: text };
    }),
    setUndo: vi.fn(),
    bumpKb: vi.fn(),
    kbListing: vi.fn(async () => []),
    reloadListing: vi.fn(async () => {}),
    switchTab: vi.fn(),
  } as unknown as MobileShellOps;
  return shell;
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe('the phone document saving', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup(files: Record<string, string> = { '/n/a.md': 'one' }) {
    const disk = fakeDisk(files);
    const shell = fakeShell();
    const syncSoon = vi.fn();
    const c = new MobileDocumentController(() => shell, disk.io, { syncSoon });
    return { disk, shell, c, syncSoon };
  }

  it('writes 600 ms after the last key, checked against the text it read', async () => {
    const { disk, shell, c } = setup();
    await c.openFile('/n/a.md');
    c.change('one t');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 1);
    c.change('one two');
    expect(shell.state.saveState).toBe('saving');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS - 1);
    expect(disk.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(disk.calls).toEqual(['checked /n/a.md "one two" expecting "one"']);
    expect(shell.state.saveState).toBe('saved');
  });

  it('writes what was typed during a save right after it, one save at a time', async () => {
    const { disk, c } = setup();
    await c.openFile('/n/a.md');
    disk.hold();
    c.change('two');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    c.change('three');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    c.change('four');
    disk.release();
    await settle();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    await settle();
    expect(disk.overlapped).toBe(false);
    expect(disk.calls).toEqual([
      'checked /n/a.md "two" expecting "one"',
      'checked /n/a.md "four" expecting "two"',
    ]);
    expect(disk.files['/n/a.md']).toBe('four');
  });

  it.each([
    ['an entry', 'openEntry', CONFLICT_KEPT],
    ['a note', 'openFile', FILE_CONFLICT_KEPT],
  ] as const)('keeps both versions of %s another program changed', async (_name, open, message) => {
    const { disk, shell, c } = setup();
    await c[open]('/n/a.md');
    disk.files['/n/a.md'] = 'changed elsewhere';
    c.change('mine');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    await settle();
    expect(shell.showStatus).toHaveBeenCalledWith(message);
    expect(disk.files['/n/a.md']).toBe('mine');
  });

  it('keeps a document whose save failed open, and closes it once a save succeeds', async () => {
    const { disk, shell, c, syncSoon } = setup();
    await c.openFile('/n/a.md');
    c.change('two');
    disk.failNext('No space left on device (os error 28)');
    await c.closeDocument();
    expect(shell.showStatus).toHaveBeenCalledWith('Save failed: No space left on device (os error 28)');
    expect(shell.state.document?.content).toBe('two');
    expect(shell.state.saveState).toBe('saving');
    await c.closeDocument();
    expect(disk.files['/n/a.md']).toBe('two');
    expect(shell.state.document).toBeNull();
    expect(syncSoon).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SYNC_AFTER_CLOSE_MS);
    expect(syncSoon).toHaveBeenCalledTimes(1);
  });

  it('Back and switching wait for a save in flight', async () => {
    const { disk, shell, c } = setup({ '/n/a.md': 'one', '/n/b.md': 'bee' });
    await c.openFile('/n/a.md');
    const h = disk.hold();
    c.change('two');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    const opening = c.openFile('/n/b.md');
    await settle();
    expect(shell.state.document?.path).toBe('/n/a.md');
    h.resolve();
    disk.release();
    await opening;
    expect(disk.files['/n/a.md']).toBe('two');
    expect(shell.state.document).toMatchObject({ path: '/n/b.md', content: 'bee', read: true });
  });

  it('creates a new entry once, when a picture and the save ask for its file together', async () => {
    const { disk, shell, c } = setup({});
    await c.newEntry();
    disk.hold();
    c.change('---\ntitle: Plan\n---\n');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    const forPicture = c.ensurePath();
    c.change('---\ntitle: Plan\n---\nbody typed meanwhile');
    disk.release();
    const path = await forPicture;
    await settle();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    await settle();
    const creates = disk.calls.filter((x) => x.startsWith('create'));
    expect(creates).toHaveLength(1);
    expect(path).toMatch(/^\/kb\/[0-9A-HJKMNP-TV-Z]{26}\.md$/);
    expect(shell.state.document?.path).toBe(path);
    expect(shell.refs.current.newEntryPath).toBe(path);
    expect(disk.files[path!]).toContain('body typed meanwhile');
    expect(disk.calls.at(-1)).toMatch(/^checked .* expecting "---\\nid: /);
  });

  it('gives an empty new entry a file for its first picture', async () => {
    const { disk, c } = setup({});
    await c.newEntry();
    const path = await c.ensurePath();
    expect(disk.calls).toEqual([expect.stringMatching(/^create [0-9A-Z]{26}\.md$/)]);
    expect(disk.files[path!]).toMatch(/^---\n[\s\S]*---\n/);
  });

  it('never writes a blank new entry, and closing discards it', async () => {
    const { disk, shell, c } = setup({});
    await c.newEntry();
    c.change('---\ntitle: "  "\n---\n   \n');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    await c.closeDocument();
    expect(disk.calls).toEqual([]);
    expect(shell.state.document).toBeNull();
  });

  it('writes at once when the page asks (focus lost, hidden, export)', async () => {
    const { disk, c } = setup();
    await c.openFile('/n/a.md');
    c.change('two');
    await c.saveNow();
    expect(disk.files['/n/a.md']).toBe('two');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(disk.calls).toHaveLength(1);
  });

  it('reports a file that cannot be read and keeps what was open', async () => {
    const { shell, c } = setup();
    await c.openFile('/n/a.md');
    await c.openFile('/n/gone.md');
    expect(shell.showStatus).toHaveBeenCalledWith('Could not open: No such file (os error 2)');
    expect(shell.state.document?.path).toBe('/n/a.md');
  });
});
