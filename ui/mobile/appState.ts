// The phone layout's shared state: one record that the shell owns and every
// phone page reads and changes through the operations below.
import { createContext, useContext, type MutableRefObject } from 'react';
import type { DeleteGuard } from '../sync/texts';
import type { KbVersionGroup } from '../kb/versions';
import type { KbEntry } from '../kb/commands';
import type { ExternalFolderRef } from './external';
import type { QrContent } from '../qr/qrPayload';
import type { EditorHandle } from '../editor/MarkdownEditor';

export interface MobileRoots {
  notesRoot: string;
  kbRoot: string;
}

export interface DirEntryInfo {
  name: string;
  path: string;
  isDir: boolean;
  isPlan: boolean;
  mtimeMs: number;
}

export interface TrashItem {
  trashedName: string;
  originalPath: string;
  name: string;
  deletedMs: number;
}

export type MobileTab = 'files' | 'kb' | 'settings';

export interface MobileDocument {
  kind: 'note' | 'plan' | 'kb';
  /** null only for a Knowledge Base entry not written yet. */
  path: string | null;
  content: string;
  read: boolean;
  /** Only on a new entry: "new-" and its creation time in ms. */
  session?: string;
}

export interface UndoRecord {
  trashedName: string;
  name: string;
  root: string;
}

export interface RevealedRow {
  path: string;
  side: 'left' | 'right';
}

export type SaveState = 'idle' | 'saving' | 'saved';

export interface MobileAppState {
  // shell
  roots: MobileRoots | null;
  tab: MobileTab;
  undo: UndoRecord | null;
  statusMessage: string;
  // Files page
  externalFolders: ExternalFolderRef[];
  currentRoot: string;
  currentFolder: string;
  listing: DirEntryInfo[];
  vaultMenuOpen: boolean;
  newMenuOpen: boolean;
  newFolderName: string | null;
  revealedRow: RevealedRow | null;
  // editor screen and its tools
  document: MobileDocument | null;
  syntaxLanguage: string;
  saveState: SaveState;
  moreMenuOpen: boolean;
  exportSheetOpen: boolean;
  saveAsOpen: boolean;
  saveAsName: string;
  saveAsDestination: string;
  outlineOpen: boolean;
  outlinePinned: boolean;
  outlineDepth: number;
  qrDialogOpen: boolean;
  // Knowledge Base and sync
  kbRefresh: number;
  allTags: string[];
  syncing: boolean;
  lastSyncMs: number | null;
  guard: DeleteGuard | null;
  versionsGroup: KbVersionGroup | null;
}

/** Values that change without redrawing, seen by timers and event handlers. */
export interface MobileRefs {
  /** The latest open document. */
  document: MobileDocument | null;
  saveTimer: ReturnType<typeof setTimeout> | null;
  /** The path of an entry created while it was being edited, held for sync until the screen closes. */
  newEntryPath: string | null;
  /** The open entry's text as last read from or written to disk. */
  lastKnown: { path: string; text: string } | null;
  syncInFlight: boolean;
  guardPending: boolean;
}

export type MobilePatch = Partial<MobileAppState> | ((s: MobileAppState) => Partial<MobileAppState>);

/**
 * The Files filter's text. It is kept apart from the shared record: a keystroke
 * redraws the Files page alone, not the whole shell with every page in it.
 */
export interface FilterText {
  get(): string;
  set(text: string): void;
  subscribe(onChange: () => void): () => void;
}

export function createFilterText(): FilterText {
  let text = '';
  const listeners = new Set<() => void>();
  return {
    get: () => text,
    set(next) {
      if (next === text) return;
      text = next;
      for (const l of [...listeners]) l();
    },
    subscribe(onChange) {
      listeners.add(onChange);
      return () => void listeners.delete(onChange);
    },
  };
}

/** What the shell itself offers every page. */
export interface MobileShellOps {
  state: MobileAppState;
  /** The Files filter; going to a folder clears it. */
  filter: FilterText;
  update(patch: MobilePatch): void;
  refs: MutableRefObject<MobileRefs>;
  /** Any text; the empty text hides the toast. */
  showStatus(text: string): void;
  setUndo(record: UndoRecord | null): void;
  bumpKb(): void;
  /** The Knowledge Base listing of the current refresh, one call shared by the list and the tag suggestions. */
  kbListing(root: string): Promise<KbEntry[]>;
  /** Lists currentFolder again. */
  reloadListing(): Promise<void>;
  switchTab(tab: MobileTab): void;
}

/** The open document's operations (the editor screen's module builds them). */
export interface MobileDocumentOps {
  openFile(path: string): Promise<void>;
  openEntry(path: string): Promise<void>;
  newEntry(): Promise<void>;
  change(text: string): void;
  /** Runs a pending save at once and waits for it; false when it failed. */
  saveNow(): Promise<boolean>;
  /** Back: saves, then closes when the save succeeded. */
  closeDocument(): Promise<void>;
  /** Edit/Done: entering the editor on an entry reads its file again first. */
  toggleEditing(): Promise<void>;
  /** The path a picture or QR code is stored beside; a new entry gets its file now. */
  ensurePath(): Promise<string | null>;
  /** After Save As: the document keeps its kind under the new path. */
  savedAs(path: string, text: string): void;
  /** Makes an entry of a note's text and opens it in the editor. */
  addToKb?(text: string, fallbackTitle: string, sourcePath: string | null): Promise<void>;
  /** The editor the toolbar, pictures and QR codes act on (the editor screen sets it). */
  attachEditor(handle: EditorHandle | null): void;
  /** The QR dialog's insert and copy; the dialog offers only what is given. */
  insertQr?(content: QrContent): Promise<void>;
  copyQr?(content: QrContent): Promise<void>;
}

export interface MobileSyncRunOptions {
  forced?: boolean;
  allowMassDelete?: boolean;
  restore?: boolean;
}

/** The phone's Knowledge Base sync (the sync module builds them). */
export interface MobileSyncOps {
  runSync(options?: MobileSyncRunOptions): Promise<void>;
  manualSync(): Promise<void>;
  /** The mass-delete question's answer; null is "Not now". */
  answerGuard(answer: { allowMassDelete?: boolean; restore?: boolean } | null): void;
}

export type MobileAppApi = MobileShellOps & MobileDocumentOps & MobileSyncOps;

export const MobileAppContext = createContext<MobileAppApi | null>(null);

export function useMobileApp(): MobileAppApi {
  const app = useContext(MobileAppContext);
  if (!app) throw new Error('useMobileApp outside MobileApp');
  return app;
}
