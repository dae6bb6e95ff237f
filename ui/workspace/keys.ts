// The window-wide shortcuts. The shell passes every key to the page, so the page
// maps them itself; letters are matched by the physical key as well, so shortcuts
// work with any keyboard layout (Thai included).
import { stepPlanHistory } from '../plan/planTab';
import { isFullscreen, setFullscreen } from '../shell/window';
import type { Workspace } from './workspace';
import { activeTabOf } from './workspace';

const IS_MAC = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform ?? '');

/** Whether a press is the letter or digit `k`, on any layout. */
export function keyIs(e: Pick<KeyboardEvent, 'key' | 'code'>, k: string): boolean {
  const key = (e.key ?? '').toLowerCase();
  const code = e.code ?? '';
  return key === k || code === `Key${k.toUpperCase()}` || code === `Digit${k}` || code.toLowerCase() === k;
}

function insideEditor(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.cm-editor, .editor-host, .editor-surface') !== null;
}

async function toggleFullscreen(): Promise<void> {
  try {
    await setFullscreen(!(await isFullscreen()));
  } catch {
    /* the shell refused: nothing changes */
  }
}

export function installKeyHandler(ws: Workspace): () => void {
  const onKey = (e: KeyboardEvent) => {
    // An open dialog owns the keyboard.
    if (document.querySelector('.modal-backdrop')) return;
    const mod = IS_MAC ? e.metaKey : e.ctrlKey;
    const act = (fn: () => void) => {
      e.preventDefault();
      e.stopPropagation();
      fn();
    };
    const s = ws.get();
    if (e.key === 'F11') return act(() => void toggleFullscreen());
    if (e.key === 'Escape') {
      if (s.focusMode) act(ws.toggleFocusMode);
      return;
    }
    if (!mod) return;
    if (e.shiftKey && keyIs(e, 'f')) return act(ws.toggleFocusMode);
    if (keyIs(e, 't')) return act(() => ws.handleNew('md'));
    if (keyIs(e, 'w')) {
      const tab = activeTabOf(s);
      if (tab) act(() => ws.handleCloseTab(tab.id));
      return;
    }
    if (keyIs(e, 's')) return act(() => void (e.shiftKey ? ws.handleSaveAs() : ws.handleSave()));
    if (keyIs(e, 'o')) return act(() => void ws.handleOpen());
    if (keyIs(e, 'r')) return act(ws.openRecentDialog);
    if (e.key === 'Tab' || e.code === 'Tab') return act(() => ws.cycleTab(e.shiftKey ? -1 : 1));
    const undo = keyIs(e, 'z') && !e.shiftKey;
    const redo = keyIs(e, 'y') || (keyIs(e, 'z') && e.shiftKey);
    if (undo || redo) {
      if (stepPlanHistory(ws, undo ? 'undo' : 'redo')) return act(() => {});
      if (insideEditor(e.target)) return;
      const tab = activeTabOf(s);
      const editor = tab ? ws.editors.get(tab.id) : undefined;
      act(() => (undo ? editor?.undo() : editor?.redo()));
    }
  };
  window.addEventListener('keydown', onKey, true);
  return () => window.removeEventListener('keydown', onKey, true);
}
