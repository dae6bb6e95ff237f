// The editor surface: one pane per visited tab, the active one shown. Editors are
// made the first time a tab is shown and then kept hidden, so each keeps its undo
// history and place.
import { lazy, memo, Suspense, useCallback, useRef } from 'react';
import { MarkdownEditor, type EditorHandle } from '../editor/MarkdownEditor';
import { pastePictureOrHtml } from '../pictures/paste';
import { keepPlanAnswer, showsPlan } from '../plan/planTab';
import { editorKind, isDiagramPath, isEmailPath } from '../documents/kinds';
import { languageOfTab } from './language';
import { HtmlPreview, type HtmlPreviewHandle } from '../editor/HtmlPreview';
import { isHtmlPath } from '../documents/kinds';
import type { OutlineFeed } from '../editor/outline';
import type { PreviewOutlineFeed } from '../editor/outlineModel';
import { stepZoom } from '../editor/previewMessages';
import { EditorToolbar, FindHost, usePanels } from './PanelBars';
import { outlineUnavailableReason, showsHtmlPreview } from './panelCommands';
import type { Tab } from './session';
import type { EditorMode, Workspace, WorkspaceState } from './workspace';
import { activeTabOf } from './workspace';
import { patchTab } from './tabs';

// The e-mail and diagram views load with the first tab that shows one.
const EmailView = lazy(() => import('../email/EmailView').then((m) => ({ default: m.EmailView })));
const DiagramPane = lazy(() => import('../diagram/DiagramPane').then((m) => ({ default: m.DiagramPane })));

export function EditorStack(props: { ws: Workspace; s: WorkspaceState; wrap: boolean }) {
  const { ws, s } = props;
  const p = usePanels(ws);
  const active = activeTabOf(s);
  if (s.tabs.length === 0) {
    return (
      <div className="editor-column">
        <EditorToolbar ws={ws} />
        <div className="editor-empty">No document open</div>
      </div>
    );
  }
  const outlineShown = p.outlineOpen && outlineUnavailableReason(ws) === null;
  const editorFeed = outlineShown && !showsHtmlPreview(active) ? ws.panels.outline.editorFeed : null;
  const previewFeed = outlineShown && showsHtmlPreview(active) ? ws.panels.outline.previewFeed : null;
  return (
    <div className="editor-column" hidden={showsPlan(active)}>
      <EditorToolbar ws={ws} />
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
            wrap={p.wordWrap}
            outline={isActive ? editorFeed : null}
            previewOutline={isActive ? previewFeed : null}
            htmlAutoUpdate={p.htmlAutoUpdate}
            htmlZoom={p.htmlZoom}
            htmlRefresh={p.htmlRefresh}
            focusMode={s.focusMode}
          />
        );
      })}
      <FindHost ws={ws} />
      </div>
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
  outline: OutlineFeed | null;
  previewOutline: PreviewOutlineFeed | null;
  htmlAutoUpdate: boolean;
  htmlZoom: number;
  htmlRefresh: number;
  focusMode: boolean;
}) {
  const { ws, tab } = props;
  const preview = useRef<HtmlPreviewHandle | null>(null);
  const id = tab.id;
  // The tab the editor's last text went into: its next text, when the editor says the
  // edit kept the lines holding "```", takes over that tab's plan answer.
  const delivered = useRef<Tab | null>(null);
  const handle = useRef<EditorHandle | null>(null);
  const onChange = useCallback(
    (text: string, sameFencesAs?: string) => {
      const before = delivered.current;
      // The editor hands its text over as it stands, so its document is the one the
      // text was made from.
      ws.setTabContent(id, text, handle.current?.document() ?? undefined);
      const after = ws.tab(id) ?? null;
      if (sameFencesAs !== undefined && before?.id === id && after) keepPlanAnswer(before, after);
      delivered.current = after;
    },
    [ws, id],
  );
  const onCursorLine = useCallback((line: number) => ws.rememberCursorLine(id, line), [ws, id]);
  const setHandle = useCallback(
    (h: EditorHandle | null) => {
      handle.current = h;
      if (h) ws.editors.set(id, h);
      else ws.editors.delete(id);
    },
    [ws, id],
  );

  // A diagram's unsaved XML is the tab's text, against an empty saved text.
  const onDraft = useCallback(
    (xml: string | null) => ws.update((s) => patchTab(s, id, () => ({ content: xml ?? '', savedContent: '' }))),
    [ws, id],
  );

  // A tab shown as a plan has no hidden editor: keeping one in step costs seconds
  // per edit on a large plan.
  if (showsPlan(tab)) return null;

  if (isEmailPath(tab.path) && tab.path) {
    return (
      <div className="editor-pane" hidden={!props.active}>
        <Suspense fallback={null}>
          <EmailView path={tab.path} onStatus={ws.setStatus} onOpenPath={ws.openPathInTab} />
        </Suspense>
      </div>
    );
  }

  if (isDiagramPath(tab.path) && tab.path) {
    return (
      <div className="editor-pane" hidden={!props.active}>
        <Suspense fallback={null}>
          <DiagramPane
            key={tab.extReload ?? 0}
            path={tab.path}
            onStatus={ws.setStatus}
            onFocus={ws.toggleFocusMode}
            focusActive={props.focusMode}
            draft={tab.content === '' ? null : tab.content}
            onDraft={onDraft}
          />
        </Suspense>
      </div>
    );
  }

  const kind = editorKind(tab.path ?? tab.name);
  const html = isHtmlPath(tab.path ?? tab.name);
  const view = html ? (tab.htmlView ?? 'preview') : 'source';
  if (html && props.active) ws.panels.previewJump = (i) => preview.current?.outlineJump(i);
  const editor = (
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
        // Markdown always wraps: the flag would only rebuild its editor (and its history).
        wrap={kind === 'text' ? props.wrap : true}
        onChange={onChange}
        onPaste={pastePictureOrHtml}
        outline={props.outline}
        onActiveFormats={props.active && kind === 'markdown' ? ws.panels.setActiveFormats : null}
      />
  );
  if (!html) {
    return (
      <div className="editor-pane" hidden={!props.active} data-tab-id={tab.id}>
        {editor}
      </div>
    );
  }
  // An HTML file: its text, its preview, or both side by side. The editor stays
  // mounted in every view so its history lives on.
  return (
    <div className={`editor-pane html-pane html-${view}${view === 'split' ? ' split' : ''}`} hidden={!props.active} data-tab-id={tab.id}>
      <div className="html-source" hidden={view === 'preview'}>
        {editor}
      </div>
      {view !== 'source' && props.active ? (
        <div className="html-preview">
          <HtmlPreview
            ref={preview}
            content={tab.content}
            autoUpdate={props.htmlAutoUpdate}
            refreshKey={props.htmlRefresh}
            zoom={props.htmlZoom}
            onZoomGesture={(dir) => ws.panels.setHtmlZoom(stepZoom(ws.panels.get().htmlZoom, dir))}
            outline={props.previewOutline}
          />
        </div>
      ) : null}
    </div>
  );
});
