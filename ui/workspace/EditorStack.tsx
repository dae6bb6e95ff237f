// The editor surface: one pane per visited tab, the active one shown. Editors are
// made the first time a tab is shown and then kept hidden, so each keeps its undo
// history and place.
import { memo, useCallback, useEffect, useState } from 'react';
import { MarkdownEditor, type EditorHandle } from '../editor/MarkdownEditor';
import { pastePictureOrHtml } from '../pictures/paste';
import { showsPlan } from '../plan/planTab';
import { EmailView } from '../email/EmailView';
import { editorKind, isDiagramPath, isEmailPath } from '../documents/kinds';
import { languageOfTab } from './language';
import { DiagramEditor } from '../diagram/DiagramEditor';
import { DIAGRAM_EDIT_EVENT, diagramEditorAvailable, samePath, takeDiagramEditRequest } from '../diagram/requests';
import type { Tab } from './session';
import type { EditorMode, Workspace, WorkspaceState } from './workspace';
import { activeTabOf } from './workspace';

export function EditorStack(props: { ws: Workspace; s: WorkspaceState; wrap: boolean }) {
  const { ws, s } = props;
  const active = activeTabOf(s);
  if (s.tabs.length === 0) return <div className="editor-empty">No document open</div>;
  return (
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
            wrap={props.wrap}
          />
        );
      })}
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

  // A tab shown as a plan has no hidden editor: keeping one in step costs seconds
  // per edit on a large plan.
  if (showsPlan(tab)) return null;

  if (isEmailPath(tab.path) && tab.path) {
    return (
      <div className="editor-pane" hidden={!props.active}>
        <EmailView path={tab.path} onStatus={ws.setStatus} onOpenPath={ws.openPathInTab} />
      </div>
    );
  }

  if (isDiagramPath(tab.path) && tab.path) {
    return (
      <div className="editor-pane" hidden={!props.active}>
        <DiagramTab ws={ws} id={id} path={tab.path} content={tab.content} />
      </div>
    );
  }

  const kind = editorKind(tab.path ?? tab.name);
  return (
    <div className="editor-pane" hidden={!props.active} data-tab-id={tab.id}>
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
        onPaste={pastePictureOrHtml}
      />
    </div>
  );
});

// A diagram tab: the diagram editor when it is installed and asked for (a stand-in
// until the diagram's own view takes this place).
function DiagramTab(props: { ws: Workspace; id: string; path: string; content: string }) {
  const { ws, id, path } = props;
  const [available, setAvailable] = useState<boolean | null>(null);
  // A tab that holds a draft opens straight into the editor.
  const [editing, setEditing] = useState(() => props.content !== '');
  useEffect(() => {
    let live = true;
    const take = () =>
      void diagramEditorAvailable().then((yes) => {
        if (!live) return;
        setAvailable(yes);
        if (yes && takeDiagramEditRequest(path)) setEditing(true);
      });
    take();
    const onEdit = (e: Event) => {
      const p = (e as CustomEvent<{ path?: unknown }>).detail?.path;
      if (typeof p === 'string' && samePath(p, path)) take();
    };
    window.addEventListener(DIAGRAM_EDIT_EVENT, onEdit);
    return () => {
      live = false;
      window.removeEventListener(DIAGRAM_EDIT_EVENT, onEdit);
    };
  }, [path]);
  const onDraft = useCallback((xml: string | null) => ws.setTabContent(id, xml ?? ''), [ws, id]);
  if (available && editing) {
    return (
      <DiagramEditor
        path={path}
        onDone={() => setEditing(false)}
        onStatus={ws.setStatus}
        draft={props.content || null}
        onDraft={onDraft}
        onFocus={ws.toggleFocusMode}
        focusActive={false}
      />
    );
  }
  return (
    <div className="viewer-missing">
      <p>Diagrams can't be shown in this version of Penrik yet.</p>
      <p className="viewer-missing-path">{path}</p>
      {available ? (
        <button type="button" title="Edit the diagram" onClick={() => setEditing(true)}>
          Edit
        </button>
      ) : null}
    </div>
  );
}
