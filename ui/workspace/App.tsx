// The application frame: tab bar on top, the editor in the middle, the status bar at
// the bottom and the dialogs above. The workspace it shows is made outside it (and
// outside the error boundary), so "Try again" after an error shows the same tabs.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { readBoolPref, readNumberPref, readStringPref } from './prefs';
import { PromptHost } from './prompt';
import { SettingsHost } from '../settings/settingsHost';
import { isMarkdownPath } from '../documents/kinds';
import { FileChangedDialog, RecentFilesDialog, UnsavedChangesDialog } from './dialogs';
import { PlanSourceBar, PlanSurface, newPlanTab } from '../plan/planTab';
import { EditorStack } from './EditorStack';
import { applyLook, readFontStack, readTheme } from './look';
import { installPageEvents } from './pageEvents';
import { isDirty, type Tab } from './session';
import { StatusBar } from './StatusBar';
import { TabBar } from './TabBar';
import { activeTabOf, type Workspace } from './workspace';

export function windowTitle(tab: Tab | null): string {
  return tab ? `${tab.name}${isDirty(tab) ? ' *' : ''} - Penrik` : 'Penrik';
}

export function App(props: { workspace: Workspace }) {
  const ws = props.workspace;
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

  useEffect(() => installPageEvents(ws), [ws]);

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
            <EditorStack ws={ws} s={s} wrap={wrap} />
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
      <SettingsHost />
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
      <StatusBar status={s.status} active={active} mode={s.mode} onMode={ws.setMode} />
    </main>
  );
}
