// The Knowledge Base list over the fake native side: the "Not synced yet" marks as
// the sync's answer changes over time, and a long list that builds only its rows in
// view.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import { installKbNative, kbNative } from './test-support/kbNative';
import { KbList, type KbListProps } from './KbList';
import { kbListProps } from './test-support/kbListProps';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);

beforeAll(() => {
  // Room for the list's rows: the virtualiser renders what fits.
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
});

let visibility: DocumentVisibilityState = 'visible';

beforeEach(() => {
  native.reset();
  installKbNative();
  localStorage.clear();
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function note(title: string, created: string): string {
  return `---\ntitle: ${title}\ntags: []\ntype: personal\ncreated: "${created}"\nupdated: "${created}"\nstatus: curated\n---\nbody`;
}

function list(extra: Partial<KbListProps> = {}) {
  return render(<KbList {...kbListProps(extra)} />);
}

const PENDING_POLL_MS = 20_000;
const asked = () => native.calls.filter((c) => c.cmd === 'sync_pending').length;
const marks = () => screen.queryAllByText('Not synced yet').length;

describe('the sync marks', () => {
  it('are asked for every 20 s while the page is shown, and go when the sync has no record', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.put('/kb/a.md', note('Apple', '2024-01-01T00:00:00Z'));
    kbNative.pending = { recorded: true, pending: ['a.md'] };
    list({ syncKey: '/hub/penrik/kb', lastSyncMs: Date.now() - 60_000 });
    await screen.findByText('Not synced yet');
    const first = asked();
    expect(first).toBeGreaterThan(0);

    await act(() => vi.advanceTimersByTimeAsync(PENDING_POLL_MS - 200));
    expect(asked()).toBe(first);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(asked()).toBe(first + 1);

    // Hidden: no questions; shown again: the next tick asks.
    visibility = 'hidden';
    await act(() => vi.advanceTimersByTimeAsync(2 * PENDING_POLL_MS));
    expect(asked()).toBe(first + 1);
    visibility = 'visible';
    kbNative.pending = { recorded: false, pending: ['a.md'] };
    await act(() => vi.advanceTimersByTimeAsync(PENDING_POLL_MS));
    expect(asked()).toBe(first + 2);
    expect(marks()).toBe(0);
    expect(screen.queryByText(/^Synced /)).toBeNull();

    kbNative.pending = { recorded: true, pending: ['a.md'] };
    await act(() => vi.advanceTimersByTimeAsync(PENDING_POLL_MS));
    expect(marks()).toBe(1);
  });
});

describe('a long list', () => {
  it('builds only the rows in view, and the rows further down once scrolled there', async () => {
    const count = 2000;
    for (let i = 0; i < count; i++) {
      const day = new Date(Date.UTC(2020, 0, 1) + i * 86_400_000).toISOString();
      native.put(`/kb/n${i}.md`, note(`Note ${i}`, day));
    }
    list();
    await screen.findByText(`Note ${count - 1}`);
    const rows = () => screen.getAllByRole('listitem');
    expect(rows().length).toBeGreaterThan(0);
    expect(rows().length).toBeLessThan(100);
    expect(screen.queryByText('Note 0')).toBeNull();

    const scroller = screen.getByRole('list', { name: 'Knowledge Base entries' });
    scroller.scrollTop = 1_000_000;
    fireEvent.scroll(scroller);
    await screen.findByText('Note 0');
    expect(rows().length).toBeLessThan(100);
    expect(screen.queryByText(`Note ${count - 1}`)).toBeNull();
  });
});
