import { afterEach, describe, expect, it, vi } from 'vitest';
import { type Tab } from './session';
import { joinBytes } from '../shell/textBytes';
import { SessionSync, encodeJsonString } from './sessionSync';
import type { WorkspaceState } from './state';

const stored = vi.hoisted(() => ({ writes: [] as string[], hold: null as Promise<void> | null }));
vi.mock('./session', async (actual) => ({
  ...(await actual<typeof import('./session')>()),
  saveSessionState: async (json: Uint8Array) => {
    stored.writes.push(new TextDecoder().decode(json));
    if (stored.hold) await stored.hold;
    return true;
  },
}));

afterEach(() => {
  stored.writes = [];
  stored.hold = null;
});

const CHUNK = 1 << 17;

describe('a long text written into the record', () => {
  it.each([
    ['short, with quotes, a backslash and a line break', 'a "b" \\ c\nd'],
    ['longer than many chunks, Thai and control characters', 'ก่อน\t"x"\u0001\n'.repeat(200_000)],
    ['a surrogate pair across a chunk end', `${'a'.repeat(CHUNK - 1)}😀${'b'.repeat(CHUNK)}`],
    ['a lone high surrogate at a chunk end', `${'a'.repeat(CHUNK - 1)}\ud800${'b'.repeat(10)}`],
    ['a lone low surrogate just after a chunk end', `${'a'.repeat(CHUNK)}\udc00${'b'.repeat(10)}`],
  ])('%s: the bytes of JSON.stringify', async (_what, text) => {
    const bytes = joinBytes(await encodeJsonString(text));
    expect(new TextDecoder().decode(bytes) === JSON.stringify(text)).toBe(true);
  });

  it('leaves the page its turn while a long text is made', async () => {
    const text = 'ภาษาไทย "quoted"\n'.repeat(400_000);
    let ranBetween = false;
    setTimeout(() => (ranBetween = true), 0);
    const bytes = joinBytes(await encodeJsonString(text, { at: performance.now() - 10 }));
    expect(ranBetween).toBe(true);
    expect(JSON.parse(new TextDecoder().decode(bytes)) === text).toBe(true);
  });
});

describe('the session writes', () => {
  const tab = (id: string, content: string): Tab =>
    ({ id, path: null, title: id, content, savedContent: '', pinned: false }) as unknown as Tab;
  const stateWith = (tabs: Tab[]): WorkspaceState =>
    ({ ready: true, tabs, activeTabId: tabs[0].id, vaults: [], activeVaultId: null, recentFiles: [], untitledCounter: 1 }) as unknown as WorkspaceState;

  it('stores each record as JSON.stringify would, the last asked last, and skips a record that did not change', async () => {
    const long = 'ข้อความ\n'.repeat(100_000);
    let state = stateWith([tab('a', long), tab('b', 'draft')]);
    const sync = new SessionSync(() => state);
    let release!: () => void;
    stored.hold = new Promise((r) => (release = r));
    const first = sync.saveNow();
    // A second write asked while the first is on its way runs after it, with the newer text.
    state = stateWith([tab('a', `${long}more`), state.tabs[1]]);
    const second = sync.saveNow();
    await vi.waitFor(() => expect(stored.writes).toHaveLength(1));
    release();
    await Promise.all([first, second]);
    const expected = (s: WorkspaceState) =>
      JSON.stringify({ version: 2, tabs: s.tabs, activeTabId: 'a', vaults: [], activeVaultId: null, recentFiles: [], untitledCounter: 1 });
    expect(stored.writes).toHaveLength(2);
    expect(stored.writes[1] === expected(state)).toBe(true);
    expect(JSON.parse(stored.writes[0]).tabs[0].content === long).toBe(true);

    await sync.saveNow();
    expect(stored.writes).toHaveLength(2);
    // Only the record's other fields changed: the long text is not made again.
    const stringify = vi.spyOn(JSON, 'stringify');
    state = { ...state, recentFiles: ['/n.md'] };
    await sync.saveNow();
    expect(stringify.mock.calls.some(([v]) => typeof v === 'string' && v.length > 1000)).toBe(false);
    stringify.mockRestore();
    expect(stored.writes).toHaveLength(3);
    expect(stored.writes[2] === JSON.stringify({ version: 2, tabs: state.tabs, activeTabId: 'a', vaults: [], activeVaultId: null, recentFiles: ['/n.md'], untitledCounter: 1 })).toBe(true);
  });
});
