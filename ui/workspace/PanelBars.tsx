// The toolbars above the editor and the panels over it, bound to the workspace: the
// formatting toolbar, the syntax bar, the HTML toolbar, the outline and the find panel.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { insertNewDiagram } from '../diagram/insertDiagram';
import { diagramEditorAvailable } from '../diagram/requests';
import { isDiagramPath, isEmailPath, isHtmlPath, isMarkdownPath } from '../documents/kinds';
import { openHtmlInBrowser } from '../documents/documents';
import { EMPTY_ACTIVE_FORMATS } from '../editor/activeFormats';
import { beautifyKind } from '../editor/beautify';
import type { EditorHandle } from '../editor/editorHandle';
import { FindReplacePanel } from '../editor/FindReplacePanel';
import { FormatToolbar, type OutlineToggleProps } from '../editor/FormatToolbar';
import { HtmlToolbar } from '../editor/HtmlPreview';
import { OutlinePanel, OutlineToggle, outlineShortcutLabel } from '../editor/OutlinePanel';
import { stepZoom } from '../editor/previewMessages';
import { SyntaxBar } from '../editor/SyntaxBar';
import { cellLineBreak, focusedTableCell, useCellFormats } from '../editor/tableCells';
import { exportItemsFor, runExport, type ExportKey } from '../export/runExport';
import { insertGeneratedToken } from '../generator/insertToken';
import { kbSession } from '../kb/kbSession';
import { showsPlan } from '../plan/planTab';
import { openQrInsert } from '../qr/qrInsert';
import { isDirty, type Tab } from './session';
import { FileActions } from './FileActions';
import {
  foldKey,
  frontEditor,
  fullEditor,
  handleBeautify,
  handleCompact,
  handleFormat,
  hasFormatToolbar,
  kbShown,
  languageOfTab,
  outlineJump,
  outlineUnavailableReason,
  showsHtmlPreview,
  toggleOutline,
} from './panelCommands';
import { activeTabOf, type Workspace } from './workspace';

export function usePanels(ws: Workspace) {
  return useSyncExternalStore(ws.panels.subscribe, ws.panels.get);
}

function useDiagramEditor(): boolean {
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    let live = true;
    diagramEditorAvailable().then(
      (yes) => live && setAvailable(yes),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return available;
}

/** The Save / Save As / Export group that leads the toolbars. */
export function FileActionsFor(props: { ws: Workspace; tab: Tab | null }) {
  const { ws, tab } = props;
  return (
    <FileActions
      canSave={tab !== null}
      canExport={tab !== null}
      exportItems={tab ? exportItemsFor(tab.path ?? tab.name, showsPlan(tab)) : []}
      onSave={() => void ws.handleSave()}
      onSaveAs={() => void ws.handleSaveAs()}
      onExport={(format) => void runExport(format as ExportKey)}
    />
  );
}

function useOutlineToggle(ws: Workspace): OutlineToggleProps | undefined {
  const p = usePanels(ws);
  if (outlineUnavailableReason(ws) !== null) return undefined;
  return { open: p.outlineOpen, onToggle: () => toggleOutline(ws, false), shortcut: outlineShortcutLabel() };
}

/** The formatting toolbar over the editor in front (a tab's, or the entry form's). */
export function FormatBar(props: { ws: Workspace; editor: () => EditorHandle | null; leading?: ReactNode }) {
  const { ws } = props;
  const formats = useSyncExternalStore(ws.panels.subscribeActiveFormats, ws.panels.activeFormats);
  const cell = useCellFormats();
  const diagram = useDiagramEditor();
  const outline = useOutlineToggle(ws);
  return (
    <FormatToolbar
      leading={props.leading}
      onFormat={(name) => handleFormat(ws, name)}
      onUndo={() => props.editor()?.undo()}
      onRedo={() => props.editor()?.redo()}
      onInsertToken={(text) => void insertGeneratedToken(ws, text)}
      onInsertQr={() => openQrInsert()}
      onInsertDiagram={diagram ? () => void insertNewDiagram() : undefined}
      outline={outline}
      inTableCell={cell.inCell}
      onCellLineBreak={() => {
        const c = focusedTableCell();
        if (c) cellLineBreak(c);
      }}
      active={cell.inCell ? (cell.formats ?? EMPTY_ACTIVE_FORMATS) : formats}
    />
  );
}

/** The bar above the active tab's editor: formatting, syntax or HTML, or none. */
export function EditorToolbar(props: { ws: Workspace }) {
  const { ws } = props;
  const s = useSyncExternalStore(ws.subscribe, ws.get);
  const p = usePanels(ws);
  const tab = activeTabOf(s);
  const outline = useOutlineToggle(ws);
  const leading = <FileActionsFor ws={ws} tab={tab} />;
  const editorOf = () => (tab ? fullEditor(ws.editors.get(tab.id)) : null);
  if (!tab) return <FormatBar ws={ws} editor={editorOf} leading={leading} />;
  const name = tab.path ?? tab.name;
  if (isEmailPath(tab.path) || isDiagramPath(tab.path)) return null;
  if (isMarkdownPath(name)) {
    if (s.mode === 'reading' || !hasFormatToolbar(tab)) return null;
    return <FormatBar ws={ws} editor={editorOf} leading={leading} />;
  }
  if (isHtmlPath(name)) {
    const view = tab.htmlView ?? 'preview';
    return (
      <HtmlToolbar
        view={view}
        autoUpdate={p.htmlAutoUpdate}
        zoom={p.htmlZoom}
        onView={(v) => ws.update((st) => ({ tabs: st.tabs.map((t) => (t.id === tab.id ? { ...t, htmlView: v } : t)) }))}
        onToggleAuto={ws.panels.toggleHtmlAuto}
        onRefresh={() => ws.panels.update({ htmlRefresh: ws.panels.get().htmlRefresh + 1 })}
        onOpenBrowser={() =>
          void openHtmlInBrowser(tab.path && !isDirty(tab) ? tab.path : null, tab.content).catch((e) =>
            ws.setStatus(e instanceof Error ? e.message : String(e) || 'Could not open the browser'),
          )
        }
        onZoom={(dir) => ws.panels.setHtmlZoom(stepZoom(ws.panels.get().htmlZoom, dir))}
        leading={leading}
        outline={outline ? <OutlineToggle {...outline} /> : undefined}
      />
    );
  }
  const kind = beautifyKind(name, tab.language);
  return (
    <SyntaxBar
      value={languageOfTab(tab)}
      onChange={(language) => ws.update((st) => ({ tabs: st.tabs.map((t) => (t.id === tab.id ? { ...t, language } : t)) }))}
      wrap={p.wordWrap}
      onToggleWrap={ws.panels.toggleWrap}
      canBeautify={kind !== null}
      onBeautify={() => handleBeautify(ws)}
      onCompact={kind === 'jsonl' ? () => handleCompact(ws) : undefined}
      leading={leading}
      onInsertToken={(text) => void insertGeneratedToken(ws, text)}
    />
  );
}

const NO_FOLDS: ReadonlySet<string> = new Set();

/** The reset key: which document the outline's list belongs to. */
function outlineResetKey(ws: Workspace): string {
  if (kbShown(ws)) {
    const open = kbSession().get().open;
    return `kb|${open?.session ?? open?.path ?? 'new'}`;
  }
  const tab = activeTabOf(ws.get());
  return `${tab?.id ?? ''}|${showsHtmlPreview(tab) ? 'preview' : 'editor'}`;
}

/** The outline panel while it is open and available. */
export function OutlineHost(props: { ws: Workspace }) {
  const { ws } = props;
  const p = usePanels(ws);
  useSyncExternalStore(ws.subscribe, ws.get);
  const kb = kbSession();
  useSyncExternalStore(kb.subscribe, kb.get);
  const model = ws.panels.outline;
  const snap = useSyncExternalStore(model.subscribe, model.get);
  const resetKey = outlineResetKey(ws);
  const shown = p.outlineOpen && outlineUnavailableReason(ws) === null;
  const floating = !p.outlinePinned;

  useLayoutEffect(() => model.resetOn(resetKey), [model, resetKey]);

  // A floating panel closes when the document in front changes…
  const firstKey = useRef(resetKey);
  useEffect(() => {
    if (resetKey.split('|')[0] === firstKey.current.split('|')[0]) return;
    firstKey.current = resetKey;
    if (!ws.panels.get().outlinePinned && ws.panels.get().outlineOpen) ws.panels.setOutlineOpen(false);
  }, [resetKey, ws]);

  // …and on a press in the text that is not on the panel or a toggle.
  useEffect(() => {
    if (!shown || !floating) return;
    const onDown = (e: MouseEvent) => {
      const el = e.target instanceof Element ? e.target : null;
      if (!el || el.closest('.outline-panel, [data-outline-toggle]')) return;
      if (el.closest('.editor-surface, .kb-form')) ws.panels.setOutlineOpen(false);
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [shown, floating, ws]);

  // The panel draws again only when what it shows changes, not on every change of the
  // workspace (each keystroke is one): its props keep their identity otherwise.
  const docKey = foldKey(ws);
  const onClose = useCallback(() => ws.panels.setOutlineOpen(false), [ws]);
  const onJump = useCallback((i: number) => outlineJump(ws, i), [ws]);
  const onFolded = useCallback((f: Set<string>) => ws.panels.setFolded(docKey, f), [ws, docKey]);
  if (!shown) return null;
  return (
    <OutlinePanel
      key={`${p.outlineFocus}`}
      headings={snap.headings}
      reading={snap.reading}
      depth={p.outlineDepth}
      onDepth={ws.panels.setDepth}
      pinned={p.outlinePinned}
      onTogglePin={ws.panels.togglePin}
      onClose={onClose}
      onJump={onJump}
      folded={p.folded.get(docKey) ?? NO_FOLDS}
      onFolded={onFolded}
      focusOnOpen={p.outlineFocus}
      width={p.outlineWidth}
      onWidth={ws.panels.setWidth}
    />
  );
}

/** The find panel over the active tab's editor. */
export function FindHost(props: { ws: Workspace }) {
  const { ws } = props;
  const p = usePanels(ws);
  const s = useSyncExternalStore(ws.subscribe, ws.get);
  const tab = activeTabOf(s);
  if (!p.findOpen || !tab) return null;
  const editor = showsPlan(tab) ? null : fullEditor(ws.editors.get(tab.id));
  return (
    <FindReplacePanel
      editor={editor}
      focusSignal={p.findSignal}
      seed={p.findSeed}
      onClose={() => {
        ws.panels.update({ findOpen: false });
        // The text takes the focus back (an unknown format only focuses the editor).
        frontEditor(ws)?.applyFormat('');
      }}
    />
  );
}

/** The status bar's "Outline" button. */
export function StatusOutlineButton(props: { ws: Workspace }) {
  const { ws } = props;
  const p = usePanels(ws);
  const s = useSyncExternalStore(ws.subscribe, ws.get);
  const kb = kbSession();
  useSyncExternalStore(kb.subscribe, kb.get);
  if (!activeTabOf(s) && !kbShown(ws)) return null;
  const reason = outlineUnavailableReason(ws);
  const shown = p.outlineOpen && reason === null;
  return (
    <button
      type="button"
      className={`status-outline-toggle${shown ? ' active' : ''}`}
      aria-keyshortcuts="Control+Shift+I Meta+Shift+I"
      aria-pressed={shown}
      disabled={reason !== null}
      title={reason ?? `Outline (${outlineShortcutLabel()})`}
      onClick={() => toggleOutline(ws, false)}
    >
      Outline
    </button>
  );
}
