// The exports' Mermaid drawings, made in a hidden frame of their own rather than in
// the page: the frame loads the library, draws one diagram at a time, and is removed
// as soon as no drawing waits, so the library, its caches and its scratch elements go
// with it. The page keeps only the cleaned SVG texts, for the next export.
import { serialRunner } from '../editor/mermaidDraw';
import { cleanSvg, nextMermaidId, renderMermaidDiagram } from '../editor/mermaidRender';
import { FRAME_DRAWER, FRAME_PATH, type FrameDrawer } from './diagramFrameContract';
import { hiddenFrame } from '../shell/hiddenFrame';

export type Drawing = { svg: string } | { error: string };

/** A frame that has not loaded by then is given up, and the page draws instead. */
export const FRAME_START_TIMEOUT_MS = 60_000;
/** Drawn diagrams kept for the next export, at most this many. */
const KEPT = 64;

/** Drawn SVG texts by export source, least recently used first. */
const kept = new Map<string, string>();
let frame: HTMLIFrameElement | null = null;
let drawer: Promise<FrameDrawer | null> | null = null;
/** Drawings asked for and not yet answered. */
let waiting = 0;
const serially = serialRunner();

/** Opens the frame; its drawer, or null when the frame gives none. */
function openFrame(): Promise<FrameDrawer | null> {
  // Same origin, so that the page can call the drawer; no forms, pop-ups or navigation.
  const el = hiddenFrame(FRAME_PATH, 'allow-scripts allow-same-origin', 'Diagrams');
  frame = el;
  const ready = new Promise<FrameDrawer | null>((resolve) => {
    const timer = setTimeout(() => resolve(null), FRAME_START_TIMEOUT_MS);
    el.addEventListener(
      'load',
      () => {
        clearTimeout(timer);
        const found = (el.contentWindow as unknown as Record<string, unknown> | null)?.[FRAME_DRAWER];
        resolve(typeof found === 'function' ? (found as FrameDrawer) : null);
      },
      { once: true },
    );
  });
  document.body.appendChild(el);
  return ready;
}

function closeFrame(): void {
  frame?.remove();
  frame = null;
  drawer = null;
}

async function drawOnce(code: string): Promise<Drawing> {
  const hit = kept.get(code);
  if (hit !== undefined) return { svg: hit };
  drawer ??= openFrame();
  const draw = await drawer;
  // Without a frame the page's own renderer draws it.
  if (draw === null) return renderMermaidDiagram(code);
  let drawn: Drawing;
  try {
    const answer = await draw(nextMermaidId(), code);
    drawn = 'svg' in answer ? { svg: cleanSvg(String(answer.svg)) } : { error: String(answer.error) };
  } catch (e) {
    drawn = { error: e instanceof Error ? e.message : String(e) };
  }
  if ('svg' in drawn) {
    kept.set(code, drawn.svg);
    while (kept.size > KEPT) kept.delete(kept.keys().next().value!);
  }
  return drawn;
}

/**
 * Draws a diagram for an export; a source drawn before comes from the kept texts.
 * Drawings run one at a time (the library keeps settings between the steps of one).
 * Never throws.
 */
export function drawExportDiagram(code: string): Promise<Drawing> {
  const hit = kept.get(code);
  if (hit !== undefined) {
    kept.delete(code);
    kept.set(code, hit);
    return Promise.resolve({ svg: hit });
  }
  waiting++;
  return serially(() => drawOnce(code)).finally(() => {
    if (--waiting === 0) closeFrame();
  });
}
