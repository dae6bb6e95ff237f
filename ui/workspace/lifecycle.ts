// Start-up and the window's close: the restore of the last session, the documents
// and capture links the shell queued meanwhile, the timers that run from then on,
// and the close request, which writes the session before the window goes.
import { autoBackupPending, runAutoBackup } from '../backup/autoBackup';
import { handleCaptureUrl } from '../capture/capture';
import { diagramEditorAvailable } from '../diagram/requests';
import { openInitialDocument, takePendingOpenFiles, type OpenedDocument } from '../documents/documents';
import { flushPendingEditorChanges } from '../editor/changeDelivery';
import { flushKbSave } from '../kb/kbSave';
import { errorText, invoke, listen, type Unlisten } from '../shell/invoke';
import { destroy as destroyWindow, onCloseRequested } from '../shell/window';
import { loadSessionState, type SessionState } from './session';
import type { SessionSync } from './sessionSync';
import type { Store } from './store';
import { restoreSession } from './tabs';

export const DISK_CHECK_DELAY_MS = 800;
export const AUTO_BACKUP_EVERY_MS = 30 * 60 * 1000;
export const CLOSE_BACKUP_WAIT_MS = 6000;
/** The longest the close waits for the session write; a stuck write never keeps the window. */
export const CLOSE_SESSION_WAIT_MS = 3000;
/** After the close was held for the entry's save, how long another request closes anyway. */
export const CLOSE_ANYWAY_MS = 60_000;
/** How long the first render waits for the shell to answer the start's questions. */
export const START_ANSWERS_WAIT_MS = 150;

export interface LifecycleHost {
  store: Store;
  session: SessionSync;
  setStatus(text: string): void;
  openPathInTab(path: string): Promise<void>;
  checkDiskChanges(): Promise<void>;
}

/** Waits for `work` at most `ms`; `onCut` gets the function that ends the wait at once. */
function boundedWait(work: Promise<unknown>, ms: number, onCut: (cut: () => void) => void): Promise<void> {
  return new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, ms);
    onCut(done);
    work.then(done, done);
  });
}

/**
 * For a frame without the workspace's session (the phone layout): on the window's
 * close request the pending writes of `save` run and are awaited (at most as long
 * as the session write) before the window goes. A second request goes straight on.
 */
export function holdCloseFor(save: () => Promise<unknown>): Promise<Unlisten> {
  let closing: Promise<void> | null = null;
  let cut: (() => void) | null = null;
  return onCloseRequested((request) => {
    request.preventDefault();
    if (closing) {
      cut?.();
      return;
    }
    flushPendingEditorChanges();
    closing = (async () => {
      let work: Promise<unknown>;
      try {
        work = save();
      } catch (e) {
        work = Promise.reject(e);
      }
      await boundedWait(work, CLOSE_SESSION_WAIT_MS, (c) => (cut = c));
      try {
        await destroyWindow();
      } catch (e) {
        console.error('Could not close the window:', errorText(e));
        closing = null;
      }
    })();
  });
}

/** The shell's answers the start-up waits for, asked for together. */
interface StartQuestions {
  diagramAvailable: Promise<boolean>;
  session: Promise<SessionState | null>;
  platform: Promise<string>;
  initialFile: Promise<OpenedDocument | null>;
}

export class Lifecycle {
  private started = false;
  private questions: StartQuestions | null = null;
  private diskTimer: ReturnType<typeof setTimeout> | null = null;
  private backupTimer: ReturnType<typeof setInterval> | null = null;
  private closing: Promise<void> | null = null;
  private cutWait: (() => void) | null = null;
  private cutRequested = false;
  // Until when the next close request closes the window though the entry's save has
  // not succeeded: the user was told just now.
  private kbHoldUntil = 0;

  constructor(private readonly host: LifecycleHost) {}

  /**
   * Sends the start-up's questions to the shell; their answers are used by `startUp`.
   * Asked first by `startAnswers`, before the first render, so that the answers come
   * back while the page is still being built. Runs once per page.
   */
  private askStartQuestions(): StartQuestions {
    if (!this.questions) {
      this.questions = {
        diagramAvailable: diagramEditorAvailable(),
        session: loadSessionState(),
        platform: invoke<string>('app_platform').catch(() => 'desktop'),
        initialFile: openInitialDocument(),
      };
      // Its failure is reported by the start-up, in its turn.
      this.questions.initialFile.catch(() => {});
    }
    return this.questions;
  }

  /**
   * Settles once the shell has answered the session and platform questions (or after
   * `START_ANSWERS_WAIT_MS`, whichever comes first). The first render waits for it:
   * the answers then reach the page before that render, and the start-up finishes as
   * the render is put in place, instead of waiting behind the page's first layout.
   */
  startAnswers(): Promise<void> {
    const { session, platform } = this.askStartQuestions();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, START_ANSWERS_WAIT_MS)));
    const answered = Promise.allSettled([session, platform]).then(() => {});
    return Promise.race([answered, late]).then(() => clearTimeout(timer));
  }

  /** The start-up sequence; runs once per page. */
  async startUp(): Promise<void> {
    if (this.started) return;
    this.started = true;
    const { store } = this.host;
    const questions = this.askStartQuestions();
    void questions.diagramAvailable.then(
      (ok) => store.update(() => ({ diagramAvailable: ok })),
      () => {},
    );
    // The file the program was started with is opened once the frame is ready, so that
    // its message (such as a refused file) comes after the editor's own first status.
    const { session, platform } = questions;
    const record = await session;
    if (record) store.update((s) => restoreSession(s, record));
    const name = await platform;
    if (name === 'ios' || name === 'android') {
      console.info('Phone workspace folders are not part of this build');
    }
    store.update(() => ({ ready: true }));

    try {
      const doc = await questions.initialFile;
      if (doc?.path) await this.host.openPathInTab(doc.path);
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not open initial file');
    }
    // The start calls are answered: the page now takes the requests that waited.
    performance.mark('penrik:ready');
    for (const path of await takePendingOpenFiles()) await this.host.openPathInTab(path);
    let captures: string[] = [];
    try {
      const list = await invoke<unknown>('take_pending_capture');
      if (Array.isArray(list)) captures = list.filter((u): u is string => typeof u === 'string');
    } catch {
      /* ignored */
    }
    for (const url of captures) {
      if (!handleCaptureUrl(url)) break;
    }

    this.diskTimer = setTimeout(() => void this.host.checkDiskChanges(), DISK_CHECK_DELAY_MS);
    void runAutoBackup(false);
    this.backupTimer = setInterval(() => void runAutoBackup(false), AUTO_BACKUP_EVERY_MS);
  }

  /** Registers the shell events; answers the function that removes them. */
  listenToShell(): () => void {
    const pending: Array<Promise<Unlisten>> = [
      listen<string>('open-file-request', (path) => {
        if (typeof path === 'string') void this.host.openPathInTab(path);
      }),
      listen<string>('capture-url', (url) => {
        if (typeof url === 'string') handleCaptureUrl(url);
      }),
      // The page always keeps the window and ends it itself once the session is written.
      onCloseRequested((request) => {
        request.preventDefault();
        void this.onCloseRequested();
      }),
    ];
    return () => {
      for (const p of pending) void p.then((off) => off(), () => {});
    };
  }

  /**
   * The main window's close request. The session is written and the Knowledge Base
   * entry's waiting save run (both awaited for up to 3 s) before the window goes, so
   * nothing typed in the last 1.5 s is lost. A running automatic backup gets up to
   * 6 s to finish. A second request while the first waits goes straight on. When the
   * entry's save fails, or is still running after the wait, the window stays, once,
   * with the reason in the status bar: a request within the next minute closes it; a
   * later one asks again while the save still fails.
   */
  onCloseRequested(): Promise<void> {
    if (this.closing) {
      this.cutRequested = true;
      this.cutWait?.();
      return this.closing;
    }
    // Text typed just now may still wait in an editor for its next frame.
    flushPendingEditorChanges();
    const wait = async (work: Promise<unknown>, ms: number) => {
      if (this.cutRequested) return;
      await boundedWait(work, ms, (cut) => (this.cutWait = cut));
      this.cutWait = null;
    };
    // The entry save's error text, null once saved, undefined while it runs.
    let kbOutcome: string | null | undefined;
    const kbSaved = flushKbSave().then(
      (error) => void (kbOutcome = error),
      (e) => void (kbOutcome = errorText(e) || 'KB auto-save failed'),
    );
    this.closing = (async () => {
      const backup = autoBackupPending();
      if (backup) {
        this.host.store.update(() => ({ closingForBackup: true }));
        this.host.setStatus('Finishing backup before closing…');
        await wait(backup, CLOSE_BACKUP_WAIT_MS);
      }
      await wait(Promise.all([this.host.session.saveNow(), kbSaved]), CLOSE_SESSION_WAIT_MS);
      const kbHold =
        kbOutcome === undefined
          ? 'The Knowledge Base entry is still being saved'
          : kbOutcome !== null && `Could not save the Knowledge Base entry (${kbOutcome})`;
      if (kbHold && !this.cutRequested && Date.now() > this.kbHoldUntil) {
        this.kbHoldUntil = Date.now() + CLOSE_ANYWAY_MS;
        if (backup) this.host.store.update(() => ({ closingForBackup: false }));
        this.host.setStatus(`${kbHold}. Close the window again to close it anyway`);
        this.closing = null;
        return;
      }
      try {
        await destroyWindow();
      } catch (e) {
        console.error('Could not close the window:', errorText(e));
        this.closing = null;
        this.cutRequested = false;
      }
    })();
    return this.closing;
  }

  dispose(): void {
    if (this.backupTimer) clearInterval(this.backupTimer);
    if (this.diskTimer) clearTimeout(this.diskTimer);
    this.backupTimer = null;
    this.diskTimer = null;
  }
}
