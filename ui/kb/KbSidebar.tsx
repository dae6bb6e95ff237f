// The Knowledge Base in the sidebar's "kb" view and its entry editor in the editor
// panel, over the page's one Knowledge Base session.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import type { EditorView } from '@codemirror/view';
import type { ActiveFormats, EditorHandle, OutlineFeed } from '../editor/MarkdownEditor';
import { open as openDialog } from '../shell/dialog';
import { errorText } from '../shell/invoke';
import type { Workspace } from '../workspace/workspace';
import {
  createKbFile,
  deleteKbFile,
  readKbText,
  revealKbFile,
  saveKbEntryChecked,
  type KbEntry,
} from './commands';
import { KbEntryForm } from './KbEntryForm';
import { KbList } from './KbList';
import { KbVersionsDialog } from './KbVersionsDialog';
import { kbSession } from './kbSession';
import { kbEntryTypes } from './model';
import { syncDeviceName } from './settings';
import './kb.css';
import type { KbVersionGroup } from './versions';

function useKb(ws: Workspace) {
  const kb = kbSession();
  useEffect(() => kb.attach(ws), [kb, ws]);
  return { kb, state: useSyncExternalStore(kb.subscribe, kb.get) };
}

/** Asks for the Knowledge Base folder; a chosen one becomes the root. */
export async function chooseKbFolder(ws: Workspace): Promise<void> {
  const kb = kbSession();
  kb.attach(ws);
  try {
    const folder = await openDialog({ directory: true, multiple: false });
    if (typeof folder === 'string' && folder) kb.setRoot(folder);
  } catch (e) {
    ws.setStatus(errorText(e) || 'Could not choose folder');
  }
}

interface MenuAt {
  entry: KbEntry;
  x: number;
  y: number;
}

function EntryMenu({ at, ws, onClose }: { at: MenuAt; ws: Workspace; onClose: () => void }) {
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  const run = (fn: () => unknown) => () => {
    onClose();
    void fn();
  };
  const path = at.entry.path;
  return (
    <div ref={ref} role="menu" className="kb-context-menu" style={{ position: 'fixed', left: at.x, top: at.y }}>
      <button type="button" role="menuitem" onClick={run(() => ws.openPathInTab(path))}>
        Open
      </button>
      <button
        type="button"
        role="menuitem"
        onClick={run(() => revealKbFile(path).catch((e) => ws.setStatus(errorText(e) || 'Could not reveal the file')))}
      >
        Reveal in Explorer
      </button>
      <button type="button" role="menuitem" onClick={run(() => kbSession().deleteKbEntry(path))}>
        Delete
      </button>
    </div>
  );
}

/** The Knowledge Base list shown in the sidebar's "kb" view. */
export function KbSidebarList(props: {
  ws: Workspace;
  width: number;
  onWidthChange: (width: number) => void;
  /** "Sync now", when the sync is part of the page. */
  onResync?: () => void;
  syncing?: boolean;
  /** The remote key of the Knowledge Base folder's sync pair, or null without one. */
  syncKeyOf?: (root: string) => string | null;
  lastSyncMs?: number | null;
}) {
  const { ws } = props;
  const { kb, state } = useKb(ws);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [versions, setVersions] = useState<KbVersionGroup | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const onContextMenu = useCallback((entry: KbEntry, e: ReactMouseEvent) => setMenu({ entry, x: e.clientX, y: e.clientY }), []);
  const writeChecked = useCallback(async (path: string, text: string, expected: string) => {
    await saveKbEntryChecked(path, text, expected, syncDeviceName());
  }, []);

  return (
    <>
      <KbList
        root={state.settings.root}
        width={props.width}
        onWidthChange={props.onWidthChange}
        refreshToken={state.refresh}
        activePath={state.open?.path ?? null}
        types={kbEntryTypes}
        onChooseFolder={() => void chooseKbFolder(ws)}
        onNewEntry={() => void kb.newKbEntry()}
        onOpenEntry={(path) => void kb.openKbEntry(path)}
        onContextMenu={onContextMenu}
        onVersions={setVersions}
        onResync={props.onResync}
        syncing={props.syncing}
        syncKey={props.syncKeyOf?.(state.settings.root) ?? null}
        lastSyncMs={props.lastSyncMs}
        list={kb.listing}
      />
      {menu && <EntryMenu at={menu} ws={ws} onClose={closeMenu} />}
      {versions && (
        <KbVersionsDialog
          group={versions}
          read={readKbText}
          write={writeChecked}
          remove={deleteKbFile}
          create={createKbFile}
          onChanged={kb.bump}
          onClose={() => setVersions(null)}
        />
      )}
    </>
  );
}

function useAllTags(root: string, refresh: number): string[] {
  const [tags, setTags] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    void kbSession().listing(root).then((list) => {
      if (!live) return;
      const all = new Set<string>();
      for (const e of list) for (const t of e.tags) all.add(t);
      setTags([...all].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
    });
    return () => {
      live = false;
    };
  }, [root, refresh]);
  return tags;
}

/** The editor panel's contents in the "kb" view. */
export function KbEntryPanel(props: {
  ws: Workspace;
  onPaste?: (event: ClipboardEvent, view: EditorView) => boolean;
  toolbar?: (editor: EditorHandle | null) => ReactNode;
  editorRef?: (handle: EditorHandle | null) => void;
  outline?: OutlineFeed | null;
  onActiveFormats?: ((formats: ActiveFormats) => void) | null;
}) {
  const { ws } = props;
  const { state } = useKb(ws);
  if (!state.open) {
    return (
      <div className="kb-empty">
        Select an entry on the left, or press <b>New</b> to create one.
      </div>
    );
  }
  return <OpenKbEntry {...props} />;
}

// The tag suggestions are gathered only while an entry is open, so opening the panel
// draws its rows without going through every entry's tags first.
function OpenKbEntry(props: Parameters<typeof KbEntryPanel>[0]) {
  const { ws } = props;
  const { kb, state } = useKb(ws);
  const tags = useAllTags(state.settings.root, state.refresh);
  const cursorLine = useSyncExternalStore(ws.subscribe, () => ws.get().cursorLine);
  const open = state.open;
  if (!open) return null;
  return (
    <KbEntryForm
      key={`${open.session}:${open.reload}`}
      text={open.content}
      path={open.path}
      root={state.settings.root}
      allTags={tags}
      types={kbEntryTypes}
      cursorLine={cursorLine}
      onCursorLine={(line) => ws.update(() => ({ cursorLine: line }))}
      onChange={kb.edit}
      onPaste={props.onPaste}
      toolbar={props.toolbar}
      editorRef={props.editorRef}
      outline={props.outline}
      onActiveFormats={props.onActiveFormats}
    />
  );
}

/** Opens a blank entry in the sidebar's "kb" view. */
export async function newKbEntry(ws: Workspace): Promise<void> {
  const kb = kbSession();
  kb.attach(ws);
  await kb.newKbEntry();
}

/** Starts the Knowledge Base's background duties for the workspace (the capture shortcut). */
export function startKb(ws: Workspace): () => void {
  const kb = kbSession();
  kb.attach(ws);
  return () => void kb.detach();
}
