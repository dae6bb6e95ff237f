// The window-wide shortcuts. The shell passes every key to the page, so the page
// maps them itself, one table tried row by row. Letters count by what the layout
// types, and by the physical key only where it types no ASCII letter (Thai), so
// every keyboard layout keeps its shortcuts.
import { shortcutLetter } from '../editor/layoutKeys';
import { showsPlan, stepPlanHistory } from '../plan/planTab';
import { isFullscreen, setFullscreen } from '../shell/window';
import type { Workspace } from './workspace';
import { activeTabOf } from './workspace';

const IS_MAC = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform ?? '');

export type Shortcut =
  | 'fullscreen'
  | 'leave-focus-mode'
  | 'focus-mode'
  | 'new'
  | 'close-tab'
  | 'save'
  | 'save-as'
  | 'open'
  | 'recent'
  | 'next-tab'
  | 'previous-tab'
  | 'undo'
  | 'redo';

export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export interface KeyContext {
  mac: boolean;
  focusMode: boolean;
  tabShown: boolean;
  /** The press comes from inside an editor, which undoes and redoes by itself. */
  inEditor: boolean;
}

/** The shortcut of the first row a press matches, or null when none acts. */
export function shortcutFor(e: KeyPress, ctx: KeyContext): Shortcut | null {
  if (e.key === 'F11') return 'fullscreen';
  if (e.key === 'Escape') return ctx.focusMode ? 'leave-focus-mode' : null;
  if (!(ctx.mac ? e.metaKey : e.ctrlKey)) return null;
  const k = shortcutLetter(e);
  if (e.shiftKey && k === 'f') return 'focus-mode';
  if (k === 't') return 'new';
  if (k === 'w' && ctx.tabShown) return 'close-tab';
  if (k === 's') return e.shiftKey ? 'save-as' : 'save';
  if (k === 'o') return 'open';
  if (k === 'r') return 'recent';
  if (e.key === 'Tab' || e.code === 'Tab') return e.shiftKey ? 'previous-tab' : 'next-tab';
  const undo = k === 'z' && !e.shiftKey;
  const redo = k === 'y' || (k === 'z' && e.shiftKey);
  if (undo || redo) return ctx.inEditor ? null : undo ? 'undo' : 'redo';
  return null;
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

function run(ws: Workspace, shortcut: Shortcut): void {
  const tab = activeTabOf(ws.get());
  switch (shortcut) {
    case 'fullscreen':
      return void toggleFullscreen();
    case 'leave-focus-mode':
    case 'focus-mode':
      return ws.toggleFocusMode();
    case 'new':
      return void ws.handleNew('md');
    case 'close-tab':
      return tab ? ws.handleCloseTab(tab.id) : undefined;
    case 'save':
      return void ws.handleSave();
    case 'save-as':
      return void ws.handleSaveAs();
    case 'open':
      return void ws.handleOpen();
    case 'recent':
      return ws.openRecentDialog();
    case 'next-tab':
    case 'previous-tab':
      return ws.cycleTab(shortcut === 'next-tab' ? 1 : -1);
    case 'undo':
    case 'redo': {
      if (stepPlanHistory(ws, shortcut)) return;
      const editor = tab ? ws.editors.get(tab.id) : undefined;
      return shortcut === 'undo' ? editor?.undo() : editor?.redo();
    }
  }
}

export function installKeyHandler(ws: Workspace): () => void {
  const onKey = (e: KeyboardEvent) => {
    // An open dialog owns the keyboard.
    if (document.querySelector('.modal-backdrop')) return;
    const s = ws.get();
    const shortcut = shortcutFor(e, {
      mac: IS_MAC,
      focusMode: s.focusMode,
      tabShown: activeTabOf(s) !== null,
      // A plan keeps its own history, also while one of its cells has the focus.
      inEditor: insideEditor(e.target) && !showsPlan(activeTabOf(s)),
    });
    if (!shortcut) return;
    e.preventDefault();
    e.stopPropagation();
    run(ws, shortcut);
  };
  window.addEventListener('keydown', onKey, true);
  return () => window.removeEventListener('keydown', onKey, true);
}
