// The phone's Knowledge Base sync: one module, "kb", between the app's Knowledge
// Base folder and "penrik/kb" on Drive. Runs start by themselves (at start, when the
// page comes back or gains the focus, every 15 s while shown, and 1.2 s after a
// document closes) no more often than the chosen pace, and on demand from the list.
// The entry being edited, and one created from the editor, are held back from runs.
import { useEffect, useRef } from 'react';
import { driveSync, listenSyncEvents, setSyncHold, type SyncEvent, type SyncRunOptions } from '../sync/commands';
import { googleStatus } from '../sync/google';
import { KB_SYNC_FOLDER, loadSyncSettings } from '../sync/settings';
import { syncRelativePath } from '../sync/targets';
import { invoke } from '../shell/invoke';
import { readRawPref, writeRawPref } from '../workspace/prefs';
import type { MobileDocument, MobileShellOps, MobileSyncOps, MobileSyncRunOptions } from './appState';
import { readDocumentText } from './fileLayer';

export const SYNC_MODULE = 'kb';
export const KB_SYNC_KEY = `drive:${KB_SYNC_FOLDER}`;
export const WAKE_MS = 15_000;
export const DEVICE_FALLBACK = 'Mobile';
export const KB_SYNC_PREF = 'penrik.sync.kbSync';
export const LAST_SYNC_PREF = 'penrik.sync.kbLastSyncMs';

export function kbSyncOn(): boolean {
  return readRawPref(KB_SYNC_PREF) === 'true';
}

/** The stored time of the last finished run, when it is a finite number above 0. */
export function storedLastSyncMs(): number | null {
  const n = Number(readRawPref(LAST_SYNC_PREF));
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function syncWorkers(): number {
  const n = Number(readRawPref('penrik.sync.parallel'));
  return Number.isInteger(n) && n >= 1 && n <= 6 ? n : 3;
}

/**
 * The entry paths (relative to the Knowledge Base folder) a run must leave alone:
 * the entry open in the editor, then the one created from the editor screen.
 */
export function holdList(kbRoot: string, doc: MobileDocument | null, newEntryPath: string | null): string[] {
  const out: string[] = [];
  const add = (path: string | null | undefined) => {
    const rel = syncRelativePath(kbRoot, path);
    if (rel !== null && !out.includes(rel)) out.push(rel);
  };
  if (doc && doc.kind === 'kb' && doc.path && !doc.read) add(doc.path);
  add(newEntryPath);
  return out;
}

/** What a run needs from outside; tests give their own. */
export interface SyncIo {
  signedIn(): Promise<boolean>;
  deviceName(): Promise<string>;
  start(kbRoot: string, device: string, hold: string[], parallel: number, options: SyncRunOptions): Promise<void>;
  now(): number;
}

async function nativeDeviceName(): Promise<string> {
  try {
    const name = await invoke<string>('device_default_name');
    return typeof name === 'string' && name.trim() !== '' ? name : DEVICE_FALLBACK;
  } catch {
    return DEVICE_FALLBACK;
  }
}

export const nativeSyncIo: SyncIo = {
  signedIn: googleStatus,
  deviceName: nativeDeviceName,
  start: (kbRoot, device, hold, parallel, options) => driveSync(SYNC_MODULE, kbRoot, KB_SYNC_FOLDER, device, hold, parallel, options),
  now: () => Date.now(),
};

function failure(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : String(e);
}

export class MobileKbSync implements MobileSyncOps {
  private lastStart = 0;
  private live = true;

  constructor(
    private readonly shell: () => MobileShellOps,
    private readonly io: SyncIo = nativeSyncIo,
  ) {}

  private get r() {
    return this.shell().refs.current;
  }

  private hold(kbRoot: string): string[] {
    return holdList(kbRoot, this.r.document, this.r.newEntryPath);
  }

  /** An automatic run; forced ignores the pace. A guard answer carries its option. */
  runSync = async (options: MobileSyncRunOptions = {}): Promise<void> => {
    const answersGuard = options.allowMassDelete === true || options.restore === true;
    if (answersGuard) {
      this.r.guardPending = false;
      this.shell().update({ guard: null });
    }
    const roots = this.shell().state.roots;
    if (!this.live || !roots || this.r.syncInFlight) return;
    if (this.r.guardPending && !answersGuard) return;
    const now = this.io.now();
    if (!options.forced && now - this.lastStart < loadSyncSettings().autoSyncSecs * 1000) return;
    if (!kbSyncOn()) return;
    this.lastStart = now;
    this.r.syncInFlight = true;
    let answered = false;
    try {
      if (!(await this.io.signedIn()) || !this.live) return;
      const device = await this.io.deviceName();
      const flags: SyncRunOptions = { allowMassDelete: options.allowMassDelete === true, restore: options.restore === true };
      await this.io.start(roots.kbRoot, device, this.hold(roots.kbRoot), syncWorkers(), flags);
      answered = true;
    } catch {
      // an automatic run tries again at its next chance
    } finally {
      if (!answered) this.r.syncInFlight = false;
    }
  };

  /** "Sync" in the Knowledge Base list: no pace, no guard pause. */
  manualSync = async (): Promise<void> => {
    const shell = this.shell();
    if (!kbSyncOn()) {
      shell.showStatus('Turn on Knowledge Base sync in Settings first.');
      return;
    }
    if (this.r.syncInFlight) {
      shell.showStatus('Sync is already running…');
      return;
    }
    this.r.syncInFlight = true;
    let answered = false;
    try {
      if (!(await this.io.signedIn())) {
        shell.showStatus('Connect Google Drive in Settings first.');
        return;
      }
      const roots = this.shell().state.roots;
      if (!roots) return;
      const device = await this.io.deviceName();
      await this.io.start(roots.kbRoot, device, this.hold(roots.kbRoot), syncWorkers(), {});
      answered = true;
    } catch (e) {
      this.shell().showStatus(`Sync failed: ${failure(e)}`);
    } finally {
      if (!answered) this.r.syncInFlight = false;
    }
  };

  /** The mass-delete question's answer; null ("Not now") keeps automatic runs paused. */
  answerGuard = (answer: SyncRunOptions | null): void => {
    this.shell().update({ guard: null });
    if (answer) void this.runSync({ forced: true, ...answer });
  };

  /** A sync event of any module: the flags follow it; a finished run refreshes what shows. */
  onEvent = async (event: SyncEvent): Promise<void> => {
    const started = event.kind === 'started';
    this.r.syncInFlight = started;
    this.shell().update({ syncing: started });
    if (event.kind === 'error') {
      if (event.guard) {
        this.r.guardPending = true;
        this.shell().update({ guard: event.guard });
      }
      return;
    }
    if (event.kind !== 'done') return;
    const now = this.io.now();
    writeRawPref(LAST_SYNC_PREF, String(now));
    const shell = this.shell();
    shell.update({ lastSyncMs: now });
    shell.bumpKb();
    void shell.reloadListing();
    const d = this.r.document;
    if (!d || d.kind !== 'kb' || !d.path || !d.read) return;
    const path = d.path;
    try {
      const text = await readDocumentText(path);
      this.r.lastKnown = { path, text };
      const still = this.r.document;
      if (still && still.kind === 'kb' && still.path === path && still.read && still.content !== text) {
        const next = { ...still, content: text };
        this.r.document = next;
        this.shell().update({ document: next });
      }
    } catch {
      // the next run reads it again
    }
  };

  start(): void {
    this.live = true;
  }

  stop(): void {
    this.live = false;
  }
}

/** The phone's sync for the life of the phone layout: runs, triggers, events and holds. */
export function useMobileKbSync(shell: MobileShellOps): MobileSyncOps & MobileKbSync {
  const shellRef = useRef(shell);
  shellRef.current = shell;
  const sync = useRef<MobileKbSync | null>(null);
  if (!sync.current) sync.current = new MobileKbSync(() => shellRef.current);
  const s = sync.current;

  useEffect(() => {
    s.start();
    return () => s.stop();
  }, [s]);

  useEffect(() => {
    let off: (() => void) | null = null;
    let live = true;
    void listenSyncEvents((e) => void s.onEvent(e)).then((unlisten) => {
      if (live) off = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      off?.();
    };
  }, [s]);

  const roots = shell.state.roots;
  const kbRoot = roots?.kbRoot ?? '';
  useEffect(() => {
    if (!kbRoot) return;
    const shown = () => document.visibilityState !== 'hidden';
    const wake = () => {
      if (shown()) void s.runSync();
    };
    void s.runSync();
    const timer = setInterval(wake, WAKE_MS);
    document.addEventListener('visibilitychange', wake);
    window.addEventListener('focus', wake);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', wake);
      window.removeEventListener('focus', wake);
    };
  }, [s, kbRoot]);

  // The hold follows the open document: its kind, path and read flag.
  const doc = shell.state.document;
  const holdKey = kbRoot ? JSON.stringify(holdList(kbRoot, doc, shell.refs.current.newEntryPath)) : '';
  useEffect(() => {
    if (!kbRoot) return;
    void setSyncHold(SYNC_MODULE, JSON.parse(holdKey) as string[]);
  }, [kbRoot, holdKey]);

  return s;
}
