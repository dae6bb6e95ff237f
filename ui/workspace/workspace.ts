// The workspace: the open tabs and everything the frame shows about them, with the
// operations the tab bar, the keys and the editors call. One instance per page,
// made by the frame outside its error boundary; components read it through the
// store and never copy its state. This is the front door only: the rules live in
// the store, the tab operations, the session sync, the saving and the lifecycle.
import type { Text } from '@codemirror/state';
import {
  openDocument,
  openDocumentByPath,
  openExternal,
  statFile,
  type OpenedDocument,
} from '../documents/documents';
import { isExtPath } from '../documents/external';
import { flushPendingEditorChanges } from '../editor/changeDelivery';
import { isDiagramPath, isOpenableInApp, isProgramPath } from '../documents/kinds';
import { resolveLinkTarget } from '../documents/links';
import { baseName } from '../documents/paths';
import { loadCaptureSettings } from '../capture/captureSettings';
import { kbSession } from '../kb/kbSession';
import { connectPictureHost } from '../pictures/host';
import { requestDiagramEdit } from '../diagram/requests';
import { connectExportHost } from '../export/runExport';
import { writeText as writeClipboardText } from '../shell/clipboard';
import { isFullscreen, setFullscreen } from '../shell/window';
import { errorText, invoke } from '../shell/invoke';
import { DiskWatch } from './diskChanges';
import { Lifecycle } from './lifecycle';
import { FONT_STACKS, nextOf, storeFontStack, storeTheme, THEMES, type FontStack, type Theme } from './look';
import { writeStringPref } from './prefs';
import { Panels } from './panels';
import { Sidebar } from './sidebar';
import { confirmAsk } from './prompt';
import { isDirty, type SessionState, type Tab } from './session';
import { SessionSync } from './sessionSync';
import { Saving } from './saving';
import { initialState, type ActiveEditor, type EditorMode, type WorkspaceState } from './state';
import { Store } from './store';
import * as ops from './tabs';

export type { ActiveEditor, CloseRequest, DiskChangePrompt, EditorMode, WorkspaceState } from './state';
export { activeTabOf, pushRecent, RECENT_LIMIT, vaultIdFor } from './tabs';

export const STATUS_RESET_MS = 3000;

export class Workspace {
  readonly store: Store;
  readonly session: SessionSync;
  private readonly saving: Saving;
  private readonly lifecycle: Lifecycle;
  private statusTimer: ReturnType<typeof setTimeout> | null = null;
  /** One remembered cursor line per tab. */
  readonly cursorLines = new Map<string, number>();
  /** The editors of visited tabs. */
  readonly editors = new Map<string, ActiveEditor>();
  /** Paths being renamed from the sidebar; the disk check leaves them alone. */
  readonly renaming = new Set<string>();
  readonly sidebar: Sidebar;
  readonly disk: DiskWatch;
  /** The outline, find panel and toolbar state. */
  readonly panels = new Panels();

  constructor(initial?: Partial<WorkspaceState>) {
    this.store = new Store(initialState(initial));
    this.session = new SessionSync(this.store.get);
    this.store.subscribe((before, after) => {
      if (before.tabs !== after.tabs) this.forgetClosedTabs(after);
      this.session.onChange(before, after);
    });
    this.saving = new Saving({ store: this.store, setStatus: this.setStatus, removeTabs: (ids, keep) => this.removeTabs(ids, keep) });
    this.lifecycle = new Lifecycle({
      store: this.store,
      session: this.session,
      setStatus: this.setStatus,
      openPathInTab: this.openPathInTab,
      checkDiskChanges: () => this.checkDiskChanges(),
    });
    // Pasted, dropped and inserted pictures go into the active tab.
    connectPictureHost({
      target: () => {
        // In the "kb" view the editor in front is the open Knowledge Base entry's.
        const s = this.get();
        const kb = kbSession().get();
        if (s.sidebarOpen && s.sidebarView === 'kb' && kb.open) {
          const path = kb.open.path;
          return { tabId: null, path, name: path ? baseName(path) : 'entry.md', active: false, kbFolder: kb.settings.root };
        }
        const t = this.activeTab();
        return t ? { tabId: t.id, path: t.path, name: t.name, active: true } : null;
      },
      setStatus: this.setStatus,
      openPathInTab: (path: string) => this.openPathInTab(path),
      pasteWebAsMarkdown: () => loadCaptureSettings().pasteWebAsMarkdown,
      htmlImageMaxMB: () => loadCaptureSettings().htmlImageMaxMB,
    });
    connectExportHost({
      activeTab: () => this.activeTab(),
      setStatus: this.setStatus,
      showExportError: (message) => this.update(() => ({ exportError: message })),
      askPlanExport: (request) => this.update(() => ({ planExport: request })),
    });
    this.sidebar = new Sidebar({
      store: this.store,
      setStatus: this.setStatus,
      openPathInTab: this.openPathInTab,
      removeTabs: (ids, keep) => this.removeTabs(ids, keep),
      renaming: this.renaming,
    });
    this.disk = new DiskWatch({ store: this.store, setStatus: this.setStatus, renaming: this.renaming });
  }

  // --- the store ----------------------------------------------------------------------

  get = (): WorkspaceState => this.store.get();
  subscribe = (fn: () => void): (() => void) => this.store.subscribe(fn);

  update(fn: (s: WorkspaceState) => Partial<WorkspaceState>): void {
    this.store.update(fn);
  }

  activeTab(): Tab | null {
    return ops.activeTabOf(this.get());
  }

  tab(id: string): Tab | undefined {
    return this.get().tabs.find((t) => t.id === id);
  }

  private forgetClosedTabs(s: WorkspaceState): void {
    const ids = new Set(s.tabs.map((t) => t.id));
    for (const id of [...this.cursorLines.keys()]) if (!ids.has(id)) this.cursorLines.delete(id);
    for (const id of [...this.editors.keys()]) if (!ids.has(id)) this.editors.delete(id);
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

  // --- session, start-up and window close ---------------------------------------------

  saveSessionNow = (): Promise<void> => this.session.saveNow();

  restoreSession(record: SessionState | null): void {
    if (record) this.update((s) => ops.restoreSession(s, record));
  }

  startAnswers = (): Promise<void> => this.lifecycle.startAnswers();
  startUp = (): Promise<void> => this.lifecycle.startUp();
  listenToShell = (): (() => void) => this.lifecycle.listenToShell();
  onCloseRequested = (): Promise<void> => this.lifecycle.onCloseRequested();

  dispose(): void {
    if (this.statusTimer) clearTimeout(this.statusTimer);
    this.statusTimer = null;
    this.session.cancel();
    this.lifecycle.dispose();
    this.sidebar.dispose();
    this.disk.dispose();
  }

  // --- showing documents --------------------------------------------------------------

  showDocumentInTab(doc: OpenedDocument): { tab: Tab; existed: boolean } {
    const shown = ops.showDocument(this.get(), doc);
    this.update(() => shown.patch);
    if (shown.status) this.setStatus(shown.status);
    return { tab: shown.tab, existed: shown.existed };
  }

  private async show(read: () => Promise<OpenedDocument | null>, path?: string): Promise<void> {
    try {
      const doc = await read();
      if (!doc) return;
      const { tab, existed } = this.showDocumentInTab(doc);
      this.update(() => ({ mode: 'live' }));
      if (!existed) this.setStatus(`Opened ${tab.name}`);
    } catch (e) {
      // External folders answer plain texts that do not say what failed.
      const reason = errorText(e);
      this.setStatus(isExtPath(path) ? `Could not open file${reason ? `: ${reason}` : ''}` : reason || 'Could not open file');
    }
  }

  openPathInTab = (path: string): Promise<void> => this.show(() => openDocumentByPath(path), path);
  handleOpen = (): Promise<void> => this.show(openDocument);

  handleNew = (kind = 'md', text = '', base?: string): Tab => {
    const { patch, tab } = ops.newDocument(this.get(), kind, text, base);
    this.update(() => patch);
    this.setStatus(`Created ${tab.name}`);
    return tab;
  };

  // --- activating and editing -----------------------------------------------------------

  setActiveTabId = (id: string): void => {
    if (!this.tab(id)) return;
    this.update(() => ({ activeTabId: id, cursorLine: this.cursorLines.get(id) ?? 1, sidebarView: 'vault' }));
  };

  rememberCursorLine(tabId: string, line: number): void {
    this.cursorLines.set(tabId, line);
  }

  /** A tab's new text; `doc`, from an editor, is the document the text was made from. */
  setTabContent(tabId: string, text: string, doc?: Text): void {
    const patch = ops.setContent(this.get(), tabId, text, doc);
    if (patch) this.update(() => patch);
  }

  setMode = (mode: EditorMode): void => {
    const s = this.get();
    if (mode === s.mode) return;
    const active = ops.activeTabOf(s);
    const line =
      (active && this.editors.get(active.id)?.getCursorLine()) || (active && this.cursorLines.get(active.id)) || 1;
    this.update(() => ({ mode, cursorLine: line }));
    this.setStatus(mode === 'live' ? 'Live editor ready' : mode === 'reading' ? 'Reading view' : 'Source editor ready');
  };

  cycleTab(step: 1 | -1): void {
    const id = ops.cycleTarget(this.get(), step);
    if (id) this.setActiveTabId(id);
  }

  // --- closing ------------------------------------------------------------------------

  handleCloseTab = (id: string): void => {
    if (this.tab(id)) this.update((s) => ops.closeTabs(s, [id]));
  };

  closeOthers = (id: string): void => this.update((s) => ops.closeTabs(s, ops.othersOf(s, id), id));
  closeToRight = (id: string): void => {
    if (this.tab(id)) this.update((s) => ops.closeTabs(s, ops.rightOf(s, id), id));
  };

  removeTabs(ids: string[], keepActiveId: string | null = null): void {
    this.update((s) => ops.removeTabs(s, ids, keepActiveId));
  }

  resolveCloseRequest = (answer: 'save' | 'discard' | 'cancel'): Promise<void> =>
    this.saving.resolveCloseRequest(answer);

  // --- saving -----------------------------------------------------------------------------

  handleSave = async (): Promise<void> => {
    await this.saving.run(false);
    void this.sidebar.reloadTree();
  };
  handleSaveAs = async (): Promise<void> => {
    await this.saving.run(true);
    void this.sidebar.reloadTree();
  };

  // --- reloading ----------------------------------------------------------------------

  reloadTab = async (id: string): Promise<void> => {
    const tab = this.tab(id);
    if (!tab?.path) return;
    if (isDirty(tab) && !(await this.confirmDiscard(tab.name))) return;
    await this.readFromDisk(id, tab.path, tab.name);
  };

  private confirmDiscard(name: string): Promise<boolean> {
    return confirmAsk({
      title: `${name} has unsaved changes`,
      detail: 'Reload from disk and discard them?',
      confirmLabel: 'Discard and reload',
      danger: true,
    });
  }

  /**
   * Replaces a tab's text with the file's, as it is on disk now. Text typed while
   * the file was being read is not thrown away unasked.
   */
  private async readFromDisk(id: string, path: string, name: string): Promise<void> {
    const before = this.tab(id);
    if (!before) return;
    try {
      const doc = await openDocumentByPath(path);
      // Text typed meanwhile may still wait in the editor for its next frame.
      flushPendingEditorChanges();
      let patch = ops.applyReload(this.get(), id, before.content, doc);
      if (!patch) {
        if (!this.tab(id) || !(await this.confirmDiscard(name))) return;
        const now = this.tab(id);
        patch = now ? ops.applyReload(this.get(), id, now.content, doc) : null;
        if (!patch) return;
      }
      this.update(() => patch);
      this.setStatus(`Reloaded ${name}`);
    } catch (e) {
      this.setStatus(errorText(e) || 'Could not reload file');
    }
  }

  // --- other tab actions -------------------------------------------------------------

  togglePin = (id: string): void => this.update((s) => ops.patchTab(s, id, (t) => ({ pinned: !t.pinned, ephemeral: false })));
  reorderTab = (draggedId: string, targetId: string): void => this.update((s) => ops.reorderTab(s, draggedId, targetId));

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

  /** One pass over the tabs looking for files changed on disk. */
  checkDiskChanges = (): Promise<void> => this.disk.check();

  answerDiskPrompt = async (answer: 'reload' | 'keep-mine' | 'keep-in-editor' | 'close'): Promise<void> => {
    const prompt = this.get().diskPrompts[0];
    if (!prompt) return;
    this.update((s) => ({ diskPrompts: s.diskPrompts.filter((p) => p !== prompt) }));
    const tab = this.tab(prompt.tabId);
    if (!tab) return;
    if (answer === 'keep-mine') {
      this.update((s) => ops.patchTab(s, tab.id, () => ({ diskMtime: prompt.mtime, diskSize: prompt.size })));
    } else if (answer === 'keep-in-editor') {
      this.update((s) => ops.patchTab(s, tab.id, () => ({ diskMtime: null, diskSize: null })));
    } else if (answer === 'close') {
      // Unsaved edits still get their own question; this one never says they'd be lost.
      this.handleCloseTab(tab.id);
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
        if (editDiagram && isDiagramPath(target.path)) requestDiagramEdit(target.path);
        await this.openPathInTab(target.path);
        return;
      }
      if (isProgramPath(target.path)) {
        this.setStatus(`${name} was not opened: it is a program`);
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
  toggleSidebar = (): void => this.sidebar.toggleSidebar();
  toggleKbView = (): void => this.sidebar.toggleKbView();

  /** Renames a tab's file (the sidebar's rename). */
  renameTab = async (id: string): Promise<void> => {
    const tab = this.tab(id);
    if (tab?.path) await this.sidebar.rename(tab.path);
  };

  toggleTabLayout = (): void => {
    const layout = this.get().tabLayout === 'multi' ? 'single' : 'multi';
    this.update(() => ({ tabLayout: layout }));
    writeStringPref('ui.tabLayout', layout);
  };

  setTheme = (theme: Theme): void => {
    this.update(() => ({ theme }));
    storeTheme(theme);
  };
  setFontStack = (font: FontStack): void => {
    this.update(() => ({ fontStack: font }));
    storeFontStack(font);
  };
  cycleTheme = (): void => this.setTheme(nextOf(THEMES, this.get().theme));
  cycleFontStack = (): void => this.setFontStack(nextOf(FONT_STACKS, this.get().fontStack));

  /** Full screen on or off; a request the shell refuses changes nothing. */
  toggleFullscreen = async (): Promise<void> => {
    try {
      const next = !(await isFullscreen());
      await setFullscreen(next);
      this.update(() => ({ fullscreen: next }));
    } catch {
      /* refused: the flag stays */
    }
  };
}
