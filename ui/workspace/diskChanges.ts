// Files changed on disk by other programs. A pass asks each open file's status and
// reads the text only when the status moved, so a touched but unchanged file never
// raises a question; a file that cannot be reached within 3 s marks its tab
// unreachable instead, and passes repeat every 20 s while any tab is.
import { checkFile, readFileTextNormalized, toLf, type DiskStat, type FileCheckResult } from '../documents/documents';
import { isExtPath } from '../documents/external';
import { isDiagramPath, isEmailPath } from '../documents/kinds';
import type { Tab } from './session';
import type { DiskChangePrompt, WorkspaceState } from './state';
import type { Store } from './store';

export const UNREACHABLE_RECHECK_MS = 20_000;

export interface PassDeps {
  checkFile(path: string): Promise<FileCheckResult>;
  /** The file's text with LF endings; null when it cannot be read. */
  readText(path: string): Promise<string | null>;
  warn(...args: unknown[]): void;
}

export interface PassResult {
  /** Tabs that take a new status without a question. */
  statuses: Map<string, DiskStat>;
  prompts: DiskChangePrompt[];
  reachable: Set<string>;
  unreachable: Set<string>;
}

const defaultDeps: PassDeps = {
  checkFile: (path) => checkFile(path),
  readText: readFileTextNormalized,
  warn: (...args) => console.warn(...args),
};

function known(t: Tab): boolean {
  return t.diskMtime !== undefined && t.diskMtime !== null;
}

function firstDifference(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  return i;
}

function warnChange(deps: PassDeps, t: Tab, stat: DiskStat, text: string | null): void {
  const mine = toLf(t.savedContent);
  const at = text === null ? -1 : firstDifference(mine, text);
  const around = (s: string) => JSON.stringify(s.slice(Math.max(0, at - 25), at + 25));
  deps.warn(
    '[PENRIK external-change]',
    t.path,
    { oldMtime: t.diskMtime ?? null, newMtime: stat.mtime, oldSize: t.diskSize ?? null, newSize: stat.size },
    { readFailed: text === null },
    text === null ? 'read failed' : `saved ${mine.length} chars, disk ${text.length} chars, first difference at ${at}`,
    { index: at, savedLength: mine.length, diskLength: text?.length ?? null },
    text === null ? null : { saved: around(mine), disk: around(text) },
  );
}

/** Whether the disk's status differs from the one the tab last saw. */
export function statusMoved(t: Tab, stat: DiskStat): boolean {
  return stat.mtime !== t.diskMtime || stat.size !== t.diskSize;
}

/**
 * Whether the file changed under the tab: its status moved and its text is not the
 * tab's saved text (a text that cannot be read counts as changed).
 */
export async function changedOnDisk(t: Tab, stat: DiskStat, deps: PassDeps = defaultDeps): Promise<boolean> {
  if (!t.path || !known(t) || !statusMoved(t, stat)) return false;
  const text = await deps.readText(t.path);
  if (text !== null && text === toLf(t.savedContent)) return false;
  warnChange(deps, t, stat, text);
  return true;
}

/** One pass over `tabs`, one after another; `skip` names the tabs left alone. */
export async function diskPass(tabs: Tab[], skip: (t: Tab) => boolean, deps: PassDeps = defaultDeps): Promise<PassResult> {
  const out: PassResult = { statuses: new Map(), prompts: [], reachable: new Set(), unreachable: new Set() };
  for (const t of tabs) {
    if (!t.path || skip(t)) continue;
    const check = await deps.checkFile(t.path);
    if (check.state === 'unreachable') {
      out.unreachable.add(t.id);
      continue;
    }
    out.reachable.add(t.id);
    if (check.state === 'missing') {
      if (known(t)) out.prompts.push({ tabId: t.id, kind: 'deleted', mtime: null, size: null });
      continue;
    }
    const stat = check.stat;
    if (!known(t)) {
      out.statuses.set(t.id, stat);
    } else if (statusMoved(t, stat)) {
      if (await changedOnDisk(t, stat, deps)) {
        out.prompts.push({ tabId: t.id, kind: 'modified', mtime: stat.mtime, size: stat.size });
      } else {
        out.statuses.set(t.id, stat);
      }
    }
  }
  return out;
}

/** The state after a pass: new statuses, new questions, the unreachable set. */
export function applyPass(s: WorkspaceState, r: PassResult, started: readonly Tab[] = s.tabs): Partial<WorkspaceState> {
  // A tab saved, reloaded or renamed while the pass ran keeps its newer state: what the
  // pass saw of its file is stale, and a prompt from it would ask about a settled change.
  const before = new Map(started.map((t) => [t.id, t]));
  const unchanged = (t: Tab): boolean => {
    const b = before.get(t.id);
    return (
      b !== undefined &&
      b.path === t.path &&
      b.diskMtime === t.diskMtime &&
      b.diskSize === t.diskSize &&
      b.savedContent === t.savedContent
    );
  };
  const ids = new Set(s.tabs.filter(unchanged).map((t) => t.id));
  const tabs = s.tabs.map((t) => {
    const st = ids.has(t.id) ? r.statuses.get(t.id) : undefined;
    return st ? { ...t, diskMtime: st.mtime, diskSize: st.size } : t;
  });
  const asked = new Set(s.diskPrompts.map((p) => p.tabId));
  const prompts = r.prompts.filter((p) => ids.has(p.tabId) && !asked.has(p.tabId));
  const open = new Set(s.tabs.map((t) => t.id));
  const unreachable = [
    ...s.unreachable.filter((id) => open.has(id) && (!ids.has(id) || (!r.reachable.has(id) && !r.unreachable.has(id)))),
    ...[...r.unreachable].filter((id) => ids.has(id)),
  ];
  return {
    tabs: r.statuses.size > 0 ? tabs : s.tabs,
    diskPrompts: prompts.length > 0 ? [...s.diskPrompts, ...prompts] : s.diskPrompts,
    unreachable: sameList(unreachable, s.unreachable) ? s.unreachable : unreachable,
  };
}

function sameList(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

export interface DiskWatchHost {
  store: Store;
  setStatus(text: string): void;
  renaming: Set<string>;
}

/** Runs the passes of one workspace: one at a time, and every 20 s while a tab is unreachable. */
export class DiskWatch {
  private running = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly host: DiskWatchHost,
    private readonly deps: PassDeps = defaultDeps,
  ) {
    this.unsubscribe = host.store.subscribe((_, after) => this.syncTimer(after));
  }

  private syncTimer(s: WorkspaceState): void {
    if (s.unreachable.length > 0 && !this.timer) {
      this.timer = setInterval(() => void this.check(), UNREACHABLE_RECHECK_MS);
    } else if (s.unreachable.length === 0 && this.timer) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }

  dispose(): void {
    this.unsubscribe();
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  /** One pass; a call while a pass runs returns at once. */
  check = async (): Promise<void> => {
    if (this.running) return;
    this.running = true;
    try {
      const s = this.host.store.get();
      const asked = new Set(s.diskPrompts.map((p) => p.tabId));
      const skip = (t: Tab) =>
        asked.has(t.id) ||
        isEmailPath(t.path) ||
        isDiagramPath(t.path) ||
        isExtPath(t.path) ||
        (t.path !== null && this.host.renaming.has(t.path));
      const result = await diskPass(s.tabs, skip, this.deps);
      this.host.store.update((now) => applyPass(now, result, s.tabs));
    } finally {
      this.running = false;
    }
  };

  /** The bar's Retry: checks the tab's file, and on success runs a pass. */
  retry = async (tabId: string): Promise<void> => {
    const tab = this.host.store.get().tabs.find((t) => t.id === tabId);
    if (!tab?.path) return;
    this.host.setStatus(`Checking ${tab.name}…`);
    const check = await this.deps.checkFile(tab.path);
    if (check.state === 'unreachable') {
      this.host.setStatus(`Still can't reach ${tab.name}`);
      return;
    }
    this.host.store.update((s) => ({ unreachable: s.unreachable.filter((id) => id !== tabId) }));
    await this.check();
    this.host.setStatus(`${tab.name} can be reached again`);
  };
}
