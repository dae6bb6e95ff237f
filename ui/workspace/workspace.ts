// The workspace: the open tabs and everything the frame shows about them, with the
// operations the tab bar, the keys and the editors call. One instance per page;
// components read it through useWorkspace and never copy its state.
import { flushPendingEditorChanges } from '../editor/changeDelivery';
import { confirmAsk } from '../lib/prompt';
import { readBoolPref } from '../lib/prefs';
import { writeText as writeClipboardText } from '../shell/clipboard';
import { errorText, invoke, listen, type Unlisten } from '../shell/invoke';
import { destroy as destroyWindow, onCloseRequested } from '../shell/window';
import {
  checkFile,
  EMAIL_READ_ONLY,
  openDocument,
  openDocumentByPath,
  openExternal,
  openInitialDocument,
  saveDocument,
  saveDocumentAs,
  statFile,
  takePendingOpenFiles,
  toLf,
  type OpenedDocument,
  type SavedDocument,
} from '../documents/documents';
import { isExtPath } from '../documents/external';
import { isDiagramPath, isEmailPath, isOpenableInApp } from '../documents/kinds';
import { resolveLinkTarget } from '../documents/links';
import { baseName, comparablePath, folderOf, isInsideFolder, samePath } from '../documents/paths';
import {
  autoBackupPending,
  checkDiskChanges,
  diagramEditorAvailable,
  flushKbSave,
  movePicturesAfterSave,
  requestDiagramSave,
  runAutoBackup,
  writeDiagramXml,
} from './neighbours';
import {
  isDirty,
  loadSessionState,
  newTabId,
  saveSessionState,
  type SessionState,
  type Tab,
  type Vault,
} from './session';

export type EditorMode = 'live' | 'source' | 'reading';

export interface DiskChangePrompt {
  tabId: string;
  kind: 'modified' | 'deleted';
  mtime: number | null;
  size: number | null;
}

export interface CloseRequest {
  ids: string[];
  keepActiveId: string | null;
  busy?: boolean;
}

export interface WorkspaceState {
  tabs: Tab[];
  activeTabId: string | null;
  cursorLine: number;
  mode: EditorMode;
  status: string;
  ready: boolean;
  untitledCounter: number;
  recentFiles: string[];
  vaults: Vault[];
  activeVaultId: string | null;
  sidebarOpen: boolean;
  sidebarView: 'vault' | 'kb';
  diskPrompts: DiskChangePrompt[];
  unreachable: string[];
  closeRequest: CloseRequest | null;
  visited: string[];
  recentOpen: boolean;
  focusMode: boolean;
  diagramAvailable: boolean;
  closingForBackup: boolean;
}

/** The part of an editor the frame talks to. */
export interface ActiveEditor {
  getCursorLine(): number;
  undo(): void;
  redo(): void;
}

export const RECENT_LIMIT = 10;
export const STATUS_RESET_MS = 3000;
export const SESSION_SAVE_DELAY_MS = 1500;
export const CLOSE_BACKUP_WAIT_MS = 6000;
export const DISK_CHECK_DELAY_MS = 800;
export const AUTO_BACKUP_EVERY_MS = 30 * 60 * 1000;

const SESSION_KEYS = ['tabs', 'activeTabId', 'vaults', 'activeVaultId', 'recentFiles', 'untitledCounter'] as const;

function untitledTab(): Tab {
  return { id: newTabId(), name: 'Untitled.md', path: null, content: '', savedContent: '' };
}

/** The tab shown: the active one, or the first when the active id names none. */
export function activeTabOf(s: Pick<WorkspaceState, 'tabs' | 'activeTabId'>): Tab | null {
  return s.tabs.find((t) => t.id === s.activeTabId) ?? s.tabs[0] ?? null;
}

/** The id of the sidebar folder a path lies in: the deepest one that holds it. */
export function vaultIdFor(path: string | null | undefined, vaults: Vault[]): string | undefined {
  if (!path) return undefined;
  const byDepth = [...vaults]
    .filter((v) => typeof v?.path === 'string')
    .sort((a, b) => comparablePath(b.path).length - comparablePath(a.path).length);
  return byDepth.find((v) => isInsideFolder(path, v.path))?.id;
}

/** Puts a path first in the recent files, without duplicates, at most ten. */
export function pushRecent(list: string[], path: string | null | undefined): string[] {
  if (!path) return list;
  return [path, ...list.filter((p) => !samePath(p, path))].slice(0, RECENT_LIMIT);
}

/** Restored tabs that the frame can show: objects with an id and texts. */
function usableTabs(list: unknown[]): Tab[] {
  const out: Tab[] = [];
  for (const t of list) {
    if (typeof t !== 'object' || t === null) continue;
    const tab = t as Partial<Tab>;
    if (tab.kb === true || typeof tab.id !== 'string') continue;
    const content = typeof tab.content === 'string' ? tab.content : '';
    out.push({
      ...(tab as Tab),
      name: typeof tab.name === 'string' && tab.name !== '' ? tab.name : 'Untitled.md',
      path: typeof tab.path === 'string' && tab.path !== '' ? tab.path : null,
      content,
      savedContent: typeof tab.savedContent === 'string' ? tab.savedContent : content,
    });
  }
  return out;
}

type Listener = () => void;

export class Workspace {
  private state: WorkspaceState;
  private listeners = new Set<Listener>();
  private statusTimer: ReturnType<typeof setTimeout> | null = null;
  private sessionTimer: ReturnType<typeof setTimeout> | null = null;
  private backupTimer: ReturnType<typeof setInterval> | null = null;
  private diskTimer: ReturnType<typeof setTimeout> | null = null;
  private started = false;
  private closing: Promise<void> | null = null;
  private closeWaitCut: (() => void) | null = null;
  /** Set after a backup restore wrote a session: nothing may overwrite it until reload. */
  sessionSavesBlocked = false;
  /** One remembered cursor line per tab. */
  readonly cursorLines = new Map<string, number>();
  /** The editors of visited tabs. */
  readonly editors = new Map<string, ActiveEditor>();

  constructor(initial?: Partial<WorkspaceState>) {
    const first = untitledTab();
    this.state = {
      tabs: [first],
      activeTabId: null,
      cursorLine: 1,
      mode: 'live',
      status: 'Ready',
      ready: false,
      untitledCounter: 1,
      recentFiles: [],
      vaults: [],
      activeVaultId: null,
      sidebarOpen: readBoolPref('sidebarOpen', true),
      sidebarView: 'vault',
      diskPrompts: [],
      unreachable: [],
      closeRequest: null,
      visited: [first.id],
      recentOpen: false,
      focusMode: false,
      diagramAvailable: false,
      closingForBackup: false,
      ...initial,
    };
  }

  // --- the store ----------------------------------------------------------------------

  get = (): WorkspaceState => this.state;

  subscribe = (fn: Listener): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  update(fn: (s: WorkspaceState) => Partial<WorkspaceState>): void {
    const before = this.state;
    let next: WorkspaceState = { ...before, ...fn(before) };
    // Every shown tab has an editor; editors of closed tabs are dropped.
    const active = activeTabOf(next);
    const ids = new Set(next.tabs.map((t) => t.id));
    let visited = next.visited.filter((id) => ids.has(id));
    if (active && !visited.includes(active.id)) visited = [...visited, active.id];
    if (visited.length !== next.visited.length || visited.some((id, i) => id !== next.visited[i])) {
      next = { ...next, visited };
    }
    this.state = next;
    if (next.ready && !before.ready) this.scheduleSessionSave();
    else if (next.ready && SESSION_KEYS.some((k) => next[k] !== before[k])) this.scheduleSessionSave();
    for (const l of [...this.listeners]) l();
  }

  activeTab(): Tab | null {
    return activeTabOf(this.state);
  }

  tab(id: string): Tab | undefined {
    return this.state.tabs.find((t) => t.id === id);
  }

  private patchTab(id: string, fn: (t: Tab) => Partial<Tab>): void {
    this.update((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...fn(t) } : t)) }));
  }

  // --- status line -------------------------------------------------------------------

  setStatus = (text: string): void => {
    if (this.statusTimer) clearTimeout(this.statusTimer);
    this.statusTimer = null;
    this.update(() => ({ status: text }));
    if (text !== 'Ready') {
      this.statusTimer = setTimeout(() => {
        this.statusTimer = null;
        this.update(() => ({ status: 'Ready' }));
      }, STATUS_RESET_MS);
    }
  };

  // --- session ----------------------------------------------------------------------

  sessionRecord(): SessionState {
    const s = this.state;
    return {
      version: 2,
      tabs: s.tabs,
      activeTabId: activeTabOf(s)?.id ?? null,
      vaults: s.vaults,
      activeVaultId: s.activeVaultId,
      recentFiles: s.recentFiles,
      untitledCounter: s.untitledCounter,
    };
  }

  private scheduleSessionSave(): void {
    if (this.sessionSavesBlocked) return;
    if (this.sessionTimer) clearTimeout(this.sessionTimer);
    this.sessionTimer = setTimeout(() => {
      this.sessionTimer = null;
      void this.saveSessionNow();
    }, SESSION_SAVE_DELAY_MS);
  }

  /** Saves the session at once (only once the restore has run). */
  saveSessionNow(): Promise<void> {
    if (this.sessionTimer) clearTimeout(this.sessionTimer);
    this.sessionTimer = null;
    if (!this.state.ready || this.sessionSavesBlocked) return Promise.resolve();
    return saveSessionState(this.sessionRecord());
  }

  /** Takes over a stored session: its tabs (unless none is left), folders and recent files. */
  restoreSession(record: SessionState | null): void {
    if (!record) return;
    const tabs = usableTabs(record.tabs as unknown[]);
    this.update((s) => {
      const next: Partial<WorkspaceState> = {
        vaults: record.vaults,
        activeVaultId: record.activeVaultId,
        recentFiles: record.recentFiles,
        untitledCounter: typeof record.untitledCounter === 'number' ? record.untitledCounter : 1,
      };
      if (tabs.length > 0) {
        next.tabs = tabs;
        next.activeTabId = tabs.some((t) => t.id === record.activeTabId) ? record.activeTabId : tabs[0].id;
        next.visited = [];
        next.cursorLine = 1;
      } else {
        next.tabs = s.tabs;
      }
      return next;
    });
  }

  // --- start-up -----------------------------------------------------------------------

  /** The start-up sequence; runs once per page. */
  async startUp(): Promise<void> {
    if (this.started) return;
    this.started = true;
    void diagramEditorAvailable().then(
      (ok) => this.update(() => ({ diagramAvailable: ok })),
      () => {},
    );
    this.restoreSession(await loadSessionState());
    try {
      const platform = await invoke<string>('app_platform');
      if (platform === 'ios' || platform === 'android') {
        console.info('Phone workspace folders are not part of this build');
      }
    } catch {
      /* desktop */
    }
    this.update(() => ({ ready: true }));

    try {
      const doc = await openInitialDocument();
      if (doc?.path) await this.openPathInTab(doc.path);
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not open initial file');
    }
    for (const path of await takePendingOpenFiles()) await this.openPathInTab(path);
    let captures: string[] = [];
    try {
      const list = await invoke<unknown>('take_pending_capture');
      if (Array.isArray(list)) captures = list.filter((u): u is string => typeof u === 'string');
    } catch {
      /* ignored */
    }
    for (const url of captures) {
      if (!this.handleCaptureUrl(url)) break;
    }

    this.diskTimer = setTimeout(() => void checkDiskChanges(), DISK_CHECK_DELAY_MS);
    void runAutoBackup(false);
    this.backupTimer = setInterval(() => void runAutoBackup(false), AUTO_BACKUP_EVERY_MS);
  }

  /** Registers the shell events; answers the function that removes them. */
  listenToShell(): () => void {
    const pending: Array<Promise<Unlisten>> = [
      listen<string>('open-file-request', (path) => {
        if (typeof path === 'string') void this.openPathInTab(path);
      }),
      listen<string>('capture-url', (url) => {
        if (typeof url === 'string') this.handleCaptureUrl(url);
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

  dispose(): void {
    if (this.statusTimer) clearTimeout(this.statusTimer);
    if (this.sessionTimer) clearTimeout(this.sessionTimer);
    if (this.backupTimer) clearInterval(this.backupTimer);
    if (this.diskTimer) clearTimeout(this.diskTimer);
  }

  /** A capture link; answers false when capture links are switched off. */
  handleCaptureUrl(url: string): boolean {
    if (!readBoolPref('capture.urlSchemeEnabled', true)) return false;
    // Quick Capture is not part of this page yet; the link is not acted on.
    console.info('Capture link not handled:', url);
    return true;
  }

  /**
   * The main window's close request. The session is written (and the write awaited)
   * before the window goes, so nothing typed in the last 1.5 s is lost. A running
   * automatic backup gets up to 6 s to finish; a second request stops that wait.
   */
  onCloseRequested(): Promise<void> {
    if (this.closing) {
      this.closeWaitCut?.();
      return this.closing;
    }
    // Text typed just now may still wait in an editor for its next frame.
    flushPendingEditorChanges();
    this.closing = (async () => {
      const backup = autoBackupPending();
      if (backup) {
        this.update(() => ({ closingForBackup: true }));
        this.setStatus('Finishing backup before closing…');
        await new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, CLOSE_BACKUP_WAIT_MS);
          const done = () => {
            clearTimeout(timer);
            resolve();
          };
          this.closeWaitCut = done;
          backup.then(done, done);
        });
        this.closeWaitCut = null;
      }
      await this.saveSessionNow();
      try {
        await destroyWindow();
      } catch (e) {
        console.error('Could not close the window:', errorText(e));
        this.closing = null;
      }
    })();
    return this.closing;
  }

  // --- showing documents --------------------------------------------------------------

  showDocumentInTab(doc: OpenedDocument): { tab: Tab; existed: boolean } {
    const s = this.state;
    const existing = s.tabs.find((t) => samePath(t.path, doc.path));
    if (existing) {
      const recentFiles = pushRecent(s.recentFiles, doc.path);
      const differs = toLf(doc.savedContent) !== toLf(existing.savedContent);
      const dirty = isDirty(existing);
      let patch: Partial<Tab> = {};
      let status: string;
      let prompts = s.diskPrompts;
      if (differs && dirty) {
        if (!prompts.some((p) => p.tabId === existing.id)) {
          prompts = [...prompts, { tabId: existing.id, kind: 'modified', mtime: doc.diskMtime, size: doc.diskSize }];
        }
        status = `${existing.name} was changed both on disk and in the editor`;
      } else if (differs) {
        patch = {
          content: doc.content,
          savedContent: doc.savedContent,
          diskMtime: doc.diskMtime,
          diskSize: doc.diskSize,
          extReload: (existing.extReload ?? 0) + 1,
        };
        status = `Reloaded ${existing.name} from disk`;
      } else {
        status = `${existing.name} is already open${dirty ? ' (with unsaved changes)' : ''}`;
        if (existing.diskMtime !== doc.diskMtime || existing.diskSize !== doc.diskSize) {
          patch = { diskMtime: doc.diskMtime, diskSize: doc.diskSize };
        }
      }
      const tab = { ...existing, ...patch };
      this.update((st) => ({
        tabs: st.tabs.map((t) => (t.id === existing.id ? tab : t)),
        activeTabId: existing.id,
        cursorLine: 1,
        recentFiles,
        diskPrompts: prompts,
      }));
      this.setStatus(status);
      return { tab, existed: true };
    }
    const tab: Tab = {
      id: newTabId(),
      name: doc.name,
      path: doc.path,
      content: doc.content,
      savedContent: doc.savedContent,
      diskMtime: doc.diskMtime,
      diskSize: doc.diskSize,
    };
    const vaultId = vaultIdFor(doc.path, s.vaults);
    if (vaultId) tab.vaultId = vaultId;
    this.update((st) => ({
      tabs: [...st.tabs, tab],
      activeTabId: tab.id,
      cursorLine: 1,
      recentFiles: pushRecent(st.recentFiles, doc.path),
    }));
    return { tab, existed: false };
  }

  openPathInTab = async (path: string): Promise<void> => {
    try {
      const doc = await openDocumentByPath(path);
      const { tab, existed } = this.showDocumentInTab(doc);
      this.update(() => ({ mode: 'live' }));
      if (!existed) this.setStatus(`Opened ${tab.name}`);
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not open file');
    }
  };

  handleOpen = async (): Promise<void> => {
    try {
      const doc = await openDocument();
      if (!doc) return;
      const { tab, existed } = this.showDocumentInTab(doc);
      this.update(() => ({ mode: 'live' }));
      if (!existed) this.setStatus(`Opened ${tab.name}`);
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not open file');
    }
  };

  handleNew = (kind = 'md', text = '', base?: string): Tab => {
    const s = this.state;
    const name = base ? `${base}.${kind}` : `new-${s.untitledCounter}.${kind}`;
    const tab: Tab = { id: newTabId(), name, path: null, content: text, savedContent: text };
    this.update((st) => ({
      tabs: [...st.tabs, tab],
      activeTabId: tab.id,
      cursorLine: 1,
      mode: 'live',
      untitledCounter: st.untitledCounter + 1,
    }));
    this.setStatus(`Created ${name}`);
    return tab;
  };

  // --- activating and editing -----------------------------------------------------------

  setActiveTabId = (id: string): void => {
    if (!this.tab(id)) return;
    this.update(() => ({
      activeTabId: id,
      cursorLine: this.cursorLines.get(id) ?? 1,
      sidebarView: 'vault',
    }));
  };

  rememberCursorLine(tabId: string, line: number): void {
    this.cursorLines.set(tabId, line);
  }

  setTabContent(tabId: string, text: string): void {
    const t = this.tab(tabId);
    if (!t || t.content === text) return;
    this.patchTab(tabId, () => ({ content: text }));
  }

  setMode = (mode: EditorMode): void => {
    const s = this.state;
    if (mode === s.mode) return;
    const active = activeTabOf(s);
    const line =
      (active && this.editors.get(active.id)?.getCursorLine()) ||
      (active && this.cursorLines.get(active.id)) ||
      1;
    this.update(() => ({ mode, cursorLine: line }));
    this.setStatus(mode === 'live' ? 'Live editor ready' : mode === 'reading' ? 'Reading view' : 'Source editor ready');
  };

  cycleTab(step: 1 | -1): void {
    const s = this.state;
    if (s.tabs.length < 2) return;
    const at = s.tabs.findIndex((t) => t.id === activeTabOf(s)?.id);
    const next = s.tabs[(at + step + s.tabs.length) % s.tabs.length];
    this.setActiveTabId(next.id);
  }

  // --- closing ------------------------------------------------------------------------

  handleCloseTab = (id: string): void => {
    const t = this.tab(id);
    if (!t) return;
    if (isDirty(t)) this.update(() => ({ closeRequest: { ids: [id], keepActiveId: null } }));
    else this.removeTabs([id]);
  };

  private closeSome(ids: string[], keep: string): void {
    if (ids.length === 0) return;
    const dirty = this.state.tabs.some((t) => ids.includes(t.id) && isDirty(t));
    if (dirty) this.update(() => ({ closeRequest: { ids, keepActiveId: keep } }));
    else this.removeTabs(ids, keep);
  }

  closeOthers = (id: string): void => {
    this.closeSome(
      this.state.tabs.filter((t) => t.id !== id).map((t) => t.id),
      id,
    );
  };

  closeToRight = (id: string): void => {
    const at = this.state.tabs.findIndex((t) => t.id === id);
    if (at < 0) return;
    this.closeSome(
      this.state.tabs.slice(at + 1).map((t) => t.id),
      id,
    );
  };

  removeTabs(ids: string[], keepActiveId: string | null = null): void {
    const gone = new Set(ids);
    for (const id of ids) {
      this.cursorLines.delete(id);
      this.editors.delete(id);
    }
    this.update((s) => {
      const active = activeTabOf(s);
      const firstAt = s.tabs.findIndex((t) => gone.has(t.id));
      let tabs = s.tabs.filter((t) => !gone.has(t.id));
      let activeTabId = s.activeTabId;
      let cursorLine = s.cursorLine;
      if (tabs.length === 0) {
        const fresh = untitledTab();
        tabs = [fresh];
        activeTabId = fresh.id;
        cursorLine = 1;
      } else if (active && gone.has(active.id)) {
        activeTabId =
          keepActiveId && tabs.some((t) => t.id === keepActiveId)
            ? keepActiveId
            : tabs[Math.min(Math.max(firstAt, 0), tabs.length - 1)].id;
        cursorLine = 1;
      }
      return {
        tabs,
        activeTabId,
        cursorLine,
        // Prompts of closed tabs would never show and would hold back the ones behind them.
        diskPrompts: s.diskPrompts.filter((p) => !gone.has(p.tabId)),
        unreachable: s.unreachable.filter((id) => !gone.has(id)),
      };
    });
  }

  /** The answer of the "Unsaved changes" dialog. */
  resolveCloseRequest = async (answer: 'save' | 'discard' | 'cancel'): Promise<void> => {
    const req = this.state.closeRequest;
    if (!req || req.busy) return;
    if (answer === 'cancel') {
      this.update(() => ({ closeRequest: null }));
      this.setStatus('Close cancelled');
      return;
    }
    if (answer === 'discard') {
      this.update(() => ({ closeRequest: null }));
      this.removeTabs(req.ids, req.keepActiveId);
      return;
    }
    this.update(() => ({ closeRequest: { ...req, busy: true } }));
    const toSave = this.state.tabs.filter((t) => req.ids.includes(t.id) && isDirty(t)).map((t) => t.id);
    const saved: string[] = [];
    for (const id of toSave) {
      const tab = this.tab(id);
      if (!tab || !isDirty(tab)) continue;
      if (tab.path && isDiagramPath(tab.path)) {
        try {
          await writeDiagramXml(tab.path, tab.content);
          this.patchTab(id, (t) => ({ savedContent: t.content }));
        } catch (e) {
          this.update(() => ({ closeRequest: null }));
          this.setStatus(`Could not save ${tab.name}: ${errorText(e)}`);
          return;
        }
      } else {
        try {
          const doc = await this.saveTab(tab, false);
          if (!doc) {
            this.update(() => ({ closeRequest: null }));
            this.setStatus('Close cancelled');
            return;
          }
          this.applySaved(id, tab.content, doc.doc);
        } catch (e) {
          this.update(() => ({ closeRequest: null }));
          this.setStatus(errorText(e) || 'Could not save file');
          return;
        }
      }
      saved.push(this.tab(id)?.name ?? tab.name);
    }
    this.update(() => ({ closeRequest: null }));
    this.removeTabs(req.ids, req.keepActiveId);
    this.setStatus(saved.length === 1 ? `Saved and closed ${saved[0]}` : `Saved and closed ${saved.length} files`);
  };

  // --- saving -----------------------------------------------------------------------------

  private activeVaultFolder(): string | null {
    const s = this.state;
    return s.vaults.find((v) => v.id === s.activeVaultId)?.path ?? null;
  }

  /**
   * Saves one tab: to its path, or through the save dialog (Save As in the active
   * folder) when it has none or `saveAs` is set. Answers null when the dialog was
   * cancelled, else the saved document and the note of the picture step.
   */
  private async saveTab(tab: Tab, saveAs: boolean): Promise<{ doc: SavedDocument; note: string } | null> {
    if (tab.path && !saveAs) {
      const doc = await saveDocument(tab);
      return { doc: doc as SavedDocument, note: '' };
    }
    // A saved file offers its own folder when no sidebar folder is active.
    const folder = this.activeVaultFolder() ?? (tab.path && !isExtPath(tab.path) ? folderOf(tab.path) : null);
    const doc = await saveDocumentAs(tab, folder);
    if (!doc) return null;
    return movePicturesAfterSave(tab, tab.path, doc as SavedDocument);
  }

  /**
   * A tab takes what was written. Text typed while the write ran stays in the tab
   * (unsaved), so no keystroke is lost; the saved text is what reached the disk.
   */
  private applySaved(id: string, contentAtStart: string, doc: SavedDocument): void {
    this.update((s) => ({
      tabs: s.tabs.map((t) => {
        if (t.id !== id) return t;
        const next: Tab = {
          ...t,
          name: doc.name,
          path: doc.path,
          content: t.content === contentAtStart ? doc.content : t.content,
          savedContent: doc.savedContent,
          diskMtime: doc.diskMtime,
          diskSize: doc.diskSize,
        };
        const vaultId = vaultIdFor(doc.path, s.vaults);
        if (vaultId) next.vaultId = vaultId;
        else delete next.vaultId;
        return next;
      }),
      unreachable: s.unreachable.filter((x) => x !== id),
    }));
  }

  private async runSave(saveAs: boolean): Promise<void> {
    const s = this.state;
    if (s.sidebarOpen && s.sidebarView === 'kb') {
      await flushKbSave();
      return;
    }
    const tab = activeTabOf(s);
    if (!tab) return;
    if (tab.path && isEmailPath(tab.path)) {
      this.setStatus(EMAIL_READ_ONLY);
      return;
    }
    if (tab.path && isDiagramPath(tab.path)) {
      if (saveAs) this.setStatus('Save As does not work on diagrams yet. Copy the file instead');
      else requestDiagramSave(tab.path);
      return;
    }
    try {
      if (!saveAs && tab.path && !isExtPath(tab.path)) {
        const check = await checkFile(tab.path);
        if (check.state === 'unreachable') {
          this.update((st) => ({
            unreachable: st.unreachable.includes(tab.id) ? st.unreachable : [...st.unreachable, tab.id],
          }));
          this.setStatus(`Can't reach ${tab.name}. Your text is kept: use Save a copy to save it elsewhere`);
          return;
        }
      }
      const result = await this.saveTab(tab, saveAs);
      if (!result) return;
      if (!this.tab(tab.id)) return;
      this.applySaved(tab.id, tab.content, result.doc);
      this.setStatus(`Saved ${result.doc.name}${result.note}`);
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not save file');
    }
  }

  handleSave = (): Promise<void> => this.runSave(false);
  handleSaveAs = (): Promise<void> => this.runSave(true);

  // --- other tab actions -------------------------------------------------------------

  reloadTab = async (id: string): Promise<void> => {
    const tab = this.tab(id);
    if (!tab?.path) return;
    if (isDirty(tab)) {
      const ok = await confirmAsk({
        title: `${tab.name} has unsaved changes`,
        detail: 'Reload from disk and discard them?',
        confirmLabel: 'Discard and reload',
        danger: true,
      });
      if (!ok) return;
    }
    await this.readFromDisk(id, tab.path, tab.name);
  };

  /** Replaces a tab's text with the file's, as it is on disk now. */
  private async readFromDisk(id: string, path: string, name: string): Promise<void> {
    try {
      const doc = await openDocumentByPath(path);
      this.patchTab(id, (t) => ({
        content: doc.content,
        savedContent: doc.savedContent,
        diskMtime: doc.diskMtime,
        diskSize: doc.diskSize,
        extReload: (t.extReload ?? 0) + 1,
      }));
      this.setStatus(`Reloaded ${name}`);
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not reload file');
    }
  }

  togglePin = (id: string): void => {
    this.patchTab(id, (t) => ({ pinned: !t.pinned, ephemeral: false }));
  };

  reorderTab = (draggedId: string, targetId: string): void => {
    if (draggedId === targetId) return;
    this.update((s) => {
      const from = s.tabs.findIndex((t) => t.id === draggedId);
      const to = s.tabs.findIndex((t) => t.id === targetId);
      if (from < 0 || to < 0) return {};
      const tabs = [...s.tabs];
      const [moved] = tabs.splice(from, 1);
      tabs.splice(to, 0, moved);
      return { tabs };
    });
  };

  copyPath = async (id: string): Promise<void> => {
    const tab = this.tab(id);
    if (!tab?.path) return;
    try {
      await writeClipboardText(tab.path);
      this.setStatus(`Copied path: ${tab.name}`);
    } catch {
      this.setStatus('Could not copy path to clipboard');
    }
  };

  revealTab = async (id: string): Promise<void> => {
    const tab = this.tab(id);
    if (!tab?.path) return;
    try {
      await invoke('reveal_in_explorer', { path: tab.path });
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not reveal in Explorer');
    }
  };

  // --- files changed on disk ------------------------------------------------------------

  answerDiskPrompt = async (answer: 'reload' | 'keep-mine' | 'keep-in-editor' | 'close'): Promise<void> => {
    const prompt = this.state.diskPrompts[0];
    if (!prompt) return;
    this.update((s) => ({ diskPrompts: s.diskPrompts.filter((p) => p !== prompt) }));
    const tab = this.tab(prompt.tabId);
    if (!tab) return;
    if (answer === 'keep-mine') {
      this.patchTab(tab.id, () => ({ diskMtime: prompt.mtime, diskSize: prompt.size }));
    } else if (answer === 'keep-in-editor') {
      this.patchTab(tab.id, () => ({ diskMtime: null, diskSize: null }));
    } else if (answer === 'close') {
      this.removeTabs([tab.id]);
    } else if (tab.path) {
      await this.readFromDisk(tab.id, tab.path, tab.name);
    }
  };

  // --- links ----------------------------------------------------------------------------

  /** A link clicked in a note: files the page can show open in tabs, others with the system. */
  openLink = async (url: string, documentPath: string | null | undefined, editDiagram = false): Promise<void> => {
    const target = resolveLinkTarget(url, documentPath);
    if (target.kind === 'none') return;
    if (target.kind === 'unsaved-note') {
      this.setStatus('Save the note first to open links to files next to it');
      return;
    }
    const name = baseName(target.path);
    try {
      if (isOpenableInApp(target.path)) {
        if (!isExtPath(target.path) && (await statFile(target.path)) === null) {
          this.setStatus(`Not found: ${name}`);
          return;
        }
        if (editDiagram && isDiagramPath(target.path)) {
          window.dispatchEvent(new CustomEvent('penrik-diagram-edit', { detail: { path: target.path } }));
        }
        await this.openPathInTab(target.path);
        return;
      }
      await openExternal(target.path);
      this.setStatus(`Opened ${name}`);
    } catch (e) {
      const msg = errorText(e);
      this.setStatus(
        /not found|cannot find|no such file|os error 2/i.test(msg) ? `Not found: ${name}` : `Could not open ${name}: ${msg}`,
      );
    }
  };

  // --- dialogs and layout switches -------------------------------------------------------

  openRecentDialog = (): void => this.update(() => ({ recentOpen: true }));
  closeRecentDialog = (): void => this.update(() => ({ recentOpen: false }));
  openRecent = (path: string): void => {
    this.update(() => ({ recentOpen: false }));
    void this.openPathInTab(path);
  };

  toggleFocusMode = (): void => this.update((s) => ({ focusMode: !s.focusMode }));
}
