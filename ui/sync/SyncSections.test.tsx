import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_CAPTURE_SETTINGS } from '../capture/captureSettings';

const google = vi.hoisted(() => ({
  configured: false as boolean | 'reject',
  connected: false,
  account: { email: 'me@example.com', name: 'Me' } as unknown,
  connect: null as null | { resolve: () => void; reject: (e: string) => void },
  calls: [] as string[],
  dialog: null as string | null,
}));

vi.mock('../shell/invoke', async () => ({
  inShell: () => true,
  errorText: (await import('../shell/errorText')).errorText,
  listen: async () => () => {},
  invoke: (cmd: string) => {
    google.calls.push(cmd);
    switch (cmd) {
      case 'google_configured':
        return google.configured === 'reject' ? Promise.reject('google_configured is not available yet') : Promise.resolve(google.configured);
      case 'google_status':
        return Promise.resolve(google.connected);
      case 'google_account':
        return Promise.resolve(google.account);
      case 'google_connect':
        return new Promise<void>((resolve, reject) => (google.connect = { resolve, reject }));
      case 'google_cancel_connect':
        google.connect?.reject('Sign-in cancelled.');
        return Promise.resolve(null);
      case 'google_disconnect':
        google.connected = false;
        return Promise.resolve(null);
      case 'plugin:dialog|open':
        return Promise.resolve(google.dialog);
      case 'kb_list':
        return Promise.resolve([]);
      default:
        return Promise.resolve(null);
    }
  },
}));

import { kbSession } from '../kb/kbSession';
import { settingsSection, type SettingsContext } from '../settings/sections';
import { syncRunner } from './appSync';
import { resetGoogleFacts } from './googleFacts';
import { registerSyncSections } from './SyncSections';
import { registerSyncSections as registerAtStart } from './syncSectionsEntry';

const ctx = (go = vi.fn()): SettingsContext => ({
  settings: { ...DEFAULT_CAPTURE_SETTINGS },
  onChange: () => {},
  failed: [],
  theme: 'clean',
  onThemeChange: () => {},
  fontStack: 'system',
  onFontStackChange: () => {},
  go,
});

async function show(id: 'sync' | 'kb', go = vi.fn()) {
  render(<>{settingsSection(id)!.render(ctx(go))}</>);
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

function store(entries: Record<string, string>) {
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  kbSession().reset();
  syncRunner().setSettings(syncRunner().get().settings);
}

let unregister: () => void;
beforeEach(() => {
  localStorage.clear();
  google.configured = false;
  google.connected = false;
  google.account = { email: 'me@example.com', name: 'Me' };
  google.connect = null;
  google.calls = [];
  resetGoogleFacts();
  unregister = registerSyncSections();
});
afterEach(() => {
  cleanup();
  unregister();
});

const steps = () => [...document.querySelectorAll('.sync-step')].map((e) => e.className);
const kbSwitch = () => screen.getByRole('switch', { name: 'Knowledge Base' }) as HTMLInputElement;

describe('the Sync section', () => {
  it('without Google in this build offers no Drive; with nothing set the first step is current', async () => {
    google.configured = 'reject';
    store({ 'penrik.kb.root': '/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: null, kbSync: false });
    await show('sync');
    const drive = screen.getByRole('radio', { name: /Google Drive/ }) as HTMLInputElement;
    expect(drive.disabled).toBe(true);
    expect(drive.closest('label')!.textContent).toContain('Not available in this build');
    expect((screen.getByRole('radio', { name: /Off/ }) as HTMLInputElement).checked).toBe(true);
    expect(steps()).toEqual(['sync-step current', 'sync-step locked', 'sync-step locked']);
    expect(kbSwitch().disabled).toBe(true);
    expect(screen.getByText('Choose where to sync first.')).toBeTruthy();
  });

  it('a hub inside the Knowledge Base blocks the switch and leaves step 2 undone; "Off" turns the sync off too', async () => {
    store({ 'penrik.kb.root': '/home/u/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: { provider: 'local', localPath: '/home/u/kb/hub' }, kbSync: true });
    await show('sync');
    expect(screen.getAllByText('The sync folder is inside the Knowledge Base folder. Pick a folder outside it.').length).toBeGreaterThan(0);
    expect(kbSwitch().disabled).toBe(true);
    expect(steps()).toEqual(['sync-step done', 'sync-step current', 'sync-step locked']);
    expect(document.querySelector('.sync-step.done .sync-step-mark')!.textContent).toBe('✓');
    fireEvent.click(screen.getByRole('radio', { name: /Off/ }));
    expect(syncRunner().get().settings.hub).toBeNull();
    expect(syncRunner().get().settings.kbSync).toBe(false);
    expect(localStorage.getItem('penrik.sync.kbSync')).toBe('false');
    expect(localStorage.getItem('penrik.sync.hub.provider')).toBe('');
  });

  it('keeps a chosen folder while "A synced folder" stays chosen, and forgets it after Drive', async () => {
    google.configured = true;
    google.dialog = '/mnt/hub';
    store({ 'penrik.kb.root': '/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: null, kbSync: false });
    await show('sync');
    fireEvent.click(screen.getByRole('radio', { name: /A synced folder/ }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Choose…' }));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(syncRunner().get().settings.hub).toEqual({ provider: 'local', localPath: '/mnt/hub' });
    expect(steps()).toEqual(['sync-step done', 'sync-step done', 'sync-step current']);
    fireEvent.click(kbSwitch());
    expect(steps()).toEqual(['sync-step done', 'sync-step done', 'sync-step done']);
    expect(screen.getByRole('button', { name: 'Sync now' })).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /A synced folder/ }));
    expect(syncRunner().get().settings.hub).toEqual({ provider: 'local', localPath: '/mnt/hub' });
    fireEvent.click(screen.getByRole('radio', { name: /Google Drive/ }));
    fireEvent.click(screen.getByRole('radio', { name: /A synced folder/ }));
    expect(syncRunner().get().settings.hub).toEqual({ provider: 'local', localPath: '' });
  });

  it('Drive: not connected blocks; connect waits, Cancel shows the sign-in text', async () => {
    google.configured = true;
    store({ 'penrik.kb.root': '/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: { provider: 'drive', localPath: '' }, kbSync: false });
    await show('sync');
    expect(screen.getByText('Not connected')).toBeTruthy();
    expect(kbSwitch().disabled).toBe(true);
    expect(screen.queryByText(/Syncing with/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Connect…' }));
    expect(screen.getByRole('button', { name: 'Waiting…' })).toHaveProperty('disabled', true);
    expect(screen.getByText('Your browser is opening. Allow access there, then come back here.')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByText('Sign-in cancelled.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Connect…' })).toBeTruthy();
  });

  it('Drive: a connect shows the account; Disconnect clears it and its cache', async () => {
    google.configured = true;
    store({ 'penrik.kb.root': '/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: { provider: 'drive', localPath: '' }, kbSync: false });
    await show('sync');
    fireEvent.click(screen.getByRole('button', { name: 'Connect…' }));
    google.connected = true;
    await act(async () => {
      google.connect!.resolve();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByText('Connected to Google Drive ✓')).toBeTruthy();
    expect(screen.getByText('Connected')).toBeTruthy();
    const email = screen.getByText('me@example.com');
    expect(email.tagName).toBe('B');
    expect(email.title).toBe('Me');
    expect(JSON.parse(localStorage.getItem('penrik.sync.googleAccount')!)).toEqual({ email: 'me@example.com', name: 'Me' });
    expect(kbSwitch().disabled).toBe(false);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByText('Disconnected.')).toBeTruthy();
    expect(screen.getByText('Not connected')).toBeTruthy();
    expect(screen.queryByText('me@example.com')).toBeNull();
    expect(localStorage.getItem('penrik.sync.googleAccount')).toBeNull();
  });

  it('asks the connection again when a run fails, and hides the account while keeping its cache', async () => {
    google.configured = true;
    google.connected = true;
    store({ 'penrik.kb.root': '/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: { provider: 'drive', localPath: '' }, kbSync: true });
    await show('sync');
    expect(screen.getByText('me@example.com')).toBeTruthy();
    google.connected = false;
    await act(async () => {
      // A failed run as the runner records it.
      (syncRunner() as unknown as { setStatus(p: object): void }).setStatus({
        message: 'Your Google Drive connection has expired. Connect Google Drive again in Settings, Sync.',
        isError: true,
      });
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByText('Not connected')).toBeTruthy();
    expect(screen.queryByText('me@example.com')).toBeNull();
    expect(localStorage.getItem('penrik.sync.googleAccount')).not.toBeNull();
  });
});

describe('the Knowledge Base section', () => {
  it('without a folder: the hint, the sync reason first in order, and the capture cards disabled', async () => {
    store({ 'penrik.kb.root': '' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: null, kbSync: false });
    await show('kb');
    expect(screen.getByText('not chosen yet')).toBeTruthy();
    expect(screen.getByText('Choose a folder to start. The options below become available once it is set.')).toBeTruthy();
    expect(screen.getByText(/Choose a Knowledge Base folder above first\./)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Set up sync →' })).toBeNull();
    const card = screen.getByText('Add from anywhere').closest('fieldset')!;
    expect(card.disabled).toBe(true);
    expect(screen.getByText('Automatic backups are not set up.')).toBeTruthy();
  });

  it('with a folder and a hub: where it syncs and "Sync now"', async () => {
    const go = vi.fn();
    store({ 'penrik.kb.root': '/kb' });
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: { provider: 'local', localPath: '/hub/' }, kbSync: true });
    await show('kb', go);
    expect(within(screen.getByText(/Syncs with/)).getByText('/hub/penrik/kb')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sync now' })).toBeTruthy();
    syncRunner().setSettings({ ...syncRunner().get().settings, hub: null });
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Set up sync →' }));
    expect(go).toHaveBeenCalledWith('sync');
  });
});

describe('the sections as the frame registers them at start', () => {
  it.each([
    ['sync' as const, () => screen.findByRole('radio', { name: /Off/ })],
    ['kb' as const, () => screen.findByText('not chosen yet')],
  ])('%s: its code loads on the first show and the section is drawn in full', async (id, shown) => {
    unregister();
    unregister = registerAtStart();
    store({});
    render(<>{settingsSection(id)!.render(ctx())}</>);
    expect(await shown()).toBeTruthy();
  });
});
