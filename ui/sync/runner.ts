// The page's sync runner: it holds the sync settings, decides when runs start and
// with what, follows them through the sync events and keeps the mass-delete
// question. The native side never starts a run by itself; every run starts here.
import { errorText, invoke } from '../shell/invoke';
import {
  driveSync,
  listenSyncEvents,
  setSyncHold,
  syncFolders,
  type SyncEvent,
  type SyncRunOptions,
} from './commands';
import { loadSyncSettings, saveSyncSettings, type SyncSettings } from './settings';
import { syncTargets, type SyncTarget } from './targets';
import { syncReportSummary, type DeleteGuard } from './texts';

export const SYNC_TICK_MS = 15_000;
export const KB_CHANGE_SYNC_MS = 1_200;
export const SYNC_WAIT_MS = 300_000;
export const NOT_SET_UP = 'Sync is not set up (choose a hub + enable a module in Settings ▸ Sync)';

export interface SyncStatus {
  running: string[];
  message: string;
  isError: boolean;
}

export interface SyncGuardQuestion {
  module: string;
  guard: DeleteGuard;
}

export interface SyncRunnerState {
  settings: SyncSettings;
  status: SyncStatus;
  question: SyncGuardQuestion | null;
}

/** What the runner needs of the rest of the page. */
export interface SyncRunnerHost {
  /** The Knowledge Base folder, or "". */
  kbRoot(): string;
  /** Starts the waiting Knowledge Base save now (not awaited). */
  flushKbSave(): void;
  /** The relative paths of Knowledge Base notes with unsaved text (at most the open one). */
  kbHoldList(): string[];
  /** The status bar. */
  setStatus(text: string): void;
  /** Reads the folder tree and the Knowledge Base list again after a run. */
  afterRun(): void;
}

export type SyncGuardAnswer = SyncRunOptions | null;

export class SyncRunner {
  private state: SyncRunnerState;
  private readonly listeners = new Set<() => void>();
  private readonly inFlight = new Set<string>();
  private readonly guarded = new Set<string>();
  private readonly lastStart = new Map<string, number>();
  private tick: ReturnType<typeof setInterval> | null = null;
  private kbTimer: ReturnType<typeof setTimeout> | null = null;
  private restored = false;
  private unlisten: (() => void) | null = null;
  private generation = 0;

  constructor(
    private readonly host: SyncRunnerHost,
    private readonly now: () => number = Date.now,
  ) {
    this.state = { settings: loadSyncSettings(), status: { running: [], message: '', isError: false }, question: null };
  }

  // --- the store ------------------------------------------------------------------------

  get = (): SyncRunnerState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<SyncRunnerState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }

  private setStatus(patch: Partial<SyncStatus>): void {
    this.set({ status: { ...this.state.status, ...patch } });
  }

  /** Replaces the settings record and stores it. */
  setSettings = (settings: SyncSettings): void => {
    const before = this.state.settings;
    saveSyncSettings(settings);
    this.set({ settings });
    if (before.autoSync !== settings.autoSync) this.followTick();
  };

  targets(): SyncTarget[] {
    return syncTargets(this.state.settings, this.host.kbRoot());
  }

  kbTarget(): SyncTarget | null {
    return this.targets().find((t) => t.module === 'kb') ?? null;
  }

  // --- life -----------------------------------------------------------------------------

  /** Subscribes to the events, clears an old hold, names the device and arms the first run. */
  start(): void {
    const generation = ++this.generation;
    saveSyncSettings(this.state.settings);
    // A stop (or a newer start) before the subscription is made ends it at once.
    void listenSyncEvents(this.onEvent).then((off) => {
      if (generation !== this.generation) off();
      else this.unlisten = off;
    });
    void setSyncHold('kb', this.host.kbHoldList());
    if (!this.state.settings.device) {
      void invoke<string>('device_default_name').then(
        (name) => {
          if (typeof name === 'string' && name && !this.state.settings.device) {
            this.setSettings({ ...this.state.settings, device: name });
          }
        },
        () => {},
      );
    }
    this.scheduleKbRun();
  }

  stop(): void {
    this.generation++;
    this.unlisten?.();
    this.unlisten = null;
    if (this.tick) clearInterval(this.tick);
    if (this.kbTimer) clearTimeout(this.kbTimer);
    this.tick = null;
    this.kbTimer = null;
    this.restored = false;
  }

  /** The saved workspace is back: the first paced run, and the timer from now on. */
  workspaceRestored = (): void => {
    if (this.restored) return;
    this.restored = true;
    if (this.state.settings.autoSync) this.syncAll(true);
    this.followTick();
  };

  /** The window got the focus. */
  windowFocused = (): void => {
    if (this.state.settings.autoSync) this.syncAll(true);
  };

  private followTick(): void {
    const on = this.restored && this.state.settings.autoSync;
    if (on && !this.tick) {
      this.tick = setInterval(() => {
        if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
        if (this.state.settings.autoSync) this.syncAll(true);
      }, SYNC_TICK_MS);
    } else if (!on && this.tick) {
      clearInterval(this.tick);
      this.tick = null;
    }
  }

  /** The entry open in the Knowledge Base editor has another path (or none). */
  kbPathChanged = (): void => {
    if (this.kbTimer) clearTimeout(this.kbTimer);
    this.kbTimer = null;
    this.scheduleKbRun();
  };

  private scheduleKbRun(): void {
    if (!this.state.settings.autoSync) return;
    if (this.kbTimer) clearTimeout(this.kbTimer);
    this.kbTimer = setTimeout(() => {
      this.kbTimer = null;
      const target = this.kbTarget();
      if (target && !this.guarded.has('kb')) void this.startSyncRun(target).catch(() => {});
    }, KB_CHANGE_SYNC_MS);
  }

  // --- runs -----------------------------------------------------------------------------

  /** Starts one run; nothing when the module already has one in flight. */
  startSyncRun = (target: SyncTarget, options: SyncRunOptions = {}): Promise<void> => {
    if (this.inFlight.has(target.module)) return Promise.resolve();
    this.inFlight.add(target.module);
    this.host.flushKbSave();
    // Fixed now, before the flushed save lands: the entry still counts as unsaved.
    const hold = target.module === 'kb' ? this.host.kbHoldList() : [];
    const { device, parallel } = this.state.settings;
    const start = target.provider === 'drive' ? driveSync : syncFolders;
    const call = start(target.module, target.localRoot, target.remote, device, hold, parallel, options);
    return call.catch((e: unknown) => {
      this.inFlight.delete(target.module);
      this.setStatus({
        running: this.state.status.running.filter((m) => m !== target.module),
        message: errorText(e) || String(e),
        isError: true,
      });
      throw e;
    });
  };

  /** Starts every target; an automatic call skips guarded modules and keeps the pace. */
  syncAll = (automatic: boolean): void => {
    const targets = this.targets();
    if (targets.length === 0) {
      if (!automatic) this.host.setStatus(NOT_SET_UP);
      return;
    }
    const paceMs = this.state.settings.autoSyncSecs * 1000;
    for (const target of targets) {
      if (automatic) {
        if (this.guarded.has(target.module)) continue;
        if (this.now() - (this.lastStart.get(target.module) ?? 0) < paceMs) continue;
      }
      this.lastStart.set(target.module, this.now());
      void this.startSyncRun(target).catch(() => {});
    }
  };

  /** Runs the Knowledge Base sync; true when it ended with "done" (or none is set up). */
  syncKbAndWait = (): Promise<boolean> => {
    const target = this.kbTarget();
    if (!target) return Promise.resolve(true);
    return new Promise<boolean>((resolve) => {
      let settled = false;
      let off: (() => void) | null = null;
      const finish = (ok: boolean) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        off?.();
        resolve(ok);
      };
      const timer = setTimeout(() => finish(false), SYNC_WAIT_MS);
      void listenSyncEvents((e) => {
        if (e.module !== 'kb') return;
        if (e.kind === 'done') finish(true);
        else if (e.kind === 'error') finish(false);
      }).then((unlisten) => {
        if (settled) unlisten();
        else off = unlisten;
        // A run already in flight is the one waited for.
        if (!this.inFlight.has('kb')) this.startSyncRun(target).catch(() => finish(false));
      });
    });
  };

  /** Acts on the answer to the mass-delete question. */
  answerSyncGuard = (answer: SyncGuardAnswer): void => {
    const question = this.state.question;
    this.set({ question: null });
    if (!answer || !question) return;
    this.guarded.delete(question.module);
    const target = this.targets().find((t) => t.module === question.module);
    if (target) void this.startSyncRun(target, answer).catch(() => {});
  };

  private onEvent = (e: SyncEvent): void => {
    const running = this.state.status.running;
    if (e.kind === 'started') {
      this.setStatus({
        running: running.includes(e.module) ? running : [...running, e.module],
        message: 'Syncing…',
        isError: false,
      });
      return;
    }
    this.inFlight.delete(e.module);
    const without = running.filter((m) => m !== e.module);
    if (e.kind === 'done') {
      this.setSettings({ ...this.state.settings, kbLastSyncMs: this.now() });
      this.host.afterRun();
      this.setStatus({ running: without, message: syncReportSummary(e.report), isError: false });
      return;
    }
    this.setStatus({ running: without, message: e.message, isError: true });
    if (e.guard) {
      this.guarded.add(e.module);
      this.set({ question: { module: e.module, guard: e.guard } });
    } else {
      this.host.setStatus(`Sync failed: ${e.message}`);
    }
  };

  /** For tests: the modules with a run this page started and has not seen end. */
  inFlightModules(): string[] {
    return [...this.inFlight];
  }
}
