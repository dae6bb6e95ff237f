// The application frame: tab bar on top, the editor in the middle, the status bar at
// the bottom and the dialogs above. It owns the workspace and runs the start-up
// sequence.
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { MarkdownEditor, type EditorHandle } from '../editor/MarkdownEditor';
import { PromptHost } from '../lib/prompt';
import { PlanSourceBar, PlanSurface, newPlanTab, showsPlan } from '../plan/planTab';
import { readBoolPref, readNumberPref, readStringPref } from '../lib/prefs';
import { editorKind, isDiagramPath, isEmailPath, isMarkdownPath } from '../documents/kinds';
import { FileChangedDialog, RecentFilesDialog, UnsavedChangesDialog } from './dialogs';
import { installKeyHandler } from './keys';
import { languageOfTab } from './language';
import { applyLook, readFontStack, readTheme } from './look';
import { checkDiskChanges } from './neighbours';
import { isDirty, type Tab } from './session';
import { TabBar } from './TabBar';
import { SYNC_COUNT_LIMIT, countWords, countWordsInSlices, formatWordCount } from './wordCount';
import { activeTabOf, Workspace, type EditorMode } from './workspace';

const WORD_COUNT_DELAY_MS = 300;

export function windowTitle(tab: Tab | null): string {
  return tab ? `${tab.name}${isDirty(tab) ? ' *' : ''} - Penrik` : 'Penrik';
}

export function App(props: { workspace?: Workspace }) {
  const [ws] = useState(() => props.workspace ?? new Workspace());
  const s = useSyncExternalStore(ws.subscribe, ws.get);
  const active = activeTabOf(s);
  const [wrap] = useState(() => readBoolPref('wordWrap', true));
  const [tabLayout] = useState<'single' | 'multi'>(() =>
    readStringPref('ui.tabLayout', 'single') === 'multi' ? 'multi' : 'single',
  );
  const [tabMaxRows] = useState(() => {
    const n = Math.round(readNumberPref('ui.tabMaxRows', 3));
    return Number.isFinite(n) ? Math.min(8, Math.max(1, n)) : 3;
  });

  useEffect(() => applyLook(readTheme(), readFontStack()), []);

  // Shell events first, then the start-up sequence (which takes the queued requests).
  useEffect(() => {
    const stop = ws.listenToShell();
    void ws.startUp();
    return stop;
  }, [ws]);

  // The page's own events and the window's focus and unload.
  useEffect(() => {
    const onSave = (e: Event) => {
      const shift = Boolean((e as CustomEvent<{ shift?: boolean }>).detail?.shift);
      void (shift ? ws.handleSaveAs() : ws.handleSave());
    };
    const onZoom = (e: Event) => {
      const percent = (e as CustomEvent<{ percent?: number }>).detail?.percent;
      if (typeof percent === 'number') ws.setStatus(`Editor zoom ${percent}%`);
    };
    const onLink = (e: Event) => {
      const d = (e as CustomEvent<{ url?: string; documentPath?: string | null; editDiagram?: boolean }>).detail;
      if (d && typeof d.url === 'string') void ws.openLink(d.url, d.documentPath, Boolean(d.editDiagram));
    };
    const onFocus = () => {
      if (ws.get().ready) void checkDiskChanges();
    };
    const onUnload = () => void ws.saveSessionNow();
    window.addEventListener('penrik-save', onSave);
    window.addEventListener('penrik-zoom', onZoom);
    window.addEventListener('penrik-open-link', onLink);
    window.addEventListener('focus', onFocus);
    window.addEventListener('beforeunload', onUnload);
    const removeKeys = installKeyHandler(ws);
    return () => {
      window.removeEventListener('penrik-save', onSave);
      window.removeEventListener('penrik-zoom', onZoom);
      window.removeEventListener('penrik-open-link', onLink);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('beforeunload', onUnload);
      removeKeys();
    };
  }, [ws]);

  const title = windowTitle(active);
  useEffect(() => {
    document.title = title;
  }, [title]);

  // The word count follows the active tab at once and its text 300 ms after typing stops.
  const [words, setWords] = useState<number | null>(null);
  const countable = Boolean(active && !isEmailPath(active.path) && !isDiagramPath(active.path));
  const activeId = active?.id ?? null;
  const activeText = active?.content ?? '';
  const countedTab = useRef<string | null>(null);
  useEffect(() => {
    if (!countable) {
      countedTab.current = activeId;
      setWords(null);
      return;
    }
    const switched = countedTab.current !== activeId;
    countedTab.current = activeId;
    if (activeText.length > SYNC_COUNT_LIMIT) {
      // A long note is counted in slices, so opening it or typing in it never waits.
      let stale = false;
      const t = setTimeout(
        () => void countWordsInSlices(activeText, () => stale).then((n) => n !== null && setWords(n)),
        switched ? 0 : WORD_COUNT_DELAY_MS,
      );
      return () => {
        stale = true;
        clearTimeout(t);
      };
    }
    if (switched) {
      setWords(countWords(activeText));
      return;
    }
    const t = setTimeout(() => setWords(countWords(activeText)), WORD_COUNT_DELAY_MS);
    return () => clearTimeout(t);
  }, [activeId, activeText, countable]);

  const closeTabs = useMemo(
    () => (s.closeRequest ? s.tabs.filter((t) => s.closeRequest!.ids.includes(t.id) && isDirty(t)) : []),
    [s.closeRequest, s.tabs],
  );
  const prompt = s.diskPrompts.find((p) => s.tabs.some((t) => t.id === p.tabId));
  const promptTab = prompt ? s.tabs.find((t) => t.id === prompt.tabId) : undefined;
  const markdownActive = !active || isMarkdownPath(active.path ?? active.name);

  const panelMode =
    s.mode === 'reading' && active && isMarkdownPath(active.path ?? active.name)
      ? 'reading-editor'
      : s.mode === 'source'
        ? 'source-editor'
        : 'live-editor';

  return (
    <main className={`app-shell${s.focusMode ? ' focus-mode' : ''}`} data-ready={s.ready ? 'true' : 'false'}>
      <header className="frame">
        <TabBar
          tabs={s.tabs}
          vaults={s.vaults}
          activeTabId={active?.id ?? null}
          layout={tabLayout}
          maxRows={tabMaxRows}
          onActivate={ws.setActiveTabId}
          onClose={ws.handleCloseTab}
          onNew={(kind) => ws.handleNew(kind)}
          onNewPlan={() => newPlanTab(ws)}
          onOpen={() => void ws.handleOpen()}
          onReorder={ws.reorderTab}
          onTogglePin={ws.togglePin}
          onCloseOthers={ws.closeOthers}
          onCloseToRight={ws.closeToRight}
          onReload={(id) => void ws.reloadTab(id)}
          onCopyPath={(id) => void ws.copyPath(id)}
          onReveal={(id) => void ws.revealTab(id)}
        />
      </header>
      <section className="body">
        <div className={`editor-panel ${panelMode}`}>
          <PlanSourceBar host={ws} tab={active} />
          <div className="editor-surface">
            {s.tabs.length === 0 ? (
              <div className="editor-empty">No document open</div>
            ) : (
              <div className="editor-stack" hidden={showsPlan(active)}>
                {s.visited.map((id) => {
                  const tab = s.tabs.find((t) => t.id === id);
                  if (!tab) return null;
                  const isActive = tab.id === active?.id;
                  return (
                    <EditorPane
                      key={tab.id}
                      ws={ws}
                      tab={tab}
                      active={isActive}
                      mode={s.mode}
                      cursorLine={isActive ? s.cursorLine : undefined}
                      wrap={wrap}
                    />
                  );
                })}
              </div>
            )}
            <PlanSurface host={ws} tab={active} />
          </div>
        </div>
      </section>
      {s.recentOpen ? (
        <RecentFilesDialog paths={s.recentFiles} onPick={ws.openRecent} onClose={ws.closeRecentDialog} />
      ) : null}
      {s.closeRequest && closeTabs.length > 0 ? (
        <UnsavedChangesDialog
          tabs={closeTabs}
          busy={Boolean(s.closeRequest.busy)}
          onSave={() => void ws.resolveCloseRequest('save')}
          onDiscard={() => void ws.resolveCloseRequest('discard')}
          onCancel={() => void ws.resolveCloseRequest('cancel')}
        />
      ) : null}
      <PromptHost />
      {prompt && promptTab && !s.closeRequest ? (
        <FileChangedDialog
          name={promptTab.name}
          kind={prompt.kind}
          dirty={isDirty(promptTab)}
          onReload={() => void ws.answerDiskPrompt('reload')}
          onKeepMine={() => void ws.answerDiskPrompt('keep-mine')}
          onKeepInEditor={() => void ws.answerDiskPrompt('keep-in-editor')}
          onCloseTab={() => void ws.answerDiskPrompt('close')}
        />
      ) : null}
      <footer className="statusbar">
        <span className="status-message" data-testid="status" role="status">
          {s.status}
        </span>
        <span className="status-path" title={active?.path ?? undefined}>
          {/* The mark keeps the leading "/" in place in a right-to-left cut box. */}
          {active?.path ? `\u200e${active.path}` : 'Untitled buffer'}
        </span>
        <span className="status-meta">{words !== null && countable ? formatWordCount(words) : ''}</span>
        {markdownActive ? <ModeSwitch mode={s.mode} onChange={ws.setMode} /> : null}
      </footer>
    </main>
  );
}

function ModeSwitch(props: { mode: EditorMode; onChange(mode: EditorMode): void }) {
  const modes: Array<[EditorMode, string]> = [
    ['live', 'Live'],
    ['source', 'Source'],
    ['reading', 'Reading'],
  ];
  return (
    <div className="mode-switch" role="group" aria-label="Editor mode">
      {modes.map(([m, label]) => (
        <button
          key={m}
          type="button"
          className={m === props.mode ? 'active' : undefined}
          aria-pressed={m === props.mode}
          onClick={() => props.onChange(m)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

const EditorPane = memo(function EditorPane(props: {
  ws: Workspace;
  tab: Tab;
  active: boolean;
  mode: EditorMode;
  cursorLine: number | undefined;
  wrap: boolean;
}) {
  const { ws, tab } = props;
  const id = tab.id;
  const onChange = useCallback((text: string) => ws.setTabContent(id, text), [ws, id]);
  const onCursorLine = useCallback((line: number) => ws.rememberCursorLine(id, line), [ws, id]);
  const setHandle = useCallback(
    (h: EditorHandle | null) => {
      if (h) ws.editors.set(id, h);
      else ws.editors.delete(id);
    },
    [ws, id],
  );

  // A plan shown as a plan has no editor until its source is asked for.
  if (showsPlan(tab)) return null;
  if (isEmailPath(tab.path) || isDiagramPath(tab.path)) {
    return (
      <div className="editor-pane viewer-missing" hidden={!props.active}>
        <p>
          {isEmailPath(tab.path) ? 'E-mail files' : 'Diagrams'} can't be shown in this version of Penrik yet.
        </p>
        <p className="viewer-missing-path">{tab.path}</p>
      </div>
    );
  }

  const kind = editorKind(tab.path ?? tab.name);
  return (
    <div className="editor-pane" hidden={!props.active}>
      <MarkdownEditor
        ref={setHandle}
        content={tab.content}
        cursorLine={props.cursorLine}
        onCursorLine={onCursorLine}
        // The mode means nothing to a text file; a constant keeps its editor (and undo history) across switches.
        mode={kind === 'markdown' ? props.mode : 'live'}
        documentPath={tab.path}
        kind={kind}
        language={kind === 'text' ? languageOfTab(tab) : undefined}
        wrap={props.wrap}
        onChange={onChange}
      />
    </div>
  );
});
