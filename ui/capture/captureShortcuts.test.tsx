// The capture shortcuts: what a refused registration leaves for the status line and
// the settings section, and what a press captures.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SettingsDialog } from '../settings/SettingsDialog';
import { DEFAULT_CAPTURE_SETTINGS, type CaptureSettings } from './captureSettings';
import { registerCaptureSections } from './captureSections';
import { CaptureShortcuts, IN_USE_WARNING, shortcutState } from './captureShortcuts';
import { loadConnectedApps } from './connectedApps';

const shell = vi.hoisted(() => ({
  /** Refusals by shortcut. */
  refuse: new Map<string, string>(),
  registered: new Set<string>(),
  calls: [] as string[],
  clipboard: [] as string[],
}));

vi.mock('../shell/invoke', async () => {
  const { errorText } = await import('../shell/errorText');
  return {
    inShell: () => true,
    errorText,
    listen: vi.fn(async () => () => {}),
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      const list = (args.shortcuts as string[] | undefined) ?? [];
      shell.calls.push(`${cmd} ${list.join(',')}`);
      if (cmd === 'plugin:global-shortcut|register') {
        for (const s of list) {
          const refusal = shell.refuse.get(s);
          if (refusal) throw refusal;
        }
        for (const s of list) shell.registered.add(s);
        return null;
      }
      if (cmd === 'plugin:global-shortcut|unregister') {
        for (const s of list) shell.registered.delete(s);
        return null;
      }
      if (cmd === 'plugin:global-shortcut|is_registered') return shell.registered.has(String(args.shortcut));
      if (cmd === 'plugin:clipboard-manager|write_text') {
        shell.clipboard.push(String(args.text));
        return null;
      }
      return null;
    }),
  };
});

const NEW = DEFAULT_CAPTURE_SETTINGS.hotkeyNew;
const APPEND = DEFAULT_CAPTURE_SETTINGS.hotkeyAppend;

beforeEach(() => {
  shell.refuse.clear();
  shell.registered.clear();
  shell.calls = [];
  shell.clipboard = [];
  localStorage.clear();
});
afterEach(cleanup);

describe('registration', () => {
  it('reports a key another program holds, and the facility\'s own text otherwise', async () => {
    const said: string[] = [];
    shell.refuse.set(NEW, `Shortcut ${NEW} is already in use by another program`);
    const shortcuts = new CaptureShortcuts((t) => said.push(t), () => {});
    await shortcuts.follow(DEFAULT_CAPTURE_SETTINGS);
    expect(said).toEqual(['Capture hotkey already in use: new']);
    expect(shortcutState()).toEqual({ failed: ['new'], problems: { new: IN_USE_WARNING } });
    expect([...shell.registered]).toEqual([APPEND]);

    const noX = 'Global shortcuts are not available in this session: they need an X11 display';
    shell.refuse.set('Control+Alt+J', noX);
    shell.refuse.set(APPEND, noX);
    await shortcuts.follow({ ...DEFAULT_CAPTURE_SETTINGS, hotkeyNew: 'Control+Alt+J' });
    expect(said.at(-1)).toBe(noX);
    expect(shortcutState().problems).toEqual({ new: noX, append: noX });
    await shortcuts.stop();
    expect(shortcutState()).toEqual({ failed: [], problems: {} });
  });

  it('registers again only when the switch or an accelerator changes, the old ones first released', async () => {
    const shortcuts = new CaptureShortcuts(() => {}, () => {});
    await shortcuts.follow(DEFAULT_CAPTURE_SETTINGS);
    await shortcuts.follow({ ...DEFAULT_CAPTURE_SETTINGS, format: 'html' } as typeof DEFAULT_CAPTURE_SETTINGS);
    expect(shell.calls.filter((c) => c.includes('|register'))).toHaveLength(2);
    await shortcuts.follow({ ...DEFAULT_CAPTURE_SETTINGS, hotkeyAppend: '' });
    expect([...shell.registered]).toEqual([NEW]);
    await shortcuts.follow({ ...DEFAULT_CAPTURE_SETTINGS, enabled: false });
    expect(shell.registered.size).toBe(0);
    await shortcuts.stop();
  });

  it('never loses the grabs of a frame started again right after it was stopped', async () => {
    const first = new CaptureShortcuts(() => {}, () => {});
    void first.follow(DEFAULT_CAPTURE_SETTINGS);
    void first.stop();
    const second = new CaptureShortcuts(() => {}, () => {});
    await second.follow(DEFAULT_CAPTURE_SETTINGS);
    expect([...shell.registered].sort()).toEqual([APPEND, NEW].sort());
    await second.stop();
  });
});

function dialog(settings: CaptureSettings, onChange = vi.fn(), section: 'capture' | 'url' = 'capture') {
  registerCaptureSections();
  return render(
    <SettingsDialog
      settings={settings}
      onChange={onChange}
      theme="clean"
      onThemeChange={() => {}}
      fontStack="system"
      onFontStackChange={() => {}}
      onClose={() => {}}
      initialSection={section}
    />,
  );
}

describe('the settings sections', () => {
  it('warn under the field whose shortcut could not be registered', async () => {
    shell.refuse.set(APPEND, `Shortcut ${APPEND} is already in use by another program`);
    const shortcuts = new CaptureShortcuts(() => {}, () => {});
    await shortcuts.follow(DEFAULT_CAPTURE_SETTINGS);
    dialog(DEFAULT_CAPTURE_SETTINGS);
    expect(screen.getAllByText(IN_USE_WARNING)).toHaveLength(1);
    const card = screen.getByText('Add to the note you were last in').closest('fieldset')!;
    expect(card.textContent).toContain(IN_USE_WARNING);
    await shortcuts.stop();
  });

  it('connect an app: the key is copied and shown once, a name in other letter case is refused', () => {
    const onChange = vi.fn();
    dialog(DEFAULT_CAPTURE_SETTINGS, onChange, 'url');
    expect(screen.getByText('No apps connected yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Connect an app' }));
    const field = screen.getByLabelText('App name');
    const connect = screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  Snapper ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    const [app] = loadConnectedApps();
    expect(app).toMatchObject({ name: 'Snapper', added: new Date().toISOString().slice(0, 10) });
    expect(app.key).toMatch(/^pn1-[a-km-np-z2-9]{26}$/);
    expect(screen.getByText(app.key)).toBeTruthy();
    expect(screen.getByText(/is connected\. Paste this key into Snapper's settings:/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByText(app.key)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Connect an app' }));
    fireEvent.change(screen.getByLabelText('App name'), { target: { value: 'SNAPPER' } });
    expect(screen.getByText('SNAPPER is already connected. Copy its key from the list instead.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement).disabled).toBe(true);
    // Escape closes the name field and leaves the dialog open.
    fireEvent.keyDown(screen.getByLabelText('App name'), { key: 'Escape' });
    expect(screen.queryByLabelText('App name')).toBeNull();
    expect(screen.getByText('Connected apps')).toBeTruthy();

    fireEvent.click(screen.getByTitle("Copy Snapper's key again"));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(screen.getByText('Remove Snapper? It can no longer send pictures.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(loadConnectedApps()).toEqual([]);
    return vi.waitFor(() => expect(shell.clipboard).toEqual([app.key, app.key]));
  });

  it('turn links off: the cards below are disabled', () => {
    const onChange = vi.fn();
    dialog({ ...DEFAULT_CAPTURE_SETTINGS, urlSchemeEnabled: false }, onChange, 'url');
    expect(screen.getByText('Nothing below works until this is on.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Connect an app' }) as HTMLButtonElement).matches(':disabled')).toBe(true);
    fireEvent.click(screen.getByRole('switch', { name: 'Let other apps send text and pictures to Penrik' }));
    expect(onChange).toHaveBeenCalledWith({ ...DEFAULT_CAPTURE_SETTINGS, urlSchemeEnabled: true });
  });
});
