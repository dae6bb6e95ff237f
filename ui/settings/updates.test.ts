import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Listener = (payload: unknown) => void;
const shell = vi.hoisted(() => ({
  inShell: true,
  check: vi.fn(),
  install: vi.fn(),
  listeners: new Map<string, Listener>(),
}));
vi.mock('../shell/invoke', () => ({
  inShell: () => shell.inShell,
  invoke: vi.fn(),
  listen: async (event: string, fn: Listener) => {
    shell.listeners.set(event, fn);
    return () => shell.listeners.delete(event);
  },
}));
vi.mock('../shell/updater', () => ({ checkUpdate: shell.check, downloadAndInstall: shell.install }));

import {
  canSelfUpdate,
  checkForUpdate,
  checkForUpdateDaily,
  downloadAndInstallUpdate,
  formatDownloadSize,
  isLinuxDesktop,
  UPDATE_CHECK_INTERVAL,
  UPDATE_PROGRESS_EVENT,
} from './updates';

const LINUX = 'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Edg/130.0';
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36';
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15';

function useAgent(ua: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
}

beforeEach(() => {
  shell.inShell = true;
  shell.check.mockReset();
  shell.install.mockReset();
  shell.listeners.clear();
});
afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('who updates itself', () => {
  it.each([
    [LINUX, true, true, false],
    [WINDOWS, true, false, true],
    [WINDOWS, false, false, false],
    [ANDROID, true, false, false],
    [IPHONE, true, false, false],
  ])('%s in the shell: %s → Linux desktop %s, self-update %s', (ua, inShell, linux, self) => {
    shell.inShell = inShell;
    expect(isLinuxDesktop(ua)).toBe(linux);
    expect(canSelfUpdate(ua)).toBe(self);
  });

  it('on a Linux desktop nothing asks the updater and nothing is stored', async () => {
    useAgent(LINUX);
    expect(await checkForUpdate()).toBeNull();
    expect(await checkForUpdateDaily()).toBeNull();
    await expect(downloadAndInstallUpdate(() => {})).rejects.toThrow("Updates aren't available on this platform.");
    expect(shell.check).not.toHaveBeenCalled();
    expect(shell.install).not.toHaveBeenCalled();
    expect(localStorage.getItem('penrik.update.lastCheck')).toBeNull();
  });
});

describe('where the program updates itself', () => {
  beforeEach(() => useAgent(WINDOWS));

  it('a check answers the update with empty notes when the manifest has none; a failure keeps its message', async () => {
    shell.check.mockResolvedValueOnce({ version: '1.13.0', date: '2026-12-01' });
    expect(await checkForUpdate()).toEqual({ version: '1.13.0', notes: '', date: '2026-12-01' });
    shell.check.mockResolvedValueOnce(null);
    expect(await checkForUpdate()).toBeNull();
    shell.check.mockRejectedValueOnce('Could not fetch a valid release JSON from the remote');
    await expect(checkForUpdate()).rejects.toThrow('Could not fetch a valid release JSON from the remote');
  });

  it('checks at most once a day, keeps no time after a failure, and reads a bad time as never', async () => {
    let now = 10 * UPDATE_CHECK_INTERVAL;
    const clock = () => now;
    shell.check.mockResolvedValue(null);
    await checkForUpdateDaily(clock);
    expect(localStorage.getItem('penrik.update.lastCheck')).toBe(String(now));
    now += UPDATE_CHECK_INTERVAL - 1;
    await checkForUpdateDaily(clock);
    expect(shell.check).toHaveBeenCalledTimes(1);
    now += 1;
    await checkForUpdateDaily(clock);
    expect(shell.check).toHaveBeenCalledTimes(2);

    const stored = localStorage.getItem('penrik.update.lastCheck');
    now += UPDATE_CHECK_INTERVAL;
    shell.check.mockRejectedValueOnce('offline');
    expect(await checkForUpdateDaily(clock)).toBeNull();
    expect(localStorage.getItem('penrik.update.lastCheck')).toBe(stored);

    localStorage.setItem('penrik.update.lastCheck', 'yesterday');
    shell.check.mockResolvedValueOnce({ version: '2.0.0', body: 'Faster.' });
    expect(await checkForUpdateDaily(clock)).toEqual({ version: '2.0.0', notes: 'Faster.', date: null });
  });

  it('turns the download events into progress, and refuses an update that was withdrawn', async () => {
    shell.check.mockResolvedValue({ version: '1.13.0' });
    shell.install.mockImplementation(async () => {
      const emit = shell.listeners.get(UPDATE_PROGRESS_EVENT)!;
      emit({ event: 'Started', data: { contentLength: 10_485_760 } });
      emit({ event: 'Progress', data: { chunkLength: 3_670_016 } });
      emit({ event: 'Finished' });
    });
    const seen: Array<[number, number | null]> = [];
    await downloadAndInstallUpdate((r, t) => seen.push([r, t]));
    expect(seen).toEqual([
      [0, 10_485_760],
      [3_670_016, 10_485_760],
      [10_485_760, 10_485_760],
    ]);
    expect(shell.listeners.size).toBe(0);

    shell.check.mockResolvedValue(null);
    await expect(downloadAndInstallUpdate(() => {})).rejects.toThrow('No update available any more.');
  });
});

describe('download sizes', () => {
  it.each([
    [3_670_016, null, '3.5 MB'],
    [3_670_016, 10_485_760, '3.5 / 10.0 MB'],
    [0, null, '0.0 MB'],
  ])('%s of %s reads %s', (received, total, shown) => {
    expect(formatDownloadSize(received, total)).toBe(shown);
  });
});
