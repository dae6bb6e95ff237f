// The keys of every editor. Find and text size go to the page as a window event or
// the size store; the rest are the library's own bindings. Save is the window's
// shortcut alone, so one press saves once.
import { defaultKeymap, historyKeymap, indentLess, indentMore, insertTab } from '@codemirror/commands';
import { foldKeymap } from '@codemirror/language';
import type { KeyBinding } from '@codemirror/view';
import { flushPendingEditorChanges } from './changeDelivery';
import { zoomIn, zoomOut, zoomReset } from './editorFontSize';
import { orderedListIndent } from './formatCommands';

function send(name: string, detail?: unknown) {
  // The page answers with the text it holds: hand it every change first.
  flushPendingEditorChanges();
  window.dispatchEvent(new CustomEvent(name, detail === undefined ? undefined : { detail }));
  return true;
}

// Moving and copying lines are not offered; Shift+Alt+arrows make column selections.
const WITHHELD = new Set(['Alt-ArrowUp', 'Alt-ArrowDown', 'Shift-Alt-ArrowUp', 'Shift-Alt-ArrowDown']);

export function editorKeymap(text: boolean): KeyBinding[] {
  return [
    { key: 'Mod-f', run: () => send('penrik-find'), preventDefault: true },
    { key: 'Mod-=', run: zoomIn, preventDefault: true },
    { key: 'Mod-Shift-=', run: zoomIn, preventDefault: true },
    { key: 'Mod--', run: zoomOut, preventDefault: true },
    { key: 'Mod-0', run: zoomReset, preventDefault: true },
    ...defaultKeymap.filter((b) => !b.key || !WITHHELD.has(b.key)),
    ...historyKeymap,
    ...foldKeymap,
    text
      ? { key: 'Tab', run: insertTab, shift: indentLess }
      : {
          key: 'Tab',
          run: (view) => orderedListIndent(view, 1) || indentMore(view),
          shift: (view) => orderedListIndent(view, -1) || indentLess(view),
        },
  ];
}
