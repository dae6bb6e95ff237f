// The Knowledge Base's live state in the page: the chosen folder, the refresh
// counter every change raises, and the open entry with its saving. One instance per
// page, made on first use; the workspace it reports to is attached by the frame's
// Knowledge Base components.
//
// Saving an entry is one checked save at a time: a save that is asked for while one
// runs is folded into it, and whatever was typed meanwhile is saved right after, so
// two saves never expect the same old text.
import { openDocumentByPath, statFile, toLf } from '../documents/documents';
import { errorText } from '../shell/invoke';
import { pushRecent } from '../workspace/tabs';
import type { Workspace } from '../workspace/workspace';
import {
  createKbEntry,
  createKbFile,
  entryTextWithId,
  deleteKbFile,
  kbListingPerRefresh,
  readKbText,
  sameKbPath,
  saveKbEntryChecked,
  type CreateKbEntryFields,
  type KbEntry,
} from './commands';
import { setSyncHold } from '../sync/commands';
import { syncRelativePath } from '../sync/targets';
import { clipboardCaptureContent, copyAssetsIntoKb, registerKbShortcut, type KbShortcut } from './capture';
import { newEntryText, parseKbEntry, titleFallback } from './model';
import { loadKbSettings, saveKbSettings, syncDeviceName, type KbSettings } from './settings';

export interface OpenKbEntry {
  path: string | null;
  content: string;
  savedContent: string;
  diskMtime: number | null;
  diskSize: number | null;
  reload: number;
  session: string;
}

export interface KbState {
  settings: KbSettings;
  refresh: number;
  open: OpenKbEntry | null;
}

export const AUTOSAVE_MS = 600;
export const CONFLICT_KEPT = 'This entry was also changed on another device. Both versions were kept.';

/** What one save did; a failed save carries the text the status bar showed. */
type SaveOutcome = 'saved' | 'nothing' | { failed: string };

export class KbSession {
  private state: KbState;
  private readonly listeners = new Set<() => void>();
  private ws: Workspace | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: Promise<SaveOutcome> | null = null;
  private lastDiskText: { path: string; text: string } | null = null;
  private heldKey = '';
  private sessionCounter = 0;
  private shortcut: { key: string; registration: Promise<KbShortcut> } | null = null;
  private unwatch: (() => void) | null = null;
  private listOnce = kbListingPerRefresh();

  constructor() {
    this.state = { settings: loadKbSettings(), refresh: 0, open: null };
  }

  // --- the store ----------------------------------------------------------------------

  get = (): KbState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(patch: Partial<KbState>): void {
    const before = this.state;
    this.state = { ...before, ...patch };
    if (before.settings !== this.state.settings) {
      saveKbSettings(this.state.settings);
      if (this.ws) this.followShortcut();
    }
    if (before.open !== this.state.open || before.settings.root !== this.state.settings.root) this.updateHold();
    if (before.refresh !== this.state.refresh) void this.checkDisk();
    for (const fn of [...this.listeners]) fn();
  }

  /** Reports to this workspace from now on, and keeps the capture shortcut registered. */
  attach(ws: Workspace): void {
    if (this.ws === ws) return;
    this.unwatch?.();
    this.ws = ws;
    this.followShortcut();
    // A waiting save runs at once when another tab becomes active or the window
    // loses the focus.
    let activeTab = ws.get().activeTabId;
    // The panel's listing starts as soon as the panel is asked for, while the page
    // is still building it.
    let panelShown = false;
    const offTabs = ws.subscribe(() => {
      const s = ws.get();
      const id = s.activeTabId;
      if (id !== activeTab) {
        activeTab = id;
        void this.flushKbSave();
      }
      const shown = s.sidebarOpen && s.sidebarView === 'kb';
      if (shown && !panelShown && this.root) void this.listing(this.root);
      panelShown = shown;
    });
    const onBlur = () => void this.flushKbSave();
    window.addEventListener('blur', onBlur);
    this.unwatch = () => {
      offTabs();
      window.removeEventListener('blur', onBlur);
    };
  }

  /** Removes the shortcut; the workspace is closing. */
  async detach(): Promise<void> {
    this.unwatch?.();
    this.unwatch = null;
    this.ws = null;
    const old = this.shortcut;
    this.shortcut = null;
    if (old) await (await old.registration).unregister();
  }

  // The shortcut follows the settings: registered while it is on and a root is set.
  private followShortcut(): void {
    const { hotkey, hotkeyEnabled, root } = this.state.settings;
    const key = hotkeyEnabled && root ? hotkey : '';
    if ((this.shortcut?.key ?? '') === key) return;
    const previous = this.shortcut?.registration ?? Promise.resolve<KbShortcut | null>(null);
    const registration = previous.then(async (old) => {
      await old?.unregister();
      return registerKbShortcut(key, key !== '', () => void this.captureClipboard());
    });
    this.shortcut = { key, registration };
  }

  captureClipboard = async (): Promise<void> => {
    await this.captureToKb({ content: await clipboardCaptureContent() });
  };

  private status(text: string): void {
    this.ws?.setStatus(text);
  }

  get root(): string {
    return this.state.settings.root;
  }

  setSettings(patch: Partial<KbSettings>): void {
    this.set({ settings: { ...this.state.settings, ...patch } });
  }

  setRoot(root: string): void {
    this.set({ settings: { ...this.state.settings, root }, refresh: this.state.refresh + 1 });
  }

  /** The listing of the current refresh: the list and the tag suggestions share one call. */
  listing = (root: string): Promise<KbEntry[]> => this.listOnce(root, this.state.refresh);

  bump = (): void => {
    this.set({ refresh: this.state.refresh + 1 });
  };

  private showPanel(): void {
    this.ws?.update(() => ({ sidebarOpen: true, sidebarView: 'kb' }));
  }

  // --- the open entry -------------------------------------------------------------------

  hasUnsavedEdits(): boolean {
    const o = this.state.open;
    return !!o && o.content !== o.savedContent;
  }

  /** A change made in the form: the whole text of the entry. */
  edit = (content: string): void => {
    const open = this.state.open;
    if (!open || open.content === content) return;
    this.set({ open: { ...open, content } });
    this.schedule();
  };

  private schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.autoSaveKbEntry();
    }, AUTOSAVE_MS);
  }

  private cancelTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Saves the open entry; joins a save under way, which then saves what came meanwhile. */
  autoSaveKbEntry = async (): Promise<void> => {
    await this.saveRun();
  };

  private saveRun(): Promise<SaveOutcome> {
    if (this.running) return this.running;
    const run = (async () => {
      try {
        let outcome: SaveOutcome;
        do outcome = await this.saveOnce();
        while (outcome === 'saved' && this.hasUnsavedEdits());
        return outcome;
      } finally {
        this.running = null;
      }
    })();
    this.running = run;
    return run;
  }

  /**
   * Runs the waiting save now, and waits for one under way. Answers the error text
   * when that save failed (the entry then still holds its unsaved text), else null.
   */
  flushKbSave = async (): Promise<string | null> => {
    const waiting = this.timer !== null;
    this.cancelTimer();
    if (!waiting && !this.running && !this.hasUnsavedEdits()) return null;
    const outcome = await this.saveRun();
    return typeof outcome === 'object' ? outcome.failed : null;
  };

  private async saveOnce(): Promise<SaveOutcome> {
    const open = this.state.open;
    if (!open || open.content === open.savedContent) return 'nothing';
    return open.path === null ? this.firstSave(open) : this.checkedSave(open, open.path);
  }

  private async firstSave(open: OpenKbEntry): Promise<SaveOutcome> {
    const root = this.root;
    if (!root) return 'nothing';
    const note = parseKbEntry(open.content, '', new Date());
    if (!note.meta.title.trim() && !note.body.trim()) return 'nothing';
    const content = open.content;
    try {
      // What was created is exactly this text: it, not a read-back that another
      // program may already have changed, is what the next checked save expects.
      const created = entryTextWithId(content);
      const path = await createKbFile(root, `${created.id}.md`, created.text);
      const stat = await statFile(path).catch(() => null);
      this.lastDiskText = { path, text: created.text };
      const now = this.state.open;
      if (now && now.session === open.session && now.path === null) {
        this.set({
          open: { ...now, path, savedContent: content, diskMtime: stat?.mtime ?? null, diskSize: stat?.size ?? null },
        });
      }
      this.bump();
      return 'saved';
    } catch (e) {
      return this.failed(e);
    }
  }

  private async checkedSave(open: OpenKbEntry, path: string): Promise<SaveOutcome> {
    const text = toLf(open.content);
    const expected = this.lastDiskText && sameKbPath(this.lastDiskText.path, path) ? this.lastDiskText.text : open.savedContent;
    try {
      const copy = await saveKbEntryChecked(path, text, expected, syncDeviceName());
      this.lastDiskText = { path, text };
      const stat = await statFile(path).catch(() => null);
      const now = this.state.open;
      if (now && now.path !== null && sameKbPath(now.path, path)) {
        this.set({ open: { ...now, savedContent: open.content, diskMtime: stat?.mtime ?? null, diskSize: stat?.size ?? null } });
      }
      this.bump();
      if (copy) this.status(CONFLICT_KEPT);
      return 'saved';
    } catch (e) {
      return this.failed(e);
    }
  }

  private failed(e: unknown): SaveOutcome {
    const text = errorText(e) || 'KB auto-save failed';
    this.status(text);
    return { failed: text };
  }

  /** The text this page last read from or wrote to `path`, the expectation of a checked save. */
  expectedText(path: string): string | null {
    return this.lastDiskText && sameKbPath(this.lastDiskText.path, path) ? this.lastDiskText.text : null;
  }

  private async checkDisk(): Promise<void> {
    const open = this.state.open;
    if (!open || open.path === null || this.hasUnsavedEdits()) return;
    const path = open.path;
    try {
      const stat = await statFile(path);
      if (!stat || (stat.mtime === open.diskMtime && stat.size === open.diskSize)) return;
      const text = toLf(await readKbText(path));
      const now = this.state.open;
      if (!now || now.path === null || !sameKbPath(now.path, path) || this.hasUnsavedEdits()) return;
      this.lastDiskText = { path, text };
      if (text === now.content) {
        this.set({ open: { ...now, diskMtime: stat.mtime, diskSize: stat.size } });
      } else {
        this.set({
          open: { ...now, content: text, savedContent: text, diskMtime: stat.mtime, diskSize: stat.size, reload: now.reload + 1 },
        });
      }
    } catch {
      // the next refresh looks again
    }
  }

  /** The notes a sync run must leave alone: the open entry while it has unsaved text. */
  syncHoldList(): string[] {
    const open = this.state.open;
    const rel = open?.path && this.hasUnsavedEdits() ? syncRelativePath(this.root, open.path) : null;
    return rel ? [rel] : [];
  }

  private updateHold(): void {
    const key = this.syncHoldList()[0] ?? '';
    if (key === this.heldKey) return;
    this.heldKey = key;
    void setSyncHold('kb', key ? [key] : []);
  }

  // --- workspace operations ---------------------------------------------------------------

  requireKbRoot(): boolean {
    if (this.root) return true;
    this.showPanel();
    this.status('Choose a Knowledge Base folder first, in Settings');
    return false;
  }

  newKbEntry = async (): Promise<void> => {
    if (!this.requireKbRoot()) return;
    await this.flushKbSave();
    this.set({
      open: {
        path: null,
        content: newEntryText('personal'),
        savedContent: '',
        diskMtime: null,
        diskSize: null,
        reload: 0,
        session: `new-${Date.now()}-${++this.sessionCounter}`,
      },
    });
    this.showPanel();
    this.ws?.update(() => ({ cursorLine: 1 }));
    this.status('New KB entry');
  };

  openKbEntry = async (path: string): Promise<void> => {
    const open = this.state.open;
    if (open?.path && sameKbPath(open.path, path)) {
      this.showPanel();
      return;
    }
    await this.flushKbSave();
    try {
      const doc = await openDocumentByPath(path);
      this.lastDiskText = { path: doc.path, text: doc.content };
      this.set({
        open: {
          path: doc.path,
          content: doc.content,
          savedContent: doc.content,
          diskMtime: doc.diskMtime,
          diskSize: doc.diskSize,
          reload: 0,
          session: `open-${++this.sessionCounter}`,
        },
      });
      this.showPanel();
      this.ws?.update((s) => ({ cursorLine: 1, recentFiles: pushRecent(s.recentFiles, doc.path) }));
    } catch (e) {
      this.status(errorText(e) || 'Could not open entry');
    }
  };

  closeKbEntry = (): void => {
    this.cancelTimer();
    if (this.state.open) this.set({ open: null });
  };

  deleteKbEntry = async (path: string): Promise<void> => {
    const wasOpen = !!this.state.open?.path && sameKbPath(this.state.open.path, path);
    if (wasOpen) this.closeKbEntry();
    // A save under way finishes first: it could otherwise write the file back.
    if (this.running) await this.running.catch(() => {});
    try {
      await deleteKbFile(path);
      this.bump();
      this.status('Moved the Knowledge Base entry to the trash');
    } catch (e) {
      this.status(errorText(e) || 'Could not delete entry');
    }
  };

  captureToKb = async (fields: CreateKbEntryFields): Promise<void> => {
    if (!this.root) {
      this.status('Choose a Knowledge Base folder first, in Settings');
      return;
    }
    if (!(fields.content ?? '').trim() && !fields.title) {
      this.status('The clipboard is empty, so nothing was added to the Knowledge Base');
      return;
    }
    try {
      await createKbEntry(this.root, { ...fields, status: 'inbox' });
      this.bump();
      this.status('Saved to the Knowledge Base inbox');
    } catch (e) {
      this.status(errorText(e) || 'KB capture failed');
    }
  };

  addToKb = async (text: string, name: string, sourcePath: string | null): Promise<void> => {
    if (!this.root) {
      this.status('Set up a Knowledge Base folder first (Settings ▸ Plugins ▸ Knowledge Base).');
      return;
    }
    const stem = name.replace(/\.[^.]*$/, '');
    const note = parseKbEntry(text, stem, new Date());
    const title = note.meta.title || stem || titleFallback(note.body);
    try {
      const body = await copyAssetsIntoKb(note.body, sourcePath, this.root);
      const path = await createKbEntry(this.root, { title, content: body, type: 'personal', status: 'inbox' });
      this.bump();
      this.ws?.update(() => ({ sidebarOpen: true }));
      await this.openKbEntry(path);
      this.status(`Added to Knowledge Base: ${title}`);
    } catch (e) {
      this.status(errorText(e) || 'Could not create KB entry');
    }
  };

  /** Drops the state: the next use starts from the stored settings. For tests. */
  reset(): void {
    this.cancelTimer();
    this.running = null;
    this.lastDiskText = null;
    this.heldKey = '';
    this.unwatch?.();
    this.unwatch = null;
    this.ws = null;
    this.shortcut = null;
    this.listOnce = kbListingPerRefresh();
    this.state = { settings: loadKbSettings(), refresh: 0, open: null };
  }
}

let instance: KbSession | null = null;

export function kbSession(): KbSession {
  if (!instance) instance = new KbSession();
  return instance;
}

// The operations other parts of the page call, on the page's one session.
export const autoSaveKbEntry = (): Promise<void> => kbSession().autoSaveKbEntry();
export const openKbEntry = (path: string): Promise<void> => kbSession().openKbEntry(path);
export const deleteKbEntry = (path: string): Promise<void> => kbSession().deleteKbEntry(path);
export const captureToKb = (fields: CreateKbEntryFields): Promise<void> => kbSession().captureToKb(fields);
export const addToKb = (text: string, name: string, sourcePath: string | null): Promise<void> =>
  kbSession().addToKb(text, name, sourcePath);
export const requireKbRoot = (): boolean => kbSession().requireKbRoot();
/** Raises the refresh counter: a document inside the Knowledge Base folder was saved, a sync ended. */
export const bumpKbRefresh = (): void => kbSession().bump();
