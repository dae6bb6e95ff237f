// The Google connection as the page sees it: whether sign-in exists in this build,
// whether a connection is stored, and whose it is. Tokens never reach the page.
import { invoke } from '../shell/invoke';
import { readRawPref, writeRawPref } from '../workspace/prefs';

export interface GoogleAccount {
  email: string;
  name: string;
}

export const GOOGLE_ACCOUNT_KEY = 'penrik.sync.googleAccount';

export async function googleConfigured(): Promise<boolean> {
  try {
    return (await invoke<boolean>('google_configured')) === true;
  } catch {
    return false;
  }
}

export async function googleStatus(): Promise<boolean> {
  try {
    return (await invoke<boolean>('google_status')) === true;
  } catch {
    return false;
  }
}

/** Resolves once the user has connected; rejects with the sign-in's text. */
export async function googleConnect(): Promise<void> {
  await invoke('google_connect');
}

export async function googleCancelConnect(): Promise<void> {
  await invoke('google_cancel_connect');
}

export async function googleIosConnect(): Promise<void> {
  await invoke('google_ios_connect');
}

/** The last account seen, or null. */
export function readCachedGoogleAccount(): GoogleAccount | null {
  const raw = readRawPref(GOOGLE_ACCOUNT_KEY);
  if (!raw) return null;
  try {
    const v = JSON.parse(raw) as unknown;
    if (!v || typeof v !== 'object' || typeof (v as GoogleAccount).email !== 'string') return null;
    const name = (v as GoogleAccount).name;
    return { email: (v as GoogleAccount).email, name: typeof name === 'string' ? name : '' };
  } catch {
    return null;
  }
}

export function clearGoogleAccount(): void {
  try {
    window.localStorage.removeItem(GOOGLE_ACCOUNT_KEY);
  } catch {
    // nothing to undo
  }
}

/** Ends the connection here; the cached account goes only once that succeeded. */
export async function googleDisconnect(): Promise<void> {
  await invoke('google_disconnect');
  clearGoogleAccount();
}

/** The connected account when it has an e-mail (and then it is cached), else null. */
export async function fetchGoogleAccount(): Promise<GoogleAccount | null> {
  let answer: unknown;
  try {
    answer = await invoke<GoogleAccount>('google_account');
  } catch {
    return null;
  }
  if (!answer || typeof answer !== 'object') return null;
  const { email, name } = answer as Partial<GoogleAccount>;
  if (typeof email !== 'string' || email === '') return null;
  const account = { email, name: typeof name === 'string' ? name : '' };
  writeRawPref(GOOGLE_ACCOUNT_KEY, JSON.stringify(answer));
  return account;
}
