import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../shell/invoke', () => ({ invoke: (...a: unknown[]) => invoke(...a), inShell: () => true }));

import { fontInstalled, installedFonts, resetInstalledFonts } from './fonts';

afterEach(() => {
  invoke.mockReset();
  resetInstalledFonts();
});

describe('installed fonts', () => {
  it.each([
    ['', ['Inter'], true],
    ['   ', ['Inter'], true],
    ['TH Sarabun New', [], true],
    ['inter', ['Inter', 'Noto Serif'], true],
    [' NOTO serif ', ['Inter', 'Noto Serif'], true],
    ['TH Sarabun New', ['Inter', 'Noto Serif'], false],
    ['Inte', ['Inter'], false],
  ])('%j among %j counts as installed: %s', (name, list, expected) => {
    expect(fontInstalled(name, list)).toBe(expected);
  });

  it('asks the shell once per run, and every caller shares the answer', async () => {
    invoke.mockResolvedValue(['DejaVu Sans', 'Noto Sans Thai']);
    const [a, b] = await Promise.all([installedFonts(), installedFonts()]);
    expect(await installedFonts()).toEqual(['DejaVu Sans', 'Noto Sans Thai']);
    expect(a).toBe(b);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('list_system_fonts');
  });

  it('answers an empty list when the query fails', async () => {
    invoke.mockRejectedValue('Command list_system_fonts needs the desktop program');
    expect(await installedFonts()).toEqual([]);
  });
});
