// The editor text size: one page-wide setting, kept in local storage and applied
// to every editor at once through a CSS variable on the root element.
import { ViewPlugin, EditorView } from '@codemirror/view';

export const EDITOR_FONT_SIZE_KEY = 'penrik.editorFontSize';
export const DEFAULT_EDITOR_FONT_SIZE = 15;
export const MIN_EDITOR_FONT_SIZE = 10;
export const MAX_EDITOR_FONT_SIZE = 28;

/** A stored text as a size: a finite number within range, rounded; otherwise the default. */
export function parseStoredFontSize(raw: string | null): number {
  if (raw === null || raw.trim() === '') return DEFAULT_EDITOR_FONT_SIZE;
  const n = Number(raw);
  if (!Number.isFinite(n) || n < MIN_EDITOR_FONT_SIZE || n > MAX_EDITOR_FONT_SIZE) return DEFAULT_EDITOR_FONT_SIZE;
  return Math.round(n);
}

function readStored(): number {
  try {
    return parseStoredFontSize(window.localStorage.getItem(EDITOR_FONT_SIZE_KEY));
  } catch {
    return DEFAULT_EDITOR_FONT_SIZE;
  }
}

function applyCss(n: number) {
  document.documentElement.style.setProperty('--editor-font-size', `${n}px`);
}

let size = DEFAULT_EDITOR_FONT_SIZE;
const subscribers = new Set<() => void>();

function notify() {
  for (const callback of [...subscribers]) callback();
}

/** Takes up the stored size and sets it on the page; answers the function that takes it off. */
export function installEditorFontSize(): () => void {
  const stored = readStored();
  const changed = stored !== size;
  size = stored;
  applyCss(size);
  // Views made before the install measured with the default size.
  if (changed) notify();
  return () => document.documentElement.style.removeProperty('--editor-font-size');
}

export function getEditorFontSize(): number {
  return size;
}

export function subscribeEditorFontSize(callback: () => void): () => void {
  subscribers.add(callback);
  return () => {
    subscribers.delete(callback);
  };
}

export function setEditorFontSize(n: number): void {
  if (!Number.isFinite(n)) return;
  const next = Math.round(Math.min(MAX_EDITOR_FONT_SIZE, Math.max(MIN_EDITOR_FONT_SIZE, n)));
  if (next === size) return;
  size = next;
  applyCss(size);
  try {
    window.localStorage.setItem(EDITOR_FONT_SIZE_KEY, String(size));
  } catch {
    // Without storage the size still holds until the page closes.
  }
  notify();
  window.dispatchEvent(
    new CustomEvent('penrik-zoom', { detail: { percent: Math.round((size * 100) / DEFAULT_EDITOR_FONT_SIZE) } }),
  );
}

export const zoomIn = () => (setEditorFontSize(size + 1), true);
export const zoomOut = () => (setEditorFontSize(size - 1), true);
export const zoomReset = () => (setEditorFontSize(DEFAULT_EDITOR_FONT_SIZE), true);

function touchDistance(touches: TouchList): number {
  const a = touches[0];
  const b = touches[1];
  return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
}

/** Ctrl+wheel and a two-finger pinch change the size; every view re-measures after a change. */
export function textSizeGestures() {
  let pinch: { distance: number; size: number } | null = null;
  const stopGesture = (e: Event) => {
    e.preventDefault();
    return true;
  };
  return [
    EditorView.domEventHandlers({
      wheel(e) {
        if (!e.ctrlKey && !e.metaKey) return false;
        e.preventDefault();
        setEditorFontSize(size + (e.deltaY < 0 ? 1 : -1));
        return true;
      },
      touchstart(e) {
        if (e.touches.length !== 2) return false;
        pinch = { distance: touchDistance(e.touches), size };
        e.preventDefault();
        return true;
      },
      touchmove(e) {
        if (!pinch || e.touches.length !== 2) return false;
        e.preventDefault();
        if (pinch.distance > 0) setEditorFontSize((pinch.size * touchDistance(e.touches)) / pinch.distance);
        return true;
      },
      touchend(e) {
        if (e.touches.length < 2) pinch = null;
        return false;
      },
      touchcancel(e) {
        if (e.touches.length < 2) pinch = null;
        return false;
      },
      gesturestart: stopGesture,
      gesturechange: stopGesture,
      gestureend: stopGesture,
    } as Parameters<typeof EditorView.domEventHandlers>[0]),
    ViewPlugin.define((view) => {
      const unsubscribe = subscribeEditorFontSize(() => view.requestMeasure());
      return { destroy: unsubscribe };
    }),
  ];
}
