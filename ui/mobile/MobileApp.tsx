// The phone layout's root: the shared state record, the tab bar over the Files,
// Knowledge Base and Settings pages, the editor screen, the toasts and the
// overlays. Narrow windows show one screen at a time; wide ones a list pane
// beside the editor.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { installEditorFontSize } from '../editor/editorFontSize';
import { kbListingPerRefresh } from '../kb/commands';
import { errorText } from '../shell/invoke';
import { SyncGuardDialog } from '../sync/SyncGuardDialog';
import { PromptHost } from '../workspace/prompt';
import { holdCloseFor } from '../workspace/lifecycle';
import { QrDialog } from '../qr/QrDialog';
import { readRawPref } from '../workspace/prefs';
import { depthOf } from '../editor/outlineModel';
import {
  MobileAppContext,
  type MobileAppApi,
  type MobileAppState,
  type MobileDocumentOps,
  type MobilePatch,
  type MobileRefs,
  type MobileShellOps,
  type MobileSyncOps,
  type MobileTab,
  type UndoRecord,
  createFilterText,
} from './appState';
import { installAppearance } from './appearance';
import { useMobileDocument } from './documentOps';
import { MobileEditorScreen } from './EditorScreen';
import { FilesPage } from './FilesPage';
import { listFolder, loadExternalFolders, loadMobileRoots, onOpenFileRequest, takePendingOpens } from './fileLayer';
import { MobileKbPage } from './KbPage';
import { useMobileKbSync } from './kbSync';
import { MobileSettingsPage } from './MobileSettingsPage';
import { ShellIcon, type ShellIconName } from './shellIcons';
import { restoreUndo } from './FilesPageActions';
import './mobile.css';

type GuardAnswer = { allowMassDelete?: boolean; restore?: boolean } | null;
interface DocumentHooks {
  syncSoon?: () => void;
}

export const WIDE_QUERY = '(min-width: 700px) and (min-height: 500px)';
export const UNDO_MS = 6000;
/** More than this between the window and the visual viewport is an on-screen keyboard. */
export const KEYBOARD_GAP_PX = 50;

function storedLastSync(): number | null {
  const n = Number(readRawPref('penrik.sync.kbLastSyncMs'));
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function initialMobileState(): MobileAppState {
  const depth = readRawPref('penrik.outline.depth');
  return {
    roots: null,
    tab: 'files',
    undo: null,
    statusMessage: '',
    externalFolders: loadExternalFolders(),
    currentRoot: '',
    currentFolder: '',
    listing: [],
    vaultMenuOpen: false,
    newMenuOpen: false,
    newFolderName: null,
    revealedRow: null,
    document: null,
    syntaxLanguage: 'Plain Text',
    saveState: 'idle',
    moreMenuOpen: false,
    exportSheetOpen: false,
    saveAsOpen: false,
    saveAsName: '',
    saveAsDestination: '',
    outlineOpen: false,
    outlinePinned: readRawPref('penrik.outline.pinned') === 'true',
    outlineDepth: depthOf(depth === null || depth.trim() === '' ? NaN : Number(depth)),
    qrDialogOpen: false,
    kbRefresh: 0,
    allTags: [],
    syncing: false,
    lastSyncMs: storedLastSync(),
    guard: null,
    versionsGroup: null,
  };
}

function mediaSubscribe(query: string) {
  return (onChange: () => void) => {
    if (typeof window.matchMedia !== 'function') return () => {};
    const list = window.matchMedia(query);
    list.addEventListener('change', onChange);
    return () => list.removeEventListener('change', onChange);
  };
}

/** Whether a media query matches now; follows its changes. */
export function useMediaQuery(query: string): boolean {
  const subscribe = useMemo(() => mediaSubscribe(query), [query]);
  return useSyncExternalStore(subscribe, () =>
    typeof window.matchMedia === 'function' ? window.matchMedia(query).matches : false,
  );
}

/** The visual viewport's height while an on-screen keyboard covers part of the window, else null. */
function useKeyboardHeight(): number | null {
  const [height, setHeight] = useState<number | null>(null);
  useEffect(() => {
    const viewport = window.visualViewport;
    if (!viewport) return;
    const check = () => {
      const up = window.innerHeight - viewport.height > KEYBOARD_GAP_PX;
      setHeight(up ? Math.round(viewport.height) : null);
    };
    check();
    viewport.addEventListener('resize', check);
    viewport.addEventListener('scroll', check);
    return () => {
      viewport.removeEventListener('resize', check);
      viewport.removeEventListener('scroll', check);
    };
  }, []);
  return height;
}

const TABS: { tab: MobileTab; label: string; icon: ShellIconName }[] = [
  { tab: 'files', label: 'Files', icon: 'folder' },
  { tab: 'kb', label: 'KB', icon: 'books' },
  { tab: 'settings', label: 'Settings', icon: 'settings' },
];

function TabBar(props: { tab: MobileTab; onTab: (tab: MobileTab) => void }) {
  return (
    <nav className="m-tabbar" aria-label="Sections">
      {TABS.map((t) => (
        <button
          key={t.tab}
          type="button"
          className={`m-tab${props.tab === t.tab ? ' active' : ''}`}
          aria-current={props.tab === t.tab ? 'page' : undefined}
          onClick={() => props.onTab(t.tab)}
        >
          <ShellIcon name={t.icon} />
          <span>{t.label}</span>
        </button>
      ))}
    </nav>
  );
}

/** The status toast; tapping it clears the message. */
export function StatusToast(props: { text: string; onClear: () => void }) {
  if (!props.text) return null;
  return (
    <button type="button" className="m-toast" role="status" onClick={props.onClear}>
      {props.text}
    </button>
  );
}

function UndoToast(props: { record: UndoRecord; onUndo: () => void }) {
  return (
    <div className="m-toast m-undo" role="status">
      <span>Deleted “{props.record.name}”</span>
      <button type="button" onClick={props.onUndo}>
        Undo
      </button>
    </div>
  );
}

function ListScreen(props: { app: MobileAppApi; height: number | null }) {
  const { app } = props;
  const { state } = app;
  const roots = state.roots!;
  return (
    <div className="m-list-screen" style={props.height !== null ? { height: props.height } : undefined}>
      <div className="m-page">
        {state.tab === 'files' && <FilesPage />}
        {state.tab === 'kb' && <MobileKbPage />}
        {state.tab === 'settings' && (
          <MobileSettingsPage notesRoot={roots.notesRoot} kbRoot={roots.kbRoot} onChanged={() => void app.reloadListing()} />
        )}
      </div>
      {state.undo ? (
        <UndoToast record={state.undo} onUndo={() => void restoreUndo(app, state.undo!)} />
      ) : (
        <StatusToast text={state.statusMessage} onClear={() => app.showStatus('')} />
      )}
      <TabBar tab={state.tab} onTab={app.switchTab} />
    </div>
  );
}

export function MobileApp() {
  const [state, setState] = useState<MobileAppState>(initialMobileState);
  const stateRef = useRef(state);
  stateRef.current = state;
  const refs = useRef<MobileRefs>({
    document: null,
    saveTimer: null,
    newEntryPath: null,
    lastKnown: null,
    syncInFlight: false,
    guardPending: false,
  });

  const update = useCallback((patch: MobilePatch) => {
    setState((s) => {
      const next = { ...s, ...(typeof patch === 'function' ? patch(s) : patch) };
      stateRef.current = next;
      return next;
    });
  }, []);
  const showStatus = useCallback((text: string) => update({ statusMessage: text }), [update]);
  const setUndo = useCallback((record: UndoRecord | null) => update({ undo: record }), [update]);
  const bumpKb = useCallback(() => update((s) => ({ kbRefresh: s.kbRefresh + 1 })), [update]);
  const switchTab = useCallback((tab: MobileTab) => update({ tab }), [update]);
  const [filter] = useState(createFilterText);
  const [listOnce] = useState(kbListingPerRefresh);
  const kbListing = useCallback((root: string) => listOnce(root, stateRef.current.kbRefresh), [listOnce]);
  const reloadListing = useCallback(async () => {
    const folder = stateRef.current.currentFolder;
    if (!folder) return;
    const listing = await listFolder(folder);
    // A listing that arrives after the user moved on belongs to another folder.
    if (stateRef.current.currentFolder === folder) update({ listing });
  }, [update]);

  const shell: MobileShellOps = { state, update, filter, refs, showStatus, setUndo, bumpKb, kbListing, reloadListing, switchTab };
  // Closing a document asks for a sync run (the forced one, past the pace).
  const syncRef = useRef<MobileSyncOps | null>(null);
  const documentHooks = useMemo(() => ({ syncSoon: () => void syncRef.current?.runSync({ forced: true }) }), []);
  const documentOps = (useMobileDocument as (s: MobileShellOps, hooks?: DocumentHooks) => MobileDocumentOps)(
    shell,
    documentHooks,
  );
  const syncOps: MobileSyncOps & { answerGuard?: (answer: GuardAnswer) => void } = useMobileKbSync(shell);
  syncRef.current = syncOps;
  const api: MobileAppApi = { ...shell, ...documentOps, ...syncOps };
  const apiRef = useRef(api);
  apiRef.current = api;

  useEffect(() => installAppearance(), []);
  useEffect(() => installEditorFontSize(), []);

  // The roots, then the open requests: those queued before the page was ready
  // (of which only the newest is opened) and those that come later.
  useEffect(() => {
    let live = true;
    let stopListening: (() => void) | null = null;
    const openRequested = async (path: string) => {
      const app = apiRef.current;
      app.switchTab('files');
      await app.openFile(path);
      await apiRef.current.reloadListing();
    };
    void (async () => {
      try {
        const roots = await loadMobileRoots();
        if (!live) return;
        update({ roots, currentRoot: roots.notesRoot, currentFolder: roots.notesRoot });
      } catch (e) {
        if (live) showStatus(errorText(e));
        return;
      }
      const off = await onOpenFileRequest((path) => void openRequested(path));
      if (!live) {
        off();
        return;
      }
      stopListening = off;
      const queued = await takePendingOpens();
      if (live && queued.length > 0) await openRequested(queued[queued.length - 1]);
    })();
    return () => {
      live = false;
      stopListening?.();
    };
  }, [update, showStatus]);

  // The undo toast lives 6 s; a newer deletion starts its own 6 s.
  useEffect(() => {
    const record = state.undo;
    if (!record) return;
    const timer = setTimeout(() => update((s) => (s.undo === record ? { undo: null } : {})), UNDO_MS);
    return () => clearTimeout(timer);
  }, [state.undo, update]);

  // Closing the window writes the open document first.
  useEffect(() => {
    const off = holdCloseFor(() => apiRef.current.saveNow());
    return () => void off.then((f) => f(), () => {});
  }, []);

  const wide = useMediaQuery(WIDE_QUERY);
  const keyboardHeight = useKeyboardHeight();

  if (!state.roots) {
    return (
      <div className="m-app m-loading">
        <p>Loading…</p>
      </div>
    );
  }

  const editor = (
    <div className="m-editor-slot" style={!wide && keyboardHeight !== null ? { height: keyboardHeight } : undefined}>
      <MobileEditorScreen keyboardUp={keyboardHeight !== null} />
    </div>
  );
  const answerGuard = (answer: GuardAnswer) => {
    update({ guard: null });
    if (syncOps.answerGuard) {
      syncOps.answerGuard(answer);
      return;
    }
    if (!answer) return;
    refs.current.guardPending = false;
    void api.runSync({ forced: true, ...answer });
  };

  return (
    <MobileAppContext.Provider value={api}>
      {wide ? (
        <div className="m-app m-wide" style={keyboardHeight !== null ? { height: keyboardHeight } : undefined}>
          <div className="m-pane-list">
            <ListScreen app={api} height={null} />
          </div>
          <div className="m-pane-editor">
            {state.document ? editor : <div className="m-empty-editor">Select a file to start editing</div>}
          </div>
        </div>
      ) : (
        <div className="m-app m-narrow">{state.document ? editor : <ListScreen app={api} height={keyboardHeight} />}</div>
      )}
      <PromptHost />
      {state.guard && <SyncGuardDialog guard={state.guard} onAnswer={answerGuard} />}
      {state.qrDialogOpen && (
        <QrDialog
          onInsert={api.insertQr ? (content) => void api.insertQr!(content) : undefined}
          onCopy={(content) => (api.copyQr ? void api.copyQr(content) : update({ qrDialogOpen: false }))}
          onCancel={() => update({ qrDialogOpen: false })}
        />
      )}
    </MobileAppContext.Provider>
  );
}
