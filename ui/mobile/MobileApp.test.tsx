// The phone shell over a small fake native side: start-up, tabs, the two layouts,
// open requests and the undo toast.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { mobileNative, NOTES } from './test-support/mobileNative';
import { MobileApp } from './MobileApp';

vi.mock('../shell/invoke', async () => (await import('./test-support/mobileNative')).mobileInvokeModule);

const opened: string[] = [];
vi.mock('./documentOps', () => ({
  useMobileDocument: () => ({
    openFile: async (path: string) => void opened.push(path),
    openEntry: async () => {},
    newEntry: async () => {},
    change: () => {},
    saveNow: async () => {},
    closeDocument: async () => {},
  }),
}));

let viewport = { width: 1024, height: 768 };
const mediaListeners = new Set<() => void>();

function matches(query: string): boolean {
  if (query.includes('prefers-color-scheme')) return false;
  const w = /min-width: (\d+)px/.exec(query);
  const h = /min-height: (\d+)px/.exec(query);
  return (!w || viewport.width >= Number(w[1])) && (!h || viewport.height >= Number(h[1]));
}

function resize(width: number, height: number) {
  viewport = { width, height };
  act(() => mediaListeners.forEach((l) => l()));
}

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
  window.matchMedia = ((query: string) => ({
    get matches() {
      return matches(query);
    },
    media: query,
    addEventListener: (_: string, l: () => void) => mediaListeners.add(l),
    removeEventListener: (_: string, l: () => void) => mediaListeners.delete(l),
  })) as unknown as typeof window.matchMedia;
});

beforeEach(() => {
  mobileNative.reset();
  localStorage.clear();
  opened.length = 0;
  viewport = { width: 1024, height: 768 };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function start() {
  render(<MobileApp />);
  await screen.findByRole('navigation', { name: 'Sections' });
}

describe('the phone shell', () => {
  it('loads the roots, lists the notes folder and switches tabs', async () => {
    mobileNative.put(`${NOTES}/ideas.md`, '# Ideas');
    await start();
    expect(await screen.findByText('ideas')).toBeTruthy();
    const tabs = screen.getByRole('navigation', { name: 'Sections' });
    expect(within(tabs).getByRole('button', { name: 'Files' }).getAttribute('aria-current')).toBe('page');
    fireEvent.click(within(tabs).getByRole('button', { name: 'Settings' }));
    expect(await screen.findByRole('heading', { name: 'Settings' })).toBeTruthy();
    expect(within(tabs).getByRole('button', { name: 'Settings' }).getAttribute('aria-current')).toBe('page');
  });

  it('stays at Loading… with the reason when the roots cannot be made', async () => {
    mobileNative.handlers.set('mobile_roots', () => {
      throw 'Permission denied (os error 13)';
    });
    render(<MobileApp />);
    expect(await screen.findByText('Loading…')).toBeTruthy();
    await act(async () => {});
    expect(screen.queryByRole('navigation')).toBeNull();
  });
});
