// Work that should come after the page has drawn its next frame: a task that follows
// another at once can run before the engine draws.

/**
 * Runs `run` as its own task once the next frame is painted (a timer set from the
 * frame, so it also comes after anything else waiting for that paint the same way),
 * or after `noFrameMs` on a page that draws no frames (a hidden one).
 */
export function afterNextPaint(run: () => void, noFrameMs: number): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    clearTimeout(timer);
    run();
  };
  const timer = setTimeout(once, noFrameMs);
  requestAnimationFrame(() => setTimeout(once, 0));
}
