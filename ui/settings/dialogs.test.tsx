import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({
  version: '1.12.10' as string | null,
  calls: [] as Array<{ cmd: string; args?: unknown }>,
  check: vi.fn(),
  install: vi.fn(),
}));
vi.mock('../shell/invoke', () => ({
  inShell: () => true,
  invoke: async (cmd: string, args?: unknown) => {
    shell.calls.push({ cmd, args });
    if (cmd === 'plugin:app|version') {
      if (shell.version === null) throw 'Command plugin:app|version needs the desktop program';
      return shell.version;
    }
    return null;
  },
  listen: async () => () => {},
  errorText: (e: unknown) => String(e),
}));
vi.mock('../shell/updater', () => ({ checkUpdate: shell.check, downloadAndInstall: shell.install }));

import { AboutDialog } from './AboutDialog';
import { openTips, SettingsHost } from './settingsHost';
import { TipsDialog } from './TipsDialog';
import { DOWNLOAD_PAGE } from './updates';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/130.0';

beforeEach(() => {
  shell.version = '1.12.10';
  shell.calls = [];
  shell.check.mockReset();
  shell.install.mockReset();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('About', () => {
  it('on Linux: the version, a disabled check, the package text and the download page', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(LINUX);
    render(<AboutDialog onClose={() => {}} />);
    expect(await screen.findByText('Version 1.12.10')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/On Ubuntu, a new version is a new \.deb to install\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Get it from the download page' }));
    await waitFor(() => expect(shell.calls).toContainEqual({ cmd: 'open_external', args: { url: DOWNLOAD_PAGE } }));
    expect(shell.check).not.toHaveBeenCalled();
  });

  it('outside the program the version reads "Development build"', async () => {
    shell.version = null;
    render(<AboutDialog onClose={() => {}} />);
    await act(async () => {});
    expect(screen.getByText('Development build')).toBeTruthy();
  });

  it('where it can update: check, notes, progress, and Escape or the backdrop do nothing while busy', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(WINDOWS);
    const onClose = vi.fn();
    render(<AboutDialog onClose={onClose} />);
    shell.check.mockResolvedValue({ version: '1.13.0' });
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(await screen.findByText(/Version 1\.13\.0 is available\./)).toBeTruthy();
    expect(screen.getByText(/Save your work first\. Penrik restarts to finish\./)).toBeTruthy();

    let finish!: () => void;
    shell.install.mockReturnValue(new Promise<void>((r) => (finish = r)));
    fireEvent.click(screen.getByRole('button', { name: 'Update to 1.13.0' }));
    expect(await screen.findByText('Downloading… 0.0 MB')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.mouseDown(document.querySelector('dialog.modal-backdrop')!);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(screen.getByText('Installed.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Restart to finish' })).toBeTruthy();
  });

  it('a failed check shows its message and can be tried again', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(WINDOWS);
    render(<AboutDialog onClose={() => {}} />);
    shell.check.mockRejectedValueOnce('Network is unreachable');
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(await screen.findByText('Network is unreachable')).toBeTruthy();
    shell.check.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(await screen.findByText("You're on the latest version.")).toBeTruthy();
  });

  it('shows the notices, a failure to read them, and Escape goes back before closing', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('React\nMIT License', { status: 200 })));
    const onClose = vi.fn();
    render(<AboutDialog onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open-source notices' }));
    expect(screen.getByRole('heading', { name: 'Open-source notices' })).toBeTruthy();
    expect(await screen.findByText(/MIT License/)).toBeTruthy();
    expect(fetch).toHaveBeenCalledWith('/third-party-notices.txt');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByRole('heading', { name: 'Penrik' })).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();

    vi.stubGlobal('fetch', vi.fn(async () => new Response('missing', { status: 404 })));
    fireEvent.click(screen.getByRole('button', { name: 'Open-source notices' }));
    expect(await screen.findByText('The notices could not be read from this build.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('Tips', () => {
  it('opens at the named tip, wraps both ways, and jumps from the list', () => {
    const onClose = vi.fn();
    render(<TipsDialog startId="nope" onClose={onClose} />);
    expect(screen.getByText('1 of 13')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Welcome to Penrik' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByText('13 of 13')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Sync your Knowledge Base (Beta)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByText('1 of 13')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'ArrowLeft' });
    expect(screen.getByText('13 of 13')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    expect(screen.getByText('2 of 13')).toBeTruthy();
    expect(screen.getByLabelText('Shortcut: Ctrl O')).toBeTruthy();
    const list = screen.getByRole('navigation', { name: 'All tips' });
    fireEvent.click(within(list).getByRole('button', { name: 'Capture from anywhere' }));
    expect(screen.getByText('6 of 13')).toBeTruthy();
    expect(within(list).getByRole('button', { name: 'Capture from anywhere' }).getAttribute('aria-current')).toBe('true');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('the host shows the welcome tip at the first start only, and the lightbulb opens tip 1', async () => {
    render(<SettingsHost />);
    expect(await screen.findByRole('heading', { name: 'Welcome to Penrik' })).toBeTruthy();
    expect(localStorage.getItem('penrik.tips.lastVersion')).toBe('1.12.10');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    cleanup();

    render(<SettingsHost />);
    await act(async () => {});
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => openTips());
    expect(screen.getByText('1 of 13')).toBeTruthy();
  });

  it('outside the program nothing is shown and nothing is stored', async () => {
    shell.version = null;
    render(<SettingsHost />);
    await act(async () => {});
    expect(screen.queryByText('Welcome to Penrik')).toBeNull();
    expect(localStorage.getItem('penrik.tips.lastVersion')).toBeNull();
  });
});
