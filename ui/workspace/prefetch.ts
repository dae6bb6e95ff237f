// Code the first screen does not need (dialogs, settings sections) is fetched once the
// page is ready and has been idle a moment, one part after another, so that its first
// use does not wait for the load.
const LATER: (() => Promise<unknown>)[] = [
  // The parsers of HTML in notes (with its CSS and scripts); a note showing HTML loads them at once.
  () => import('../editor/embeddedHtml').then((m) => m.loadEmbeddedHtml()),
  () => import('../settings/SettingsDialog'),
  () => import('../sync/SyncSections'),
  () => import('../settings/AboutDialog'),
  () => import('../qr/QrDialog'),
];

export const PREFETCH_DELAY_MS = 2000;

/** Starts the loads after the delay; answers a stop that cancels those not begun. */
export function prefetchAfterStart(loads = LATER, delayMs = PREFETCH_DELAY_MS): () => void {
  let stopped = false;
  const next = (i: number) => {
    if (stopped || i >= loads.length) return;
    // A part that fails to load is skipped here; its first use reports the failure.
    loads[i]().then(
      () => next(i + 1),
      () => next(i + 1),
    );
  };
  const timer = setTimeout(() => next(0), delayMs);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
