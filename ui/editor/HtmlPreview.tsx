// The live preview of an HTML file: a sandboxed frame, served by the shell under a
// scheme of its own whose policy lets the document's scripts run but keeps it off the
// page, its storage, the command bridge and the program's schemes. The frame's tiny
// loader takes the document by message and writes it in.
import { useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from 'react';
import type { PreviewOutlineFeed } from './outlineModel';
import { previewDocument, readFrameMessage } from './previewMessages';
import './panels.css';

export const PREVIEW_URL = 'penrik-preview://localhost/frame.html';
export const AUTO_UPDATE_MS = 300;

export interface HtmlPreviewHandle {
  outlineJump(index: number): void;
}

export interface HtmlPreviewProps {
  content: string;
  autoUpdate: boolean;
  refreshKey: number;
  zoom: number;
  onZoomGesture: (dir: 1 | -1 | 0) => void;
  outline: PreviewOutlineFeed | null;
  ref?: Ref<HtmlPreviewHandle>;
}

export function HtmlPreview(props: HtmlPreviewProps) {
  const { content, autoUpdate, refreshKey, zoom, outline } = props;
  const [shown, setShown] = useState(content);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const shownRef = useRef(shown);
  shownRef.current = shown;

  useEffect(() => {
    if (!autoUpdate) return;
    const timer = setTimeout(() => setShown(latest.current.content), AUTO_UPDATE_MS);
    return () => clearTimeout(timer);
  }, [content, autoUpdate]);

  const firstRefresh = useRef(refreshKey);
  useEffect(() => {
    if (refreshKey !== firstRefresh.current) setShown(latest.current.content);
  }, [refreshKey]);

  const post = (message: object) => frameRef.current?.contentWindow?.postMessage(message, '*');

  useEffect(() => {
    const onMessage = (e: MessageEvent) => {
      const win = frameRef.current?.contentWindow;
      if (!win || e.source !== win) return;
      const m = readFrameMessage(e.data);
      if (!m) return;
      const p = latest.current;
      switch (m.type) {
        case 'loader':
          post({ type: 'penrik-preview-doc', html: previewDocument(shownRef.current) });
          break;
        case 'ready':
          post({ type: 'penrik-zoom', zoom: p.zoom });
          if (p.outline) post({ type: 'penrik-outline-on', on: true });
          break;
        case 'gesture':
          p.onZoomGesture(m.dir);
          break;
        case 'headings':
          p.outline?.onHeadings(m.headings);
          break;
        case 'active':
          p.outline?.onActive(m.index);
          break;
        case 'user':
          p.outline?.onUserScroll();
          break;
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  useEffect(() => post({ type: 'penrik-zoom', zoom }), [zoom]);
  useEffect(() => post({ type: 'penrik-outline-on', on: Boolean(outline) }), [outline]);

  useImperativeHandle(props.ref, () => ({ outlineJump: (index) => post({ type: 'penrik-outline-jump', index }) }), []);

  // A new text is a new frame: the old document's scripts and state go with it.
  const frameKey = useRef({ text: shown, n: 0 });
  if (frameKey.current.text !== shown) frameKey.current = { text: shown, n: frameKey.current.n + 1 };
  return (
    <iframe
      key={frameKey.current.n}
      ref={frameRef}
      className="html-preview-frame"
      title="HTML preview"
      sandbox="allow-scripts allow-popups allow-modals allow-forms"
      src={PREVIEW_URL}
    />
  );
}

export interface HtmlToolbarProps {
  view: 'source' | 'preview' | 'split';
  autoUpdate: boolean;
  zoom: number;
  onView: (view: 'source' | 'preview' | 'split') => void;
  onToggleAuto: () => void;
  onRefresh: () => void;
  onOpenBrowser: () => void;
  onZoom: (dir: 1 | -1 | 0) => void;
  leading?: ReactNode;
  outline?: ReactNode;
}

const keepFocus = (e: React.MouseEvent) => e.preventDefault();

export function HtmlToolbar(props: HtmlToolbarProps) {
  const percent = Math.round(props.zoom * 100);
  const views: Array<['source' | 'preview' | 'split', string]> = [
    ['source', 'Source'],
    ['preview', 'Preview'],
    ['split', 'Split'],
  ];
  return (
    <div className="toolbar lang-toolbar html-toolbar" role="toolbar" aria-label="HTML">
      {props.leading ? (
        <>
          {props.leading}
          <span className="tb-divider" aria-hidden="true" />
        </>
      ) : null}
      <div className="tb-group" role="group" aria-label="HTML view">
        {views.map(([v, label]) => (
          <button
            key={v}
            type="button"
            className={`tb-btn tb-text${props.view === v ? ' active' : ''}`}
            aria-pressed={props.view === v}
            onMouseDown={keepFocus}
            onClick={() => props.onView(v)}
          >
            {label}
          </button>
        ))}
      </div>
      <label className="tb-check" title="Update the preview as you type">
        <input type="checkbox" checked={props.autoUpdate} onChange={props.onToggleAuto} /> Auto
      </label>
      {props.view !== 'source' ? (
        <div className="tb-group" role="group" aria-label="Preview zoom">
          <button type="button" className="tb-btn" title="Zoom out (Ctrl+scroll in preview)" aria-label="Zoom out" onMouseDown={keepFocus} onClick={() => props.onZoom(-1)}>
            −
          </button>
          <button type="button" className="tb-btn tb-text" title="Reset zoom to 100%" aria-label={`Zoom ${percent} percent. Click to reset`} onMouseDown={keepFocus} onClick={() => props.onZoom(0)}>
            {percent}%
          </button>
          <button type="button" className="tb-btn" title="Zoom in (Ctrl+scroll in preview)" aria-label="Zoom in" onMouseDown={keepFocus} onClick={() => props.onZoom(1)}>
            +
          </button>
        </div>
      ) : null}
      <span className="tb-spacer" />
      <button type="button" className="tb-btn" title="Refresh preview" aria-label="Refresh preview" onMouseDown={keepFocus} onClick={props.onRefresh}>
        ⟳
      </button>
      <button type="button" className="tb-btn tb-text" title="Open in system browser" onMouseDown={keepFocus} onClick={props.onOpenBrowser}>
        Open in browser
      </button>
      {props.outline}
    </div>
  );
}
