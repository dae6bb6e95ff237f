// Hands an editor's whole text to its host once the frame with the change is painted.
//
// Making the text of a note of several megabytes costs tens of milliseconds, more
// than a frame; doing it after the paint keeps typing smooth, and changes made
// within one frame are handed over together. Nothing may read a stale text: any key
// or mouse press anywhere in the page, focus leaving the page, and the page going
// away first deliver every change still on its way (plain typing excepted: it only
// reaches the editor).

const FALLBACK_MS = 100;
const FLUSH_EVENTS = ['keydown', 'mousedown', 'pointerdown', 'touchstart', 'blur', 'beforeunload', 'pagehide'];
const EDITING_KEYS = new Set([
  'Backspace',
  'Delete',
  'Enter',
  'Tab',
  'ArrowLeft',
  'ArrowRight',
  'ArrowUp',
  'ArrowDown',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'Shift',
  'Dead',
  'Process',
]);

const waiting = new Set<ChangeDelivery>();

function flushAll() {
  // A delivery may set off another (a table cell written back changes the editor's
  // text): those go too.
  while (waiting.size > 0) for (const d of [...waiting]) d.flush();
}

function onEvent(e: Event) {
  if (waiting.size === 0) return;
  // Plain typing acts on the editor alone; only shortcuts and other keys can make
  // the page read the text.
  if (e instanceof KeyboardEvent && !e.ctrlKey && !e.metaKey && !e.altKey) {
    if (e.key.length === 1 || EDITING_KEYS.has(e.key) || e.isComposing) return;
  }
  flushAll();
}

/**
 * Listens on the window for the events that must see the new text; answers the
 * function that stops. Installed before the page's own window handlers, so those
 * always read the new text.
 */
export function installChangeDelivery(win: Window = window): () => void {
  for (const type of FLUSH_EVENTS) win.addEventListener(type, onEvent, true);
  return () => {
    for (const type of FLUSH_EVENTS) win.removeEventListener(type, onEvent, true);
  };
}

/** Delivers every editor change still on its way, at once. */
export function flushPendingEditorChanges(): void {
  flushAll();
}

export class ChangeDelivery {
  private frame = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private afterPaint: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly deliver: () => void) {}

  get pending(): boolean {
    return waiting.has(this);
  }

  schedule(): void {
    if (this.pending) return;
    waiting.add(this);
    this.frame = requestAnimationFrame(() => {
      this.afterPaint = setTimeout(() => this.flush(), 0);
    });
    // A hidden page paints no frames.
    this.timer = setTimeout(() => this.flush(), FALLBACK_MS);
  }

  flush(): void {
    if (!this.cancel()) return;
    this.deliver();
  }

  /** Drops a change on its way; answers whether there was one. */
  cancel(): boolean {
    if (!waiting.delete(this)) return false;
    cancelAnimationFrame(this.frame);
    clearTimeout(this.timer);
    clearTimeout(this.afterPaint);
    return true;
  }
}
