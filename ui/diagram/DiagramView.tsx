// A diagram shown read-only: drawn by the hidden renderer and fitted into the tab,
// page by page, with the picture viewer for zooming.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { baseName } from '../documents/paths';
import { openMediaViewer } from '../pictures/viewer';
import { errorText } from '../shell/invoke';
import { DiagramToolbar } from './DiagramToolbar';
import { parseDiagram, readDiagramText, type ParsedDiagram } from './files';
import { Icon } from './icons';
import { prepareRenderer, renderDrawio, resizeSvg, svgDataUrl, svgObjectUrl, type RenderResult } from './render';
import './diagram.css';

export interface DiagramViewProps {
  path: string;
  /** The file's text when the caller has read it already. */
  text?: string;
  variant?: 'desktop' | 'mobile';
  onStatus: (text: string) => void;
  /** Absent when the editor is not offered. */
  onEdit?: () => void;
  page: number;
  onPage: (index: number) => void;
}

const MARGIN = 24;
const MAX_SCALE = 2;
const MIN_SCALE = 0.05;

/** The picture's size fitted into the stage; null until both are known. */
export function fittedSize(
  drawn: { width: number; height: number },
  stage: { width: number; height: number },
): { width: number; height: number } | null {
  if (stage.width <= 0 || stage.height <= 0) return null;
  const scale = Math.max(
    MIN_SCALE,
    Math.min((stage.width - 2 * MARGIN) / drawn.width, (stage.height - 2 * MARGIN) / drawn.height, MAX_SCALE),
  );
  return { width: Math.round(drawn.width * scale), height: Math.round(drawn.height * scale) };
}

/** A page drawn for this view, with the address its picture is shown from. */
interface DrawnPage extends RenderResult {
  url: string;
}

/**
 * The pages of one diagram drawn so far, kept so a switch back shows the picture the
 * engine already decoded; their addresses are given up when the diagram changes.
 */
function useDrawnPages(parsed: ParsedDiagram | null): Map<number, DrawnPage> {
  const pages = useMemo(() => new Map<number, DrawnPage>(), [parsed]);
  useEffect(
    () => () => {
      for (const p of pages.values()) URL.revokeObjectURL(p.url);
      pages.clear();
    },
    [pages],
  );
  return pages;
}

function isBlank(text: string): boolean {
  return text.replace(/^\uFEFF/, '').trim() === '';
}

export function DiagramView(props: DiagramViewProps) {
  const { path, text, onEdit } = props;
  const variant = props.variant ?? 'desktop';
  const name = baseName(path);
  const [parsed, setParsed] = useState<ParsedDiagram | null>(null);
  const [rendered, setRendered] = useState<DrawnPage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [empty, setEmpty] = useState(false);
  const [stageSize, setStageSize] = useState<{ width: number; height: number } | null>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const onStatus = useRef(props.onStatus);
  onStatus.current = props.onStatus;

  useEffect(() => {
    let live = true;
    setParsed(null);
    setRendered(null);
    setError(null);
    setEmpty(false);
    prepareRenderer();
    (async () => {
      try {
        const body = text ?? (await readDiagramText(path));
        if (!live) return;
        if (isBlank(body)) setEmpty(true);
        else setParsed(parseDiagram(body));
      } catch (e) {
        if (live) setError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [path, text]);

  const pages = parsed?.pages ?? [];
  const pageShown = props.page < pages.length ? props.page : 0;
  const drawnPages = useDrawnPages(parsed);

  useEffect(() => {
    if (!parsed) return;
    const kept = drawnPages.get(pageShown);
    if (kept) {
      setRendered(kept);
      return;
    }
    let live = true;
    setRendered(null);
    renderDrawio(parsed.xml, pageShown).then(
      (r) => {
        if (!live) return;
        if (r.width <= 2 && r.height <= 2 && parsed.pages.length === 1) {
          setEmpty(true);
          return;
        }
        // One picture address per drawing: the engine reads the SVG from it as it
        // stands, with no text encoding of megabytes on the page's thread.
        const page = { ...r, url: svgObjectUrl(r.svg) };
        drawnPages.set(pageShown, page);
        setRendered(page);
        onStatus.current(`${name}: view only`);
      },
      (e: unknown) => {
        if (live) setError(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [parsed, pageShown, name, drawnPages]);

  useLayoutEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const measure = () => {
      const width = stage.clientWidth;
      const height = stage.clientHeight;
      setStageSize((old) => (old && old.width === width && old.height === height ? old : { width, height }));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [rendered]);

  const pageName = pages[pageShown] ?? name;
  const openFullScreen = () => {
    if (!rendered) return;
    const title = pages.length > 1 ? `${name}: ${pageName}` : name;
    const url = svgDataUrl(resizeSvg(rendered.svg, rendered.width * 2, rendered.height * 2));
    openMediaViewer([{ kind: 'image', title, load: async () => url, ocrSource: () => null }], 0);
  };

  const fitted = rendered && stageSize ? fittedSize(rendered, stageSize) : null;

  let body;
  if (empty) {
    body = (
      <div className="diagram-message">
        <strong>This diagram is empty.</strong>
        <span>{onEdit ? 'Press Edit to draw it.' : 'Nothing has been drawn in it yet.'}</span>
      </div>
    );
  } else if (error !== null) {
    body = (
      <div className="diagram-message" role="alert">
        <Icon name="alert" size={28} />
        <strong>This diagram can't be shown.</strong>
        <span>{error}</span>
      </div>
    );
  } else {
    body = (
      <div className="diagram-stage" ref={stageRef}>
        {rendered && fitted ? (
          <button type="button" className="diagram-paper" aria-label="Open full screen to zoom" onClick={openFullScreen}>
            <img
              src={rendered.url}
              width={fitted.width}
              height={fitted.height}
              alt={pageName}
              draggable={false}
            />
          </button>
        ) : (
          <div className="diagram-loading">Drawing the diagram…</div>
        )}
      </div>
    );
  }

  const linked = rendered && !empty && error === null ? rendered.linkedImages : 0;
  return (
    <div className={`diagram-view diagram-view-${variant}`}>
      {variant === 'desktop' ? (
        <DiagramToolbar
          mode="view"
          canEdit={Boolean(onEdit)}
          onMode={(m) => {
            if (m === 'edit') onEdit?.();
          }}
          canSave={false}
          onSave={() => {}}
          pages={pages}
          page={pageShown}
          onPage={props.onPage}
          onFullScreen={rendered ? openFullScreen : undefined}
        />
      ) : (
        <div className="diagram-bar">
          {pages.length > 1 ? (
            <label className="diagram-page">
              Page
              <select value={pageShown} onChange={(e) => props.onPage(Number(e.target.value))}>
                {pages.map((p, i) => (
                  <option key={i} value={i}>
                    {p}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          {onEdit ? null : (
            <span className="diagram-readonly" title="Diagrams open read-only in this version">
              <Icon name="eye" /> View only
            </span>
          )}
          <span className="diagram-bar-grow" />
          {onEdit ? (
            <button type="button" className="diagram-btn diagram-btn-primary" onClick={onEdit}>
              <Icon name="pencil" /> Edit
            </button>
          ) : null}
          <button type="button" className="diagram-btn" disabled={!rendered} onClick={openFullScreen}>
            <Icon name="maximize" /> Full screen
          </button>
        </div>
      )}
      {body}
      {linked > 0 ? (
        <div className="diagram-note">
          {linked === 1 ? '1 icon' : `${linked} icons`} in this diagram can't be shown yet. They appear as blank boxes.
        </div>
      ) : null}
    </div>
  );
}
