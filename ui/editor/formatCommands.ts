// Formatting commands run on the editor by name (bold, lists, headings, inserts).
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { EMPTY_ACTIVE_FORMATS, type ActiveFormats } from './activeFormats';

/** Runs the format command of that name; answers whether one ran. */
export function applyFormat(_view: EditorView, _name: string): boolean {
  return false;
}

/** Tab / Shift+Tab on ordered list items, renumbering them for their new level; false when it does not apply. */
export function orderedListIndent(_view: EditorView, _direction: 1 | -1): boolean {
  return false;
}

/** The formats in force at the selection of a Markdown editor that takes typing. */
export function activeFormatsAt(_state: EditorState): ActiveFormats {
  return EMPTY_ACTIVE_FORMATS;
}
