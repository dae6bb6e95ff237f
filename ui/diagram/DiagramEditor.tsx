// The diagram editor of a diagram tab: the editor in a frame that may only run
// scripts, reached by frame messages alone, with its toolbar and bars.
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { openExternal, writeDiagramFile } from '../documents/documents';
import { imageFileChanged } from '../pictures/references';
import { DiagramToolbar } from './DiagramToolbar';
import { EditorSession, fileNameOf, type SaveState, type SessionDeps } from './editorSession';
import { readDiagramText, statDiagram, useDiskPoll } from './files';
import { DIAGRAM_SAVE_EVENT, samePath } from './requests';
import './diagramEditor.css';

export interface DiagramEditorProps {
  path: string;
  onDone: () => void;
  onStatus: (text: string) => void;
  draft: string | null;
  onDraft: (xml: string | null) => void;
  onFocus: () => void;
  focusActive: boolean;
}

const STATUS_TEXT: Record<SaveState, string> = {
  idle: '',
  dirty: 'Unsaved changes',
  saving: 'Saving…',
  saved: 'Saved',
  error: 'Not saved',
  conflict: 'Not saved',
};

export function DiagramEditor(props: DiagramEditorProps) {
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  // The latest callbacks, so that the session made for this path keeps reaching them.
  const latest = useRef(props);
  latest.current = props;

  const session = useMemo(() => {
    const deps: SessionDeps = {
      path: props.path,
      draft: props.draft,
      onDraft: (xml) => latest.current.onDraft(xml),
      onStatus: (text) => latest.current.onStatus(text),
      onDone: () => latest.current.onDone(),
      post: (message) => frameRef.current?.contentWindow?.postMessage(message, '*'),
      readText: readDiagramText,
      stat: statDiagram,
      write: writeDiagramFile,
      fileChanged: imageFileChanged,
      openExternal,
      saveFile: async (path, name, base64) => (await import('./editorExports')).saveEditorFile(path, name, base64),
      savePdf: async (path, html) => (await import('./editorExports')).saveEditorPdf(path, html),
    };
    return new EditorSession(deps);
    // The draft counts only when the editor opens: later drafts are the editor's own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.path]);

  const view = useSyncExternalStore(
    (fn) => session.subscribe(fn),
    () => session.view,
  );

  useEffect(() => {
    void session.load();
    return () => session.dispose();
  }, [session]);

  // Only the frame's own window speaks for the editor.
  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      const frame = frameRef.current?.contentWindow;
      if (!frame || e.source !== frame) return;
      session.receive(e.data);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [session]);

  // The application's Save for this tab.
  useEffect(() => {
    const onSave = (e: Event) => {
      const path = (e as CustomEvent<{ path?: unknown }>).detail?.path;
      if (typeof path === 'string' && samePath(path, props.path)) void session.flush();
    };
    window.addEventListener(DIAGRAM_SAVE_EVENT, onSave);
    return () => window.removeEventListener(DIAGRAM_SAVE_EVENT, onSave);
  }, [session, props.path]);

  useDiskPoll(view.frameAddress !== null && !view.loadError, () => session.watch());

  const name = fileNameOf(props.path);
  const conflict = view.conflict;
  const status = STATUS_TEXT[view.saveState];

  return (
    <div className="diagram-view diagram-view-desktop diagram-editing">
      <DiagramToolbar
        mode="edit"
        canEdit
        onMode={(mode) => {
          if (mode === 'view') session.leave();
        }}
        canSave={session.canSave}
        onSave={() => void session.flush()}
        onPresent={view.presentAvailable ? () => session.present() : undefined}
        onFocus={props.onFocus}
        focusActive={props.focusActive}
        status={status}
        statusTone={view.saveState === 'error' || view.saveState === 'conflict' ? 'warn' : 'normal'}
      />
      {conflict ? (
        <div className="unreachable-bar" role="alert">
          <span className="unreachable-text">
            {conflict.kind === 'modified' ? (
              <>
                <b>{name}</b> was changed outside Penrik while you had unsaved changes.
              </>
            ) : (
              <>
                <b>{name}</b> was deleted or moved outside Penrik. Your diagram is still here.
              </>
            )}
          </span>
          {conflict.kind === 'modified' ? (
            <>
              <button type="button" className="modal-primary" onClick={() => session.keepMine()}>
                Keep mine
              </button>
              <button type="button" onClick={() => session.useOther()}>
                Use the other version
              </button>
            </>
          ) : (
            <>
              <button type="button" className="modal-primary" onClick={() => void session.saveAgain()}>
                Save it again
              </button>
              <button type="button" onClick={() => session.leaveDeleted()}>
                Leave it deleted
              </button>
            </>
          )}
        </div>
      ) : null}
      {view.leaveAsked ? (
        <div className="unreachable-bar" role="alert">
          <span className="unreachable-text">Save your changes to {name} before leaving the editor?</span>
          <button type="button" className="modal-primary" onClick={() => void session.leaveSaving()}>
            Save
          </button>
          <button type="button" onClick={() => session.leaveDiscarding()}>
            Don't save
          </button>
          <button type="button" onClick={() => session.leaveCancelled()}>
            Cancel
          </button>
        </div>
      ) : null}
      {view.startFailed && !view.loadError ? (
        <div className="unreachable-bar" role="alert">
          <span className="unreachable-text">
            The diagram editor did not start. Close this tab and open the diagram again. If it keeps happening, send us
            this: <code className="diagram-trouble">{view.troubles.length ? view.troubles.join(' | ') : 'no report from the editor'}</code>
          </span>
        </div>
      ) : null}
      {view.loadError ? (
        <div className="diagram-message" role="alert">
          <b>This diagram can't be edited.</b>
          <p>{view.loadError}</p>
        </div>
      ) : (
        <div className="diagram-editor-stage">
          {view.frameAddress ? (
            <iframe
              ref={frameRef}
              className="diagram-editor-frame"
              title={`Diagram editor: ${name}`}
              sandbox="allow-scripts"
              src={view.frameAddress}
            />
          ) : (
            <div className="diagram-loading">Opening the editor…</div>
          )}
          {view.frameAddress && !view.started ? (
            <div className="diagram-editor-cover">
              <div className="diagram-loading">Opening the editor…</div>
            </div>
          ) : null}
        </div>
      )}
    </div>
  );
}
