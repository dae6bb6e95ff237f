// The window-wide shortcuts. The shell passes every key to the page, so the page
// maps them itself, one table tried row by row: the first row that matches acts.
// Letters count by what the layout types, and by the physical key only where it
// types no ASCII letter (Thai), so every keyboard layout keeps its shortcuts.
import { shortcutLetter } from '../editor/layoutKeys';
import { showsPlan, stepPlanHistory } from '../plan/planTab';
import { focusedTableCell, formatFocusedCell } from '../editor/tableCells';
import { generateAndInsertToken } from '../generator/insertToken';
import { isDiagramViewerOpen } from '../pictures/viewer';
import { handleBeautify, openSearch, toggleOutline } from './panelCommands';
import type { Workspace } from './workspace';
import { activeTabOf } from './workspace';

const IS_MAC = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform ?? '');

export type KeyPress = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export interface KeyContext {
  mac: boolean;
  focusMode: boolean;
  tabShown: boolean;
  /** The press comes from inside an editor, which undoes and redoes by itself. */
  inEditor: boolean;
  /** A floating (unpinned) outline is open. */
  outlineFloating?: boolean;
}

/** The name of a row's action. */
export type Shortcut = string;

/** One row of the table: when it matches, and what it does. */
export interface KeyRow {
  action: Shortcut;
  matches(e: KeyPress, ctx: KeyContext): boolean;
  run(ws: Workspace): void;
}

const mod = (e: KeyPress, ctx: KeyContext) => (ctx.mac ? e.metaKey : e.ctrlKey);
/** Mod and the letter; Shift may be held unless `shift` says otherwise. */
const modKey =
  (letter: string, shift?: boolean) =>
  (e: KeyPress, ctx: KeyContext): boolean =>
    mod(e, ctx) && shortcutLetter(e) === letter && (shift === undefined || e.shiftKey === shift);

function undoOrRedo(ws: Workspace, which: 'undo' | 'redo'): void {
  if (stepPlanHistory(ws, which)) return;
  const tab = activeTabOf(ws.get());
  const editor = tab ? ws.editors.get(tab.id) : undefined;
  if (which === 'undo') editor?.undo();
  else editor?.redo();
}

/**
 * The table, in the order rows are tried. Rows that do not name Shift also match
 * with Shift held. New rows go in at their place in the order.
 */
export const KEY_ROWS: KeyRow[] = [
  { action: 'fullscreen', matches: (e) => e.key === 'F11', run: (ws) => void ws.toggleFullscreen() },
  {
    action: 'close-outline',
    matches: (e, ctx) => e.key === 'Escape' && Boolean(ctx.outlineFloating),
    run: (ws) => ws.panels.setOutlineOpen(false),
  },
  {
    action: 'leave-focus-mode',
    matches: (e, ctx) => e.key === 'Escape' && ctx.focusMode,
    run: (ws) => ws.toggleFocusMode(),
  },
  { action: 'outline', matches: modKey('i', true), run: (ws) => toggleOutline(ws, true) },
  { action: 'toggle-sidebar', matches: modKey('e', true), run: (ws) => ws.toggleSidebar() },
  { action: 'focus-mode', matches: modKey('f', true), run: (ws) => ws.toggleFocusMode() },
  { action: 'new', matches: modKey('t'), run: (ws) => void ws.handleNew('md') },
  {
    action: 'close-tab',
    matches: (e, ctx) => modKey('w')(e, ctx) && ctx.tabShown,
    run: (ws) => {
      const tab = activeTabOf(ws.get());
      if (tab) ws.handleCloseTab(tab.id);
    },
  },
  { action: 'save', matches: modKey('s', false), run: (ws) => void ws.handleSave() },
  { action: 'save-as', matches: modKey('s', true), run: (ws) => void ws.handleSaveAs() },
  { action: 'open', matches: modKey('o'), run: (ws) => void ws.handleOpen() },
  { action: 'recent', matches: modKey('r'), run: (ws) => ws.openRecentDialog() },
  { action: 'generate-token', matches: modKey('g', true), run: (ws) => void generateAndInsertToken(ws) },
  {
    action: 'beautify',
    matches: (e) => e.altKey && e.shiftKey && !e.ctrlKey && !e.metaKey && shortcutLetter(e) === 'f',
    run: (ws) => handleBeautify(ws),
  },
  { action: 'find', matches: modKey('f', false), run: (ws) => openSearch(ws) },
  // In a Live table cell, Bold and Italic format the cell's own text.
  {
    action: 'cell-bold',
    matches: (e, ctx) => modKey('b', false)(e, ctx) && focusedTableCell() !== null,
    run: () => void formatFocusedCell('bold'),
  },
  {
    action: 'cell-italic',
    matches: (e, ctx) => modKey('i', false)(e, ctx) && focusedTableCell() !== null,
    run: () => void formatFocusedCell('italic'),
  },
  // Tab and Shift+Tab never reach the web view, also with one tab.
  {
    action: 'next-tab',
    matches: (e, ctx) => mod(e, ctx) && (e.key === 'Tab' || e.code === 'Tab') && !e.shiftKey,
    run: (ws) => ws.cycleTab(1),
  },
  {
    action: 'previous-tab',
    matches: (e, ctx) => mod(e, ctx) && (e.key === 'Tab' || e.code === 'Tab') && e.shiftKey,
    run: (ws) => ws.cycleTab(-1),
  },
  {
    action: 'undo',
    matches: (e, ctx) => modKey('z', false)(e, ctx) && !ctx.inEditor,
    run: (ws) => undoOrRedo(ws, 'undo'),
  },
  {
    action: 'redo',
    matches: (e, ctx) => (modKey('y')(e, ctx) || modKey('z', true)(e, ctx)) && !ctx.inEditor,
    run: (ws) => undoOrRedo(ws, 'redo'),
  },
];

/** The row a press matches first, or null when none acts. */
export function rowFor(e: KeyPress, ctx: KeyContext, rows: KeyRow[] = KEY_ROWS): KeyRow | null {
  return rows.find((r) => r.matches(e, ctx)) ?? null;
}

/** The action of the first row a press matches, or null when none acts. */
export function shortcutFor(e: KeyPress, ctx: KeyContext): Shortcut | null {
  return rowFor(e, ctx)?.action ?? null;
}

function insideEditor(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.cm-editor, .editor-host, .editor-surface') !== null;
}

export function installKeyHandler(ws: Workspace): () => void {
  const onKey = (e: KeyboardEvent) => {
    // The full-window viewer and open dialogs own the keyboard.
    if (isDiagramViewerOpen()) return;
    if (document.querySelector('.modal-backdrop')) return;
    const s = ws.get();
    const row = rowFor(e, {
      mac: IS_MAC,
      focusMode: s.focusMode,
      tabShown: activeTabOf(s) !== null,
      outlineFloating: ws.panels.get().outlineOpen && !ws.panels.get().outlinePinned,
      // A plan keeps its own history, also while one of its cells has the focus.
      inEditor: insideEditor(e.target) && !showsPlan(activeTabOf(s)),
    });
    if (!row) return;
    e.preventDefault();
    e.stopPropagation();
    row.run(ws);
  };
  window.addEventListener('keydown', onKey, true);
  return () => window.removeEventListener('keydown', onKey, true);
}

/** The sidebar shortcut as the ribbon's tooltip shows it. */
export function sidebarShortcutLabel(mac = IS_MAC): string {
  return mac ? '⌘⇧E' : 'Ctrl+Shift+E';
}
