// The picture viewer: a full-window dialog over the page for the pictures and drawn
// diagrams of a note, with zoom, pan, previous and next, copy as PNG and "Extract
// text". It mounts itself on an element of its own when opened; at most one is open.
import { errorText } from '../shell/invoke';
import { ocrRead, type OcrSource } from './ocr';
import { writeClipboardPng, pngOfUrl } from './copyImage';
import { centred, diagramSize, fitScale, STEP, wheelFactor, zoomAt, type View } from './viewerMath';
import './pictures.css';

/** A picture or a drawn diagram shown by the viewer. */
export type MediaItem =
  | {
      kind: 'image';
      title: string;
      load: () => Promise<string | null>;
      ocrSource: () => OcrSource | null | Promise<OcrSource | null>;
    }
  | { kind: 'diagram'; svg: SVGElement; title: string; code: string };

/** Renders a Mermaid diagram to PNG for the clipboard; supplied by the Live editor. */
export type DiagramPng = (code: string) => Promise<{ data: Uint8Array; width: number; height: number } | null>;
let diagramPng: DiagramPng = async () => null;

/** Lets the Live editor supply the Mermaid export used by "Copy image" of diagrams. */
export function setDiagramPng(render: DiagramPng): void {
  diagramPng = render;
}

export const TOAST_MS = 2600;

interface Open {
  close(): void;
}

let current: Open | null = null;

/** Whether the viewer is open (the window's keys stay quiet while it is). */
export function isDiagramViewerOpen(): boolean {
  return current !== null;
}

/** Closes the viewer when one is open. */
export function closeMediaViewer(): void {
  current?.close();
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(text: string, title: string, cls = 'dv-btn'): HTMLButtonElement {
  const b = el('button', cls, text);
  b.type = 'button';
  b.title = title;
  b.setAttribute('aria-label', title);
  return b;
}

/** Opens the viewer on the item at `index`. */
export function openMediaViewer(items: MediaItem[], index: number): void {
  current?.close();
  if (items.length === 0) return;
  let at = Math.min(Math.max(0, Math.floor(index) || 0), items.length - 1);
  const several = items.length > 1;
  const before = document.activeElement as HTMLElement | null;

  // A modal dialog of the platform: the page behind it takes no focus, clicks or keys.
  const root = el('dialog', 'diagram-viewer');
  root.setAttribute('aria-modal', 'true');
  root.tabIndex = -1;
  // Escape is the viewer's own key (it closes the text panel first).
  root.addEventListener('cancel', (e) => e.preventDefault());

  const bar = el('div', 'dv-bar');
  const title = el('span', 'dv-title');
  const nav = el('span', 'dv-group dv-nav');
  const prev = button('‹', 'Previous image (←)');
  const counter = el('span', 'dv-counter');
  const next = button('›', 'Next image (→)');
  nav.append(prev, counter, next);
  nav.hidden = !several;
  const zoom = el('span', 'dv-group dv-zoom');
  const zoomOut = button('−', 'Zoom out (−)');
  const pct = el('span', 'dv-pct');
  pct.setAttribute('aria-live', 'polite');
  const zoomIn = button('+', 'Zoom in (+)');
  zoom.append(zoomOut, pct, zoomIn);
  const tools = el('span', 'dv-group dv-tools');
  const fitBtn = button('Fit', 'Fit to window (F)');
  const actual = button('100%', 'Actual size (0)');
  const copy = button('Copy image', 'Copy as image');
  const extract = button('Extract text', 'Extract the text in this image');
  extract.hidden = true;
  tools.append(fitBtn, actual, copy, extract);
  const closeBtn = button('✕', 'Close (Esc)', 'dv-btn dv-close');
  bar.append(title, nav, zoom, tools, closeBtn);

  const stage = el('div', 'dv-stage');
  const content = el('div', 'dv-content');
  const note = el('div', 'dv-note');
  note.hidden = true;
  const help = el(
    'div',
    'dv-help',
    several
      ? 'Scroll to zoom · drag to move · ← → other images · double-click: fit / actual size · Esc to close'
      : 'Scroll to zoom · drag to move · double-click: fit / actual size · Esc to close',
  );
  const toast = el('div', 'dv-toast');
  toast.setAttribute('role', 'status');
  toast.hidden = true;
  stage.append(content, note, help);
  root.append(bar, stage, toast);

  let token = 0;
  let v: View = { scale: 1, x: 0, y: 0 };
  let size = { w: 0, h: 0 };
  let fitted = true;
  let kind: 'image' | 'diagram' = 'image';
  let panel: HTMLElement | null = null;
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  let closed = false;

  const say = (text: string) => {
    toast.textContent = text;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      toast.hidden = true;
    }, TOAST_MS);
  };
  const stageSize = () => ({ w: stage.clientWidth || window.innerWidth, h: stage.clientHeight || window.innerHeight - 48 });
  const apply = () => {
    content.style.width = `${size.w}px`;
    content.style.height = `${size.h}px`;
    content.style.transform = `translate(${v.x}px, ${v.y}px) scale(${v.scale})`;
    pct.textContent = `${Math.round(v.scale * 100)}%`;
  };
  const fit = () => {
    const s = stageSize();
    v = centred(s.w, s.h, size.w, size.h, fitScale(s.w, s.h, size.w, size.h, kind));
    fitted = true;
    apply();
  };
  const actualSize = () => {
    const s = stageSize();
    v = centred(s.w, s.h, size.w, size.h, 1);
    fitted = false;
    apply();
  };
  const zoomBy = (factor: number, px?: number, py?: number) => {
    const s = stageSize();
    v = zoomAt(v, v.scale * factor, px ?? s.w / 2, py ?? s.h / 2);
    fitted = false;
    apply();
  };
  const closePanel = () => {
    panel?.remove();
    panel = null;
  };
  const showNote = (text: string | null) => {
    note.hidden = text === null;
    note.textContent = text ?? '';
  };

  const show = (i: number) => {
    at = i;
    const mine = ++token;
    const item = items[at];
    kind = item.kind;
    title.textContent = item.title;
    root.setAttribute('aria-label', item.title);
    counter.textContent = `${at + 1} / ${items.length}`;
    prev.disabled = at === 0;
    next.disabled = at === items.length - 1;
    closePanel();
    extract.hidden = true;
    showNote(null);
    content.replaceChildren();
    size = { w: 0, h: 0 };
    apply();
    if (item.kind === 'diagram') {
      const clone = item.svg.cloneNode(true) as SVGElement;
      const drawn = item.svg.getBoundingClientRect();
      size = diagramSize(clone.getAttribute('viewBox'), drawn.width, drawn.height);
      clone.setAttribute('width', String(size.w));
      clone.setAttribute('height', String(size.h));
      clone.style.maxWidth = 'none';
      content.append(clone);
      requestAnimationFrame(() => {
        if (mine === token) fit();
      });
      return;
    }
    void (async () => {
      let url: string | null = null;
      try {
        url = await item.load();
      } catch {
        url = null;
      }
      if (mine !== token) return;
      if (!url) {
        showNote('This image cannot be found');
      } else {
        const img = el('img', 'dv-img');
        img.alt = item.title;
        img.draggable = false;
        img.onload = () => {
          if (mine !== token) return;
          size = { w: img.naturalWidth || 1, h: img.naturalHeight || 1 };
          fit();
        };
        img.onerror = () => {
          if (mine === token) showNote('This image could not be loaded');
        };
        img.src = url;
        content.append(img);
      }
      let source: OcrSource | null = null;
      try {
        source = await item.ocrSource();
      } catch {
        source = null;
      }
      if (mine === token) extract.hidden = source === null;
    })();
  };

  const copyImage = async () => {
    const item = items[at];
    try {
      let png: Uint8Array | null = null;
      if (item.kind === 'diagram') png = (await diagramPng(item.code))?.data ?? null;
      else {
        const url = await item.load();
        png = url ? await pngOfUrl(url) : null;
      }
      if (!png) throw new Error('nothing');
      await writeClipboardPng(png);
      say('Copied as image');
    } catch {
      say('Could not copy the image');
    }
  };

  const showText = (text: string) => {
    closePanel();
    const p = el('div', 'dv-text');
    const head = el('div', 'dv-text-head');
    const label = el('span', 'dv-text-label', 'Text in this image');
    const copyText = button('Copy text', 'Copy the extracted text');
    const closeText = button('✕', 'Close the text');
    head.append(label, copyText, closeText);
    const body = el('div', 'dv-text-body', text);
    p.append(head, body);
    copyText.addEventListener('click', () => {
      void (async () => {
        try {
          const { writeText } = await import('../shell/clipboard');
          await writeText(text);
          say('Text copied');
        } catch {
          const range = document.createRange();
          range.selectNodeContents(body);
          const sel = window.getSelection();
          sel?.removeAllRanges();
          sel?.addRange(range);
          say('Selected. Copy with Ctrl+C');
        }
      })();
    });
    closeText.addEventListener('click', closePanel);
    panel = p;
    root.append(p);
  };

  const extractText = async () => {
    const item = items[at];
    if (item.kind !== 'image') return;
    const mine = token;
    say('Extracting text…');
    try {
      const source = await item.ocrSource();
      if (mine !== token) return;
      if (!source) {
        say('This image is not on this device');
        return;
      }
      const text = (await ocrRead(source)).trim();
      if (mine !== token) return;
      if (!text) say('No text found in the image');
      else showText(text);
    } catch (e) {
      if (mine === token) say(e instanceof Error ? e.message : errorText(e));
    }
  };

  // --- pointers ----------------------------------------------------------------------
  const pointers = new Map<number, { x: number; y: number }>();
  let pinch: { dist: number; mid: { x: number; y: number } } | null = null;
  const local = (e: { clientX: number; clientY: number }) => {
    const r = stage.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const pinchState = () => {
    const [a, b] = [...pointers.values()];
    return { dist: Math.hypot(a.x - b.x, a.y - b.y) || 1, mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } };
  };
  stage.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 && e.pointerType === 'mouse') return;
    stage.setPointerCapture?.(e.pointerId);
    pointers.set(e.pointerId, local(e));
    pinch = pointers.size === 2 ? pinchState() : null;
  });
  stage.addEventListener('pointermove', (e) => {
    const last = pointers.get(e.pointerId);
    if (!last) return;
    const p = local(e);
    if (pointers.size === 1) {
      v = { ...v, x: v.x + p.x - last.x, y: v.y + p.y - last.y };
      fitted = false;
      pointers.set(e.pointerId, p);
      apply();
      return;
    }
    pointers.set(e.pointerId, p);
    if (pointers.size === 2 && pinch) {
      const now = pinchState();
      v = zoomAt(v, v.scale * (now.dist / pinch.dist), pinch.mid.x, pinch.mid.y);
      v = { ...v, x: v.x + now.mid.x - pinch.mid.x, y: v.y + now.mid.y - pinch.mid.y };
      pinch = now;
      fitted = false;
      apply();
    }
  });
  const up = (e: PointerEvent) => {
    pointers.delete(e.pointerId);
    pinch = pointers.size === 2 ? pinchState() : null;
  };
  stage.addEventListener('pointerup', up);
  stage.addEventListener('pointercancel', up);
  stage.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      const p = local(e);
      zoomBy(wheelFactor(e.deltaY, e.deltaMode, e.ctrlKey), p.x, p.y);
    },
    { passive: false },
  );
  stage.addEventListener('dblclick', (e) => {
    if (fitted) {
      const p = local(e);
      v = zoomAt(v, 1, p.x, p.y);
      fitted = false;
      apply();
    } else fit();
  });

  // --- keys, buttons, resize ---------------------------------------------------------
  const onKey = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target as HTMLElement | null;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return;
    let handled = true;
    switch (e.key) {
      case 'Escape':
        if (panel) closePanel();
        else close();
        break;
      case '+':
      case '=':
        zoomBy(STEP);
        break;
      case '-':
      case '_':
        zoomBy(1 / STEP);
        break;
      case '0':
        actualSize();
        break;
      case 'f':
      case 'F':
        fit();
        break;
      case 'ArrowLeft':
        if (several && at > 0) show(at - 1);
        else handled = several;
        break;
      case 'ArrowRight':
        if (several && at < items.length - 1) show(at + 1);
        else handled = several;
        break;
      default:
        handled = false;
    }
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
    }
  };
  const onResize = () => {
    if (fitted) fit();
  };
  prev.addEventListener('click', () => at > 0 && show(at - 1));
  next.addEventListener('click', () => at < items.length - 1 && show(at + 1));
  zoomOut.addEventListener('click', () => zoomBy(1 / STEP));
  zoomIn.addEventListener('click', () => zoomBy(STEP));
  fitBtn.addEventListener('click', fit);
  actual.addEventListener('click', actualSize);
  copy.addEventListener('click', () => void copyImage());
  extract.addEventListener('click', () => void extractText());
  closeBtn.addEventListener('click', () => close());

  function close() {
    if (closed) return;
    closed = true;
    token++;
    clearTimeout(toastTimer);
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('resize', onResize);
    if (root.open && typeof root.close === 'function') root.close();
    root.remove();
    if (current === self) current = null;
    if (before && before.isConnected) before.focus({ preventScroll: true });
  }
  const self: Open = { close };
  current = self;
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('resize', onResize);
  document.body.append(root);
  if (typeof root.showModal === 'function') root.showModal();
  else root.setAttribute('open', '');
  root.focus({ preventScroll: true });
  show(at);
}

/** Opens the viewer on one drawn diagram. */
export function openDiagramViewer(svg: SVGElement, title: string, code: string): void {
  openMediaViewer([{ kind: 'diagram', svg, title, code }], 0);
}

/** A title for a picture, from its alternative text and its reference. */
export function imageTitle(alt: string, src: string): string {
  const a = alt.trim();
  if (a) return a;
  if (/^(data|blob):/i.test(src)) return 'Image';
  const path = src.split(/[?#]/)[0];
  const last = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  let name = last;
  try {
    name = decodeURIComponent(last);
  } catch {
    name = last;
  }
  return name || 'Image';
}

const DIAGRAM_KINDS: Record<string, string> = {
  erDiagram: 'ER diagram',
  flowchart: 'Flowchart',
  graph: 'Flowchart',
  sequenceDiagram: 'Sequence diagram',
  classDiagram: 'Class diagram',
  stateDiagram: 'State diagram',
  'stateDiagram-v2': 'State diagram',
  gantt: 'Gantt chart',
  pie: 'Pie chart',
  mindmap: 'Mind map',
  timeline: 'Timeline',
};

const HEADING = /^#{1,6}[ \t]+(.+?)(?:[ \t]+#+)?[ \t]*$/;

/** A title for a Mermaid diagram, from the note's line texts and the block's first line. */
export function diagramTitle(lineText: (line: number) => string, line: number, code: string): string {
  for (let l = line - 1, n = 0; l >= 1 && n < 300; l--, n++) {
    const m = HEADING.exec(lineText(l));
    if (!m) continue;
    const text = m[1]
      .replace(/\*\*(.+?)\*\*/g, '$1')
      .replace(/__(.+?)__/g, '$1')
      .replace(/`/g, '')
      .replace(/\*(.+?)\*/g, '$1')
      .trim();
    if (text) return text;
  }
  const first = code
    .split('\n')
    .map((s) => s.trim())
    .find((s) => s !== '' && !s.startsWith('%%'));
  const word = first?.split(/[\s;{]/)[0] ?? '';
  return DIAGRAM_KINDS[word] ?? 'Diagram';
}
