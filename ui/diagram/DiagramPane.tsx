// A diagram tab: the read-only view by default, the editor while the user edits
// (when it is installed). While the view is shown the file is watched, and the view
// is built anew when it changes on disk.
import { useEffect, useRef, useState } from 'react';
import { imageFileChanged } from '../pictures/references';
import { DiagramEditor } from './DiagramEditor';
import { DiagramView } from './DiagramView';
import { sameStat, statDiagram, useDiskPoll, type DiagramStat } from './files';
import {
  DIAGRAM_EDIT_EVENT,
  diagramEditorAvailable,
  samePath,
  takeDiagramEditRequest,
  type DiagramRequestDetail,
} from './requests';

export interface DiagramPaneProps {
  path: string;
  variant?: 'desktop' | 'mobile';
  onStatus: (text: string) => void;
  /** The tab's unsaved diagram XML, or nothing. */
  draft?: string | null;
  onDraft?: (xml: string | null) => void;
  onFocus?: () => void;
  focusActive?: boolean;
  /** The file's text when the caller has read it already (the phone layout). */
  text?: string;
}

const noop = () => {};

// Read through a call, so a check made before an await is not taken as still true after it.
function currentStat(ref: { current: DiagramStat }): DiagramStat {
  return ref.current;
}

export function DiagramPane(props: DiagramPaneProps) {
  const { path } = props;
  const desktop = (props.variant ?? 'desktop') === 'desktop';
  const [editing, setEditing] = useState(false);
  const [draftPending, setDraftPending] = useState(() => typeof props.draft === 'string' && props.draft !== '');
  const [editorAvailable, setEditorAvailable] = useState(false);
  const [reloadCount, setReloadCount] = useState(0);
  const [page, setPage] = useState(0);
  const watchedStat = useRef<DiagramStat>('unknown');
  const draftPendingRef = useRef(draftPending);
  draftPendingRef.current = draftPending;
  const pathRef = useRef(path);
  pathRef.current = path;

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    void diagramEditorAvailable().then((ok) => {
      if (!live) return;
      setEditorAvailable(ok);
      if (ok && (takeDiagramEditRequest(path) || draftPendingRef.current)) setEditing(true);
    });
    const onEditRequest = (e: Event) => {
      const detail = (e as CustomEvent<DiagramRequestDetail>).detail;
      if (!detail || !samePath(detail.path, path)) return;
      void diagramEditorAvailable().then((ok) => {
        if (live && ok && takeDiagramEditRequest(path)) setEditing(true);
      });
    };
    window.addEventListener(DIAGRAM_EDIT_EVENT, onEditRequest);
    return () => {
      live = false;
      window.removeEventListener(DIAGRAM_EDIT_EVENT, onEditRequest);
    };
  }, [path, desktop]);

  const watching = desktop && props.text === undefined && !editing;

  useEffect(() => {
    if (!watching) return;
    let live = true;
    watchedStat.current = 'unknown';
    void statDiagram(path).then((stat) => {
      if (live) watchedStat.current = stat;
    });
    return () => {
      live = false;
    };
  }, [watching, path, reloadCount]);

  useDiskPoll(watching, async () => {
    if (watchedStat.current === 'unknown') return;
    const asked = path;
    const stat = await statDiagram(asked);
    // The path changed, or the watch restarted, while the stat was under way.
    const base = currentStat(watchedStat);
    if (asked !== pathRef.current || base === 'unknown') return;
    if (stat === 'unknown' || sameStat(stat, base)) return;
    watchedStat.current = stat;
    setReloadCount((n) => n + 1);
    imageFileChanged(asked);
  });

  if (editing) {
    return (
      <DiagramEditor
        path={path}
        onDone={() => {
          setDraftPending(false);
          setEditing(false);
          setReloadCount((n) => n + 1);
        }}
        onStatus={props.onStatus}
        draft={props.draft ?? null}
        onDraft={props.onDraft ?? noop}
        onFocus={props.onFocus ?? noop}
        focusActive={props.focusActive ?? false}
      />
    );
  }
  return (
    <DiagramView
      key={reloadCount}
      path={path}
      text={props.text}
      variant={props.variant}
      onStatus={props.onStatus}
      onEdit={editorAvailable ? () => setEditing(true) : undefined}
      page={page}
      onPage={setPage}
    />
  );
}
