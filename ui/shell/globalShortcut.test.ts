import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('./invoke', () => ({ invoke: vi.fn(), listen: vi.fn() }));

type Module = typeof import('./globalShortcut');

describe('global shortcuts', () => {
  let gs: Module;
  let invoke: ReturnType<typeof vi.fn>;
  let deliver: (payload: unknown) => void;

  beforeEach(async () => {
    vi.resetModules();
    const bridge = await import('./invoke');
    invoke = vi.mocked(bridge.invoke) as unknown as ReturnType<typeof vi.fn>;
    invoke.mockReset();
    vi.mocked(bridge.listen).mockReset();
    vi.mocked(bridge.listen).mockImplementation(async (_event, handler) => {
      deliver = handler as (payload: unknown) => void;
      return () => {};
    });
    gs = await import('./globalShortcut');
  });

  it('hands each press to the handler of its own shortcut', async () => {
    invoke.mockResolvedValue(null);
    const onNew = vi.fn();
    const onAppend = vi.fn();
    await gs.register('CommandOrControl+Alt+N', onNew);
    await gs.register(['CommandOrControl+Alt+L'], onAppend);
    expect(invoke).toHaveBeenCalledWith('plugin:global-shortcut|register', {
      shortcuts: ['CommandOrControl+Alt+N'],
    });
    const press = { shortcut: 'CommandOrControl+Alt+L', id: 2, state: 'Pressed' };
    deliver(press);
    expect(onAppend).toHaveBeenCalledWith(press);
    expect(onNew).not.toHaveBeenCalled();
  });

  it('keeps no handler for a shortcut that could not be had, nor after unregistering', async () => {
    const handler = vi.fn();
    invoke.mockRejectedValueOnce('Shortcut CommandOrControl+Alt+N is already in use by another program');
    await expect(gs.register('CommandOrControl+Alt+N', handler)).rejects.toMatch(/already in use/);
    deliver({ shortcut: 'CommandOrControl+Alt+N', id: 1, state: 'Pressed' });

    invoke.mockResolvedValue(null);
    await gs.register('CommandOrControl+Alt+K', handler);
    await gs.unregister('CommandOrControl+Alt+K');
    deliver({ shortcut: 'CommandOrControl+Alt+K', id: 2, state: 'Pressed' });
    expect(handler).not.toHaveBeenCalled();
  });
});
