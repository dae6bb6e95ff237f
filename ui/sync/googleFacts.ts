// What the settings know of the Google connection while the dialog is open: asked
// again each time a sync section is shown, kept across the two sections so that a
// connect under way and its message survive switching between them.
import { useEffect, useSyncExternalStore } from 'react';
import { errorText } from '../shell/invoke';
import {
  fetchGoogleAccount,
  googleCancelConnect,
  googleConfigured,
  googleConnect,
  googleDisconnect,
  googleStatus,
  readCachedGoogleAccount,
  type GoogleAccount,
} from './google';

export interface GoogleFacts {
  configured: boolean;
  connected: boolean;
  connecting: boolean;
  account: GoogleAccount | null;
  message: string;
}

const INITIAL: GoogleFacts = { configured: false, connected: false, connecting: false, account: null, message: '' };

let facts: GoogleFacts = INITIAL;
const listeners = new Set<() => void>();
/** Raised when a section is left or shown again: older answers are dropped. */
let generation = 0;
let shownSections = 0;

function set(patch: Partial<GoogleFacts>): void {
  facts = { ...facts, ...patch };
  if (!facts.connected) facts.account = null;
  for (const fn of [...listeners]) fn();
}

function subscribe(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

const get = (): GoogleFacts => facts;

/** Forgets everything; the next section asks afresh. For tests and a new dialog. */
export function resetGoogleFacts(): void {
  generation++;
  facts = INITIAL;
}

function askAccount(gen: number): void {
  void fetchGoogleAccount().then((account) => {
    if (gen === generation && account && facts.connected) set({ account });
  });
}

function askStatus(gen: number): void {
  void googleStatus().then((connected) => {
    if (gen !== generation) return;
    const became = connected && !facts.connected;
    set({ connected, account: connected ? (facts.account ?? readCachedGoogleAccount()) : null });
    if (became || connected) askAccount(gen);
  });
}

/** The facts, asked when a sync section is shown and again when a run fails. */
export function useGoogleFacts(errorKey: string | null): GoogleFacts {
  useEffect(() => {
    shownSections++;
    const gen = ++generation;
    void googleConfigured().then((configured) => {
      if (gen === generation) set({ configured });
    });
    askStatus(gen);
    return () => {
      shownSections--;
      generation++;
    };
  }, []);
  // A run that failed for an expired connection has removed it.
  useEffect(() => {
    if (errorKey !== null) askStatus(generation);
  }, [errorKey]);
  return useSyncExternalStore(subscribe, get);
}

export async function connectGoogle(): Promise<void> {
  set({ connecting: true, message: 'Your browser is opening. Allow access there, then come back here.' });
  try {
    await googleConnect();
    const connected = await googleStatus();
    set({ connected, connecting: false, message: 'Connected to Google Drive ✓' });
    if (connected && shownSections > 0) askAccount(generation);
  } catch (e) {
    set({ connecting: false, message: errorText(e) || String(e) });
  }
}

export async function cancelGoogleConnect(): Promise<void> {
  try {
    await googleCancelConnect();
  } catch {
    // the waiting connect still ends by itself
  }
}

export async function disconnectGoogle(): Promise<void> {
  try {
    await googleDisconnect();
    set({ connected: false, message: 'Disconnected.' });
  } catch (e) {
    set({ message: errorText(e) || String(e) });
  }
}
