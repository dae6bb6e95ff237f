// The application frame: tab bar on top, the editor in the middle, the status bar at
// the bottom and the dialogs above. The workspace it shows is made outside it (and
// outside the error boundary), so "Try again" after an error shows the same tabs.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { readBoolPref } from './prefs';
import { PromptHost } from './prompt';
import { onCaptureSettingsChange, openAbout, openSettings, openTips, SettingsHost } from '../settings/settingsHost';
import { KbEntryPanel, KbSidebarList, newKbEntry, startKb } from '../kb/KbSidebar';
import { addToKb } from '../kb/kbSession';
import { answerSyncGuard, startSyncRunner, syncAll, useSyncRunnerState } from '../sync/appSync';
import { SyncGuardDialog } from '../sync/SyncGuardDialog';
import { registerSyncSections } from '../sync/syncSectionsEntry';
import { syncTargetKey, syncTargets } from '../sync/targets';
import { BackupDialogs } from '../backup/BackupDialogs';
import { startBackups } from '../backup/connect';
import { isMarkdownPath } from '../documents/kinds';
import { FileChangedDialog, RecentFilesDialog, UnreachableBar, UnsavedChangesDialog } from './dialogs';
import { DeleteConfirmDialog, FolderSidebar } from './FolderSidebar';
import { Ribbon } from './Ribbon';
import { PlanSourceBar, PlanSurface, newPlanTab } from '../plan/planTab';
import { EditorStack } from './EditorStack';
import { FormatBar, OutlineHost, StatusOutlineButton } from './PanelBars';
import { pastePictureOrHtml } from '../pictures/paste';
import { applyLook } from './look';
import { startCapture } from '../capture/startCapture';
import { QrInsertHost } from '../qr/QrInsertHost';
import { installPageEvents } from './pageEvents';
import { prefetchAfterStart } from './prefetch';
import { isDirty, type Tab } from './session';
import { StatusBar } from './StatusBar';
import { TabBar } from './TabBar';
import { vaultRoot } from './vaults';
import { newDiagramFolder, newDiagramFromDialog } from '../diagram/newDiagram';
import { activeTabOf, type Workspace } from './workspace';

// The export dialogs load when one is first shown.
const ExportDialogs = lazy(() => import('../export/ExportDialogs').then((m) => ({ default: m.ExportDialogs })));

export function windowTitle(tab: Tab | null): string {
  return tab ? `${tab.name}${isDirty(tab) ? ' *' : ''} - Penrik` : 'Penrik';
}

export function App(props: { workspace: Workspace }) {
  const ws = props.workspace;
  const s = useSyncExternalStore(ws.subscribe, ws.get);
  const active = activeTabOf(s);
  const [wrap] = useState(() => readBoolPref('wordWrap', true));
  const panels = useSyncExternalStore(ws.panels.subscribe, ws.panels.get);
  const kbOutline = panels.outlineOpen && s.sidebarOpen && s.sidebarView === 'kb' ? ws.panels.outline.editorFeed : null;

  // The look, Quick Capture and the start-up begin as the first render is put in
  // place, before the page first paints: the shell's answers to the start's questions
  // are taken then, instead of after that paint.
  useLayoutEffect(() => applyLook(s.theme, s.fontStack), [s.theme, s.fontStack]);

  // Quick Capture is ready before the start-up hands it the links that waited.
  useLayoutEffect(() => startCapture(ws), [ws]);

  // Shell events first, then the start-up sequence (which takes the queued requests).
  useLayoutEffect(() => {
    performance.mark('penrik:rendered');
    const stop = ws.listenToShell();
    void ws.startUp();
    return stop;
  }, [ws]);

  useEffect(() => installPageEvents(ws), [ws]);
  // The dialogs' code is fetched once the start is over.
  useEffect(() => (s.ready ? prefetchAfterStart() : undefined), [s.ready]);
  // The Knowledge Base follows the workspace from the start (its capture shortcut too).
  useEffect(() => startKb(ws), [ws]);
  // Every sync run of the page starts from the runner.
  useEffect(() => startSyncRunner(ws), [ws]);
  useEffect(() => registerSyncSections(), []);
  const sync = useSyncRunnerState();
  useEffect(() => startBackups(ws), [ws]);

  // The tab rows follow the settings as they are changed there.
  useEffect(
    () => onCaptureSettingsChange((c) => ws.update(() => ({ tabLayout: c.tabLayout, tabMaxRows: c.tabMaxRows }))),
    [ws],
  );
  const look = useMemo(
    () => ({ theme: s.theme, fontStack: s.fontStack, setTheme: ws.setTheme, setFontStack: ws.setFontStack }),
    [s.theme, s.fontStack, ws],
  );

  // One function for the whole life of the frame, so the sidebar's rows are not drawn
  // again on each change of the workspace.
  const openPathInTab = useCallback((path: string) => void ws.openPathInTab(path), [ws]);

  const title = windowTitle(active);
  useEffect(() => {
    document.title = title;
  }, [title]);

  const closeTabs = useMemo(
    () => (s.closeRequest ? s.tabs.filter((t) => s.closeRequest!.ids.includes(t.id) && isDirty(t)) : []),
    [s.closeRequest, s.tabs],
  );
  const prompt = s.diskPrompts.find((p) => s.tabs.some((t) => t.id === p.tabId));
  const promptTab = prompt ? s.tabs.find((t) => t.id === prompt.tabId) : undefined;

  const kbShown = s.sidebarOpen && s.sidebarView === 'kb';
  const folderSidebarShown = s.sidebarOpen && s.sidebarView === 'vault' && !s.focusMode;
  const unreachable = active && s.unreachable.includes(active.id) ? active : null;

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
          layout={s.tabLayout}
          maxRows={s.tabMaxRows}
          onActivate={ws.setActiveTabId}
          onClose={ws.handleCloseTab}
          onNew={(kind) => ws.handleNew(kind)}
          onNewPlan={() => newPlanTab(ws)}
          onOpen={() => void ws.handleOpen()}
          onReorder={ws.reorderTab}
          onTogglePin={ws.togglePin}
          onCloseOthers={ws.closeOthers}
          onCloseToRight={ws.closeToRight}
          onNewKbEntry={() => void newKbEntry(ws)}
          onNewDiagram={
            s.diagramAvailable
              ? () => {
                  const vault = s.vaults.find((v) => v.id === s.activeVaultId);
                  const host = { setStatus: ws.setStatus, openPathInTab: ws.openPathInTab, reloadTree: ws.sidebar.reloadTree };
                  void newDiagramFromDialog(host, newDiagramFolder(vault ? vaultRoot(vault) : null, active?.path ?? null));
                }
              : undefined
          }
          onNewKbEntryFromTab={(id) => {
            const tab = ws.tab(id);
            if (tab) void addToKb(tab.content, tab.name, tab.path ?? null);
          }}
          onRename={(id) => void ws.renameTab(id)}
          onReload={(id) => void ws.reloadTab(id)}
          onCopyPath={(id) => void ws.copyPath(id)}
          onReveal={(id) => void ws.revealTab(id)}
        />
      </header>
      <section className="body">
        <Ribbon
          onSidebar={ws.toggleSidebar}
          onKnowledgeBase={ws.toggleKbView}
          onOpen={() => void ws.handleOpen()}
          onRecent={ws.openRecentDialog}
          onSettings={() => openSettings()}
          onTips={openTips}
          onAbout={openAbout}
          onFocusMode={ws.toggleFocusMode}
          onFullscreen={() => void ws.toggleFullscreen()}
          onTabLayout={ws.toggleTabLayout}
          kbActive={kbShown}
          updateAvailable={false}
          focusMode={s.focusMode}
          fullscreen={s.fullscreen}
          tabLayout={s.tabLayout}
          sidebarOpen={s.sidebarOpen && s.sidebarView === 'vault'}
          showOpenFromFiles={false}
        />
        {folderSidebarShown ? (
          <FolderSidebar
            sidebar={ws.sidebar}
            vaults={s.vaults}
            activeVaultId={s.activeVaultId}
            tree={s.vaultTree}
            head={s.treeHead}
            expanded={s.treeExpanded}
            width={s.sidebarWidth}
            activePath={active?.path ?? null}
            diagramAvailable={s.diagramAvailable}
            openPathInTab={openPathInTab}
          />
        ) : null}
        {kbShown ? (
          <aside className="kb-sidebar" aria-label="Knowledge Base" style={{ width: s.sidebarWidth }}>
            <KbSidebarList
              ws={ws}
              width={s.sidebarWidth}
              onWidthChange={(w) => ws.sidebar.setWidth(w)}
              onResync={() => syncAll(false)}
              syncing={sync.status.running.includes('kb')}
              syncKeyOf={(root) => {
                const target = syncTargets(sync.settings, root)[0];
                return target ? syncTargetKey(target) : null;
              }}
              lastSyncMs={sync.settings.kbLastSyncMs ?? null}
            />
          </aside>
        ) : null}
        <div className={`editor-panel ${panelMode}`}>
          {kbShown ? (
            <KbEntryPanel
              ws={ws}
              onPaste={pastePictureOrHtml}
              toolbar={(editor) => (
                <FormatBar ws={ws} editor={() => editor} />
              )}
              editorRef={(h) => {
                ws.panels.kbEditor = h;
              }}
              outline={kbOutline}
              onActiveFormats={ws.panels.setActiveFormats}
            />
          ) : (
            <>
              {unreachable ? (
                <UnreachableBar
                  name={unreachable.name}
                  onRetry={() => void ws.disk.retry(unreachable.id)}
                  onSaveCopy={() => void ws.handleSaveAs()}
                  onCloseTab={() => ws.handleCloseTab(unreachable.id)}
                />
              ) : null}
              <PlanSourceBar host={ws} tab={active} />
            </>
          )}
          <div className="editor-surface" hidden={kbShown}>
            <EditorStack ws={ws} s={s} wrap={wrap} />
            <PlanSurface host={ws} tab={active} />
          </div>
          <OutlineHost ws={ws} />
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
      {s.exportError !== null || s.planExport ? (
        <Suspense fallback={null}>
          <ExportDialogs
            exportError={s.exportError}
            planExport={s.planExport}
            onCloseError={() => ws.update(() => ({ exportError: null }))}
            onClosePlan={() => ws.update(() => ({ planExport: null }))}
          />
        </Suspense>
      ) : null}
      <PromptHost />
      <SettingsHost look={look} />
      <QrInsertHost />
      <BackupDialogs />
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
      {sync.question ? <SyncGuardDialog guard={sync.question.guard} onAnswer={answerSyncGuard} /> : null}
      {s.deleteRequest ? <DeleteConfirmDialog request={s.deleteRequest} onAnswer={ws.sidebar.answerDelete} /> : null}
      <StatusBar
        status={s.status}
        active={active}
        mode={s.mode}
        onMode={ws.setMode}
        theme={s.theme}
        fontStack={s.fontStack}
        onCycleTheme={ws.cycleTheme}
        onCycleFontStack={ws.cycleFontStack}
        outlineButton={<StatusOutlineButton ws={ws} />}
      />
      {s.dropOverlay ? (
        <div className="drop-overlay">
          <div className="drop-overlay-card">Drop to open in Penrik</div>
        </div>
      ) : null}
    </main>
  );
}
