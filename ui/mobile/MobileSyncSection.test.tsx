// The phone's Google Drive card over the fake native side: what it shows in each
// connection state, a connect that the phone sign-in never completes here, a
// sign-in shared with the desktop, "Sync now" and the sync events.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KB, mobileNative } from './test-support/mobileNative';
import { MobileSyncSection } from './MobileSyncSection';

vi.mock('../shell/invoke', async () => (await import('./test-support/mobileNative')).mobileInvokeModule);

const ACCOUNT = { email: 'phone.user@example.com', name: 'Phone User' };
let synced = 0;

function google(opts: { configured?: boolean; connected?: boolean; account?: unknown }) {
  mobileNative.handlers.set('google_configured', () => opts.configured ?? true);
  mobileNative.handlers.set('google_status', () => opts.connected ?? false);
  mobileNative.handlers.set('google_account', () => opts.account ?? ACCOUNT);
  mobileNative.handlers.set('google_ios_connect', () => null);
  mobileNative.handlers.set('google_disconnect', () => null);
  mobileNative.handlers.set('device_default_name', () => 'Pocket');
  mobileNative.handlers.set('drive_sync', () => null);
}

async function show() {
  render(<MobileSyncSection kbRoot={KB} onSynced={() => synced++} />);
  // Every question asked when the card shows has been answered.
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const statusLine = () => document.querySelector('.m-sync-status')?.textContent ?? null;

beforeEach(() => {
  mobileNative.reset();
  localStorage.clear();
  synced = 0;
});

afterEach(() => cleanup());

describe('the Google Drive card', () => {
  it('shows only the hint in a build without Google sign-in', async () => {
    google({ configured: false, connected: true });
    await show();
    expect(document.body.textContent).toBe('Google Drive sync isn’t available in this build.');
  });

  it('connects through the phone sign-in, which stays waiting on this build', async () => {
    google({});
    await show();
    expect(screen.getByRole('heading').textContent).toBe('Google Drive');
    fireEvent.click(screen.getByRole('button', { name: 'Connect Google Drive' }));
    await act(async () => {});
    expect(mobileNative.commands('google_ios_connect')).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toBe('Opening Google sign-in…');
    expect(screen.getByRole('button', { name: 'Connect Google Drive' }).hasAttribute('disabled')).toBe(true);

    // Were the sign-in to finish, its event would connect the card and show the account.
    await act(async () => {
      window.dispatchEvent(new Event('google-connected'));
    });
    expect(screen.getByRole('heading').textContent).toBe('Google Drive (connected)');
    expect(document.querySelector('.m-sync-account')?.textContent).toBe(`Syncing with ${ACCOUNT.email}`);
    expect(JSON.parse(localStorage.getItem('penrik.sync.googleAccount') ?? 'null')).toMatchObject(ACCOUNT);
  });

  it.each([
    ['the command refuses', () => mobileNative.handlers.set('google_ios_connect', () => Promise.reject('no browser')), null, 'Connect failed: no browser'],
    ['the sign-in reports an error', () => {}, 'access_denied', 'Connect failed: access_denied'],
  ])('says so when %s, and the button works again', async (_, arrange, eventText, message) => {
    google({});
    arrange();
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Connect Google Drive' }));
    await act(async () => {});
    if (eventText) {
      await act(async () => {
        window.dispatchEvent(new CustomEvent('google-connect-error', { detail: eventText }));
      });
    }
    expect(screen.getByRole('status').textContent).toBe(message);
    expect(screen.getByRole('button', { name: 'Connect Google Drive' }).hasAttribute('disabled')).toBe(false);
  });

  it('uses a sign-in made in the desktop layout, and its "Sync now" runs the Knowledge Base on Drive', async () => {
    google({ connected: true });
    localStorage.setItem('penrik.sync.kbSync', 'true');
    await show();
    expect(screen.getByRole('heading').textContent).toBe('Google Drive (connected)');
    expect(document.querySelector('.m-sync-account')?.textContent).toBe(`Syncing with ${ACCOUNT.email}`);
    expect(statusLine()).toBe('Not synced yet. It runs by itself in the background.');

    fireEvent.click(screen.getByRole('button', { name: 'Sync now' }));
    await act(async () => {});
    expect(mobileNative.commands('drive_sync')).toEqual([
      { module: 'kb', localRoot: KB, driveFolder: 'penrik/kb', device: 'Pocket', hold: [], parallel: 3, allowMassDelete: false, restore: false },
    ]);
    expect(statusLine()).toBe(' Syncing…');

    const before = Date.now();
    await act(async () => mobileNative.emit('sync:done', { module: 'kb', report: { uploaded: 1 } }));
    const stored = Number(localStorage.getItem('penrik.sync.kbLastSyncMs'));
    expect(stored).toBeGreaterThanOrEqual(before);
    expect(statusLine()).toBe(`Last synced: ${new Date(stored).toLocaleString()}`);
    expect(synced).toBe(1);
    expect(screen.getByRole('button', { name: 'Sync now' }).hasAttribute('disabled')).toBe(false);
  });

  it('reads the sign-in again after a failed run: an expired one turns the card back to Connect', async () => {
    google({ connected: true });
    localStorage.setItem('penrik.sync.kbSync', 'true');
    localStorage.setItem('penrik.sync.kbLastSyncMs', '1700000000000');
    await show();
    expect(statusLine()).toBe(`Last synced: ${new Date(1_700_000_000_000).toLocaleString()}`);
    mobileNative.handlers.set('google_status', () => false);
    await act(async () => mobileNative.emit('sync:error', { module: 'kb', message: 'Your Google Drive connection has expired.' }));
    await act(async () => {});
    expect(screen.getByRole('heading').textContent).toBe('Google Drive');
    expect(screen.getByRole('status').textContent).toBe('Sync failed: Your Google Drive connection has expired.');
    expect(screen.getByRole('button', { name: 'Connect Google Drive' })).toBeTruthy();
    expect(document.querySelector('.m-sync-account')).toBeNull();
  });

  it('asks for the module first, and a refused run says why', async () => {
    google({ connected: true });
    await show();
    const syncNow = screen.getByRole('button', { name: 'Sync now' });
    expect(syncNow.hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Knowledge Base' }));
    expect(localStorage.getItem('penrik.sync.kbSync')).toBe('true');
    mobileNative.handlers.set('drive_sync', () => Promise.reject('A sync of this folder is already running.'));
    fireEvent.click(syncNow);
    await act(async () => {});
    expect(statusLine()).toBe('Sync failed: A sync of this folder is already running.');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Knowledge Base' }));
    expect(localStorage.getItem('penrik.sync.kbSync')).toBe('false');
  });

  it('disconnects even when the native side fails, and forgets the account only on success', async () => {
    google({ connected: true });
    await show();
    mobileNative.handlers.set('google_disconnect', () => Promise.reject('keyring locked'));
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    await act(async () => {});
    expect(screen.getByRole('status').textContent).toBe('Disconnected');
    expect(screen.getByRole('button', { name: 'Connect Google Drive' })).toBeTruthy();
    expect(localStorage.getItem('penrik.sync.googleAccount')).not.toBeNull();
  });
});
