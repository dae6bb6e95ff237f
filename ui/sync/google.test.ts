import { beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({ answers: new Map<string, () => Promise<unknown>>(), calls: [] as string[] }));
vi.mock('../shell/invoke', () => ({
  inShell: () => true,
  listen: async () => () => {},
  invoke: (cmd: string) => {
    shell.calls.push(cmd);
    return shell.answers.get(cmd)?.() ?? Promise.resolve(null);
  },
}));

import {
  clearGoogleAccount,
  fetchGoogleAccount,
  GOOGLE_ACCOUNT_KEY,
  googleConfigured,
  googleConnect,
  googleDisconnect,
  googleStatus,
  readCachedGoogleAccount,
} from './google';

beforeEach(() => {
  localStorage.clear();
  shell.answers.clear();
  shell.calls = [];
});

describe('the Google wrappers', () => {
  it('questions read a failure or a strange answer as false; actions pass the rejection on', async () => {
    shell.answers.set('google_configured', () => Promise.reject('google_configured is not available yet'));
    shell.answers.set('google_status', () => Promise.resolve('yes'));
    expect(await googleConfigured()).toBe(false);
    expect(await googleStatus()).toBe(false);
    shell.answers.set('google_status', () => Promise.resolve(true));
    expect(await googleStatus()).toBe(true);
    shell.answers.set('google_connect', () => Promise.reject('Sign-in cancelled.'));
    await expect(googleConnect()).rejects.toBe('Sign-in cancelled.');
  });

  it.each([
    ['', null],
    ['not json', null],
    ['{"name":"x"}', null],
    ['[1]', null],
    ['{"email":"a@b.c","name":"A"}', { email: 'a@b.c', name: 'A' }],
    ['{"email":"a@b.c"}', { email: 'a@b.c', name: '' }],
  ])('the cached account %j reads as %j', (stored, account) => {
    localStorage.setItem(GOOGLE_ACCOUNT_KEY, stored);
    expect(readCachedGoogleAccount()).toEqual(account);
  });

  it('caches an account only when it has an e-mail, and a failure leaves the cache', async () => {
    localStorage.setItem(GOOGLE_ACCOUNT_KEY, '{"email":"old@b.c","name":"Old"}');
    shell.answers.set('google_account', () => Promise.resolve({ email: '', name: 'N' }));
    expect(await fetchGoogleAccount()).toBeNull();
    shell.answers.set('google_account', () => Promise.reject('Your Google Drive connection has expired.'));
    expect(await fetchGoogleAccount()).toBeNull();
    expect(readCachedGoogleAccount()).toEqual({ email: 'old@b.c', name: 'Old' });
    shell.answers.set('google_account', () => Promise.resolve({ email: 'new@b.c', name: 'New' }));
    expect(await fetchGoogleAccount()).toEqual({ email: 'new@b.c', name: 'New' });
    expect(localStorage.getItem(GOOGLE_ACCOUNT_KEY)).toBe('{"email":"new@b.c","name":"New"}');
  });

  it('a failed disconnect keeps the cache; a good one clears it', async () => {
    localStorage.setItem(GOOGLE_ACCOUNT_KEY, '{"email":"a@b.c","name":"A"}');
    shell.answers.set('google_disconnect', () => Promise.reject('Permission denied'));
    await expect(googleDisconnect()).rejects.toBe('Permission denied');
    expect(readCachedGoogleAccount()).not.toBeNull();
    shell.answers.delete('google_disconnect');
    await googleDisconnect();
    expect(localStorage.getItem(GOOGLE_ACCOUNT_KEY)).toBeNull();
    clearGoogleAccount();
  });
});
