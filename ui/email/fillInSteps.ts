// Showing a long message body in its frame a part at a time: the frame's document
// holds the start of the body, and the rest is added to its end over the next frames,
// so that no single task of the page parses, styles and lays out all of it.
import { nextFrame } from './cleanInSteps';

/** What one step should take: its parse, style and layout. */
const STEP_MS = 12;
const MAX_STEP_PARTS = 200;

/**
 * Adds `parts` (HTML, in order) to the end of `doc`'s body, as many at a time as are
 * parsed, styled and laid out in about STEP_MS, with the page drawing a frame before
 * each step. Resolves true once all are in; false when `live()` turns false first (the
 * frame went away or shows something else), and then nothing more is added.
 */
export async function fillInSteps(doc: Document, parts: readonly string[], live: () => boolean): Promise<boolean> {
  let take = 2;
  for (let at = 0; at < parts.length; ) {
    await nextFrame();
    if (!live() || !doc.body) return false;
    const n = Math.min(take, parts.length - at);
    const start = performance.now();
    doc.body.insertAdjacentHTML('beforeend', parts.slice(at, at + n).join(''));
    // Style and lay out the new part now, so its cost is known here and the frame's
    // next update is left with the drawing.
    void doc.documentElement.scrollHeight;
    const spent = performance.now() - start;
    at += n;
    take = Math.max(1, Math.min(MAX_STEP_PARTS, take * 2, Math.round((n * STEP_MS) / Math.max(spent, 0.5))));
  }
  return true;
}
