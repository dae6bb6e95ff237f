// Shortcuts are named by the keys of a Latin keyboard. A press stands for the
// character it types when that is an ASCII letter or digit, so Ctrl+Z on a French
// or Dvorak layout is Ctrl+Z wherever the key sits; only when the layout types
// something else (Thai letters) does the physical key decide.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';

type Press = Pick<KeyboardEvent, 'key' | 'code'>;

const ASCII_LETTER_OR_DIGIT = /^[A-Za-z0-9]$/;
const PHYSICAL_LETTER_OR_DIGIT = /^(?:Key([A-Z])|Digit([0-9]))$/;

/** The letter (lower case) or digit a press stands for in shortcuts; null for other keys. */
export function shortcutLetter(e: Press): string | null {
  const key = e.key ?? '';
  if (ASCII_LETTER_OR_DIGIT.test(key)) return key.toLowerCase();
  const m = PHYSICAL_LETTER_OR_DIGIT.exec(e.code ?? '');
  if (!m) return null;
  return m[1] ? m[1].toLowerCase() : m[2];
}

// Key codes of a US keyboard for the physical keys the editor's bindings name.
const US_KEY_CODES: Record<string, number> = {
  Minus: 189,
  Equal: 187,
  BracketLeft: 219,
  BracketRight: 221,
  Backslash: 220,
  Semicolon: 186,
  Quote: 222,
  Comma: 188,
  Period: 190,
  Slash: 191,
  Backquote: 192,
};

/** The US key code of a physical key, for presses whose layout types no ASCII; null otherwise. */
function usKeyCode(e: Pick<KeyboardEvent, 'key' | 'code'>): number | null {
  const key = e.key ?? '';
  // Only a typed character beyond ASCII hands the choice to the physical key.
  if (key.length === 0 || [...key].length !== 1 || key.charCodeAt(0) < 0x80) return null;
  const code = e.code ?? '';
  const m = PHYSICAL_LETTER_OR_DIGIT.exec(code);
  if (m) return (m[1] ?? m[2]).charCodeAt(0);
  return US_KEY_CODES[code] ?? null;
}

/**
 * The editor's bindings for presses with Ctrl or Cmd on layouts that type no ASCII:
 * the press is looked up again as the US key in the same place, ahead of the key map.
 */
export const layoutKeys: Extension = Prec.highest(
  EditorView.domEventHandlers({
    keydown(event, view) {
      if (!event.ctrlKey && !event.metaKey) return false;
      const keyCode = usKeyCode(event);
      if (keyCode === null) return false;
      // "Unidentified" makes the key map name the press from its key code, with Shift
      // applied as on a US keyboard.
      const translated = {
        type: 'keydown',
        key: 'Unidentified',
        code: event.code,
        keyCode,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        altKey: event.altKey,
        shiftKey: event.shiftKey,
        preventDefault: () => event.preventDefault(),
        stopPropagation: () => event.stopPropagation(),
      } as unknown as KeyboardEvent;
      return runScopeHandlers(view, translated, 'editor');
    },
  }),
);
