// The page's one sync runner, started by the frame with its workspace. Other parts
// reach it through the functions below; the settings sections read its state.
import { useSyncExternalStore } from 'react';
import { open as openDialog } from '../shell/dialog';
import { errorText } from '../shell/invoke';
import { kbSession } from '../kb/kbSession';
import type { Workspace } from '../workspace/workspace';
import type { SyncRunOptions } from './commands';
import { SyncRunner, type SyncGuardAnswer, type SyncRunnerState } from './runner';
import type { SyncTarget } from './targets';

let runner: SyncRunner | null = null;
let workspace: Workspace | null = null;

function makeRunner(): SyncRunner {
  return new SyncRunner({
    kbRoot: () => kbSession().root,
    flushKbSave: () => void kbSession().flushKbSave(),
    kbHoldList: () => kbSession().syncHoldList(),
    setStatus: (text) => workspace?.setStatus(text),
    afterRun: () => {
      void workspace?.sidebar.reloadTree();
      kbSession().bump();
    },
  });
}

/** The frame's workspace while the runner is started. */
export function syncWorkspace(): Workspace | null {
  return workspace;
}

/** The page's runner, made on first use. */
export function syncRunner(): SyncRunner {
  if (!runner) runner = makeRunner();
  return runner;
}

/**
 * Starts the runner for the frame's workspace: its events, the first run once the
 * saved workspace is back, the focus and the Knowledge Base editor's path.
 */
export function startSyncRunner(ws: Workspace): () => void {
  workspace = ws;
  const r = syncRunner();
  r.start();
  const offReady = ws.subscribe(() => {
    if (ws.get().ready) r.workspaceRestored();
  });
  if (ws.get().ready) r.workspaceRestored();
  const onFocus = () => r.windowFocused();
  window.addEventListener('focus', onFocus);
  const kb = kbSession();
  let path = kb.get().open?.path ?? null;
  const offKb = kb.subscribe(() => {
    const now = kb.get().open?.path ?? null;
    if (now !== path) {
      path = now;
      r.kbPathChanged();
    }
  });
  return () => {
    offReady();
    offKb();
    window.removeEventListener('focus', onFocus);
    r.stop();
    if (workspace === ws) workspace = null;
  };
}

export function useSyncRunnerState(): SyncRunnerState {
  const r = syncRunner();
  return useSyncExternalStore(r.subscribe, r.get);
}

export const startSyncRun = (target: SyncTarget, options?: SyncRunOptions): Promise<void> =>
  syncRunner().startSyncRun(target, options);
export const syncAll = (automatic: boolean): void => syncRunner().syncAll(automatic);
export const syncKbAndWait = (): Promise<boolean> => syncRunner().syncKbAndWait();
export const answerSyncGuard = (answer: SyncGuardAnswer): void => syncRunner().answerSyncGuard(answer);

/** The folder picker for a hub folder: its path, or null (a failure goes to the status bar). */
export async function chooseSyncFolder(): Promise<string | null> {
  try {
    const folder = await openDialog({ directory: true, multiple: false });
    return typeof folder === 'string' && folder ? folder : null;
  } catch (e) {
    workspace?.setStatus(errorText(e) || 'Could not choose folder');
    return null;
  }
}
