import { afterEach, describe, expect, it, vi } from 'vitest';
import { installKeyHandler, shortcutFor, type KeyContext, type KeyPress, type Shortcut } from './keys';
import type { Workspace } from './workspace';

const ctx: KeyContext = { mac: false, focusMode: false, tabShown: true, inEditor: false };
const ctrl = (key: string, code: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: true,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...extra,
});

describe('the window shortcuts on every keyboard layout', () => {
  it.each<[string, KeyPress, Shortcut | null]>([
    // US: the typed letter and the key agree.
    ['US Ctrl+T', ctrl('t', 'KeyT'), 'new'],
    ['US Ctrl+Shift+T still makes a new note', ctrl('T', 'KeyT', { shiftKey: true }), 'new'],
    ['US Ctrl+W', ctrl('w', 'KeyW'), 'close-tab'],
    ['US Ctrl+S', ctrl('s', 'KeyS'), 'save'],
    ['US Ctrl+Shift+S', ctrl('S', 'KeyS', { shiftKey: true }), 'save-as'],
    ['US Ctrl+Z', ctrl('z', 'KeyZ'), 'undo'],
    ['US Ctrl+Shift+Z', ctrl('Z', 'KeyZ', { shiftKey: true }), 'redo'],
    // French AZERTY: "z" sits on the key that is W on a US keyboard, and the other way round.
    ['AZERTY Ctrl+Z undoes', ctrl('z', 'KeyW'), 'undo'],
    ['AZERTY Ctrl+W closes', ctrl('w', 'KeyZ'), 'close-tab'],
    ['AZERTY Ctrl+Q is nothing', ctrl('q', 'KeyA'), null],
    // Dvorak: every letter is elsewhere.
    ['Dvorak Ctrl+Y redoes', ctrl('y', 'KeyT'), 'redo'],
    ['Dvorak Ctrl+O opens', ctrl('o', 'KeyS'), 'open'],
    ['Dvorak Ctrl+R shows recent files', ctrl('r', 'KeyO'), 'recent'],
    ['Dvorak Ctrl+S saves', ctrl('s', 'Semicolon'), 'save'],
    ['Dvorak Ctrl+T', ctrl('t', 'KeyK'), 'new'],
    // Thai: the layout types no Latin letters, so the physical key decides.
    ['Thai Ctrl+S saves', ctrl('ห', 'KeyS'), 'save'],
    ['Thai Ctrl+Shift+S', ctrl('ฆ', 'KeyS', { shiftKey: true }), 'save-as'],
    ['Thai Ctrl+W', ctrl('ไ', 'KeyW'), 'close-tab'],
    ['Thai Ctrl+Z', ctrl('ผ', 'KeyZ'), 'undo'],
    ['US Ctrl+Shift+G generates a token', ctrl('G', 'KeyG', { shiftKey: true }), 'generate-token'],
    ['Thai Ctrl+Shift+G generates a token', ctrl('ฌ', 'KeyG', { shiftKey: true }), 'generate-token'],
    ['Ctrl+G alone is nothing', ctrl('g', 'KeyG'), null],
    // A Latin punctuation key is no letter, whatever key it sits on.
    ['a layout that types punctuation on the S key', ctrl(';', 'KeyS'), 'save'],
  ])('%s', (_name, press, expected) => {
    expect(shortcutFor(press, ctx)).toBe(expected);
  });

  it.each<[string, KeyPress, Partial<KeyContext>, Shortcut | null]>([
    ['F11', { ...ctrl('F11', 'F11'), ctrlKey: false }, {}, 'fullscreen'],
    ['Escape in focus mode', { ...ctrl('Escape', 'Escape'), ctrlKey: false }, { focusMode: true }, 'leave-focus-mode'],
    ['Escape otherwise is left alone', { ...ctrl('Escape', 'Escape'), ctrlKey: false }, {}, null],
    ['Ctrl+Shift+F comes before every other F row', ctrl('F', 'KeyF', { shiftKey: true }), {}, 'focus-mode'],
    ['Escape with a floating outline closes it first', { ...ctrl('Escape', 'Escape'), ctrlKey: false }, { focusMode: true, outlineFloating: true }, 'close-outline'],
    ['Ctrl+Shift+I toggles the outline', ctrl('I', 'KeyI', { shiftKey: true }), {}, 'outline'],
    ['Thai Ctrl+Shift+I toggles the outline', ctrl('ณ', 'KeyI', { shiftKey: true }), {}, 'outline'],
    ['Ctrl+F finds', ctrl('f', 'KeyF'), {}, 'find'],
    ['Thai Ctrl+F finds', ctrl('ด', 'KeyF'), {}, 'find'],
    ['Alt+Shift+F beautifies', { ...ctrl('F', 'KeyF', { shiftKey: true, altKey: true }), ctrlKey: false }, {}, 'beautify'],
    ['Ctrl+Alt+Shift+F is the focus mode, not Beautify', ctrl('F', 'KeyF', { shiftKey: true, altKey: true }), {}, 'focus-mode'],
    ['Ctrl+Shift+E toggles the sidebar', ctrl('E', 'KeyE', { shiftKey: true }), {}, 'toggle-sidebar'],
    ['Thai Ctrl+Shift+E (the key types ำ) toggles the sidebar', ctrl('ำ', 'KeyE', { shiftKey: true }), {}, 'toggle-sidebar'],
    ['Ctrl+E without Shift is nothing', ctrl('e', 'KeyE'), {}, null],
    ['Ctrl+Tab with any number of tabs never reaches the web view', ctrl('Tab', 'Tab'), { tabShown: false }, 'next-tab'],
    ['Ctrl+Y inside an editor is the editor\'s', ctrl('y', 'KeyY'), { inEditor: true }, null],
    ['Ctrl+Shift+Z outside an editor redoes', ctrl('Z', 'KeyZ', { shiftKey: true }), {}, 'redo'],
    ['Ctrl+Tab', ctrl('Tab', 'Tab'), {}, 'next-tab'],
    ['Ctrl+Shift+Tab', ctrl('Tab', 'Tab', { shiftKey: true }), {}, 'previous-tab'],
    ['Ctrl+W with no tab shown', ctrl('w', 'KeyW'), { tabShown: false }, null],
    ['Ctrl+Z inside an editor is the editor\'s', ctrl('z', 'KeyZ'), { inEditor: true }, null],
    ['Thai Ctrl+Z inside an editor is the editor\'s', ctrl('ผ', 'KeyZ'), { inEditor: true }, null],
    ['a letter without Ctrl', { ...ctrl('s', 'KeyS'), ctrlKey: false }, {}, null],
    ['Cmd+S on a Mac', { ...ctrl('s', 'KeyS'), ctrlKey: false, metaKey: true }, { mac: true }, 'save'],
    ['Ctrl+S on a Mac is not Cmd+S', ctrl('s', 'KeyS'), { mac: true }, null],
  ])('%s', (_name, press, context, expected) => {
    expect(shortcutFor(press, { ...ctx, ...context })).toBe(expected);
  });
});

describe('Bold and Italic in a table cell', () => {
  afterEach(() => document.body.replaceChildren());

  it.each<[string, KeyPress, Partial<KeyContext>, boolean, Shortcut | null]>([
    ['Ctrl+B in a cell', ctrl('b', 'KeyB'), {}, true, 'cell-bold'],
    ['Ctrl+I in a cell', ctrl('i', 'KeyI'), {}, true, 'cell-italic'],
    ['Thai Ctrl+B in a cell', ctrl('ิ', 'KeyB'), {}, true, 'cell-bold'],
    ['Cmd+I in a cell on a Mac', { ...ctrl('i', 'KeyI'), ctrlKey: false, metaKey: true }, { mac: true }, true, 'cell-italic'],
    ['Ctrl+Shift+I in a cell still toggles the outline', ctrl('I', 'KeyI', { shiftKey: true }), {}, true, 'outline'],
    ['Ctrl+B outside a cell is the editor\'s', ctrl('b', 'KeyB'), {}, false, null],
    ['Ctrl+I outside a cell is the editor\'s', ctrl('i', 'KeyI'), {}, false, null],
  ])('%s', (_name, press, context, inCell, expected) => {
    const el = document.createElement('div');
    el.tabIndex = 0;
    if (inCell) el.className = 'cm-md-tablecell';
    document.body.append(el);
    el.focus();
    // A cell lies inside the editor.
    expect(shortcutFor(press, { ...ctx, inEditor: true, ...context })).toBe(expected);
  });
});

describe('the key handler on the window', () => {
  it('acts on the first matching row, stays quiet while the viewer is open, and is removed again', async () => {
    const viewer = await import('../pictures/viewer');
    const open = vi.spyOn(viewer, 'isDiagramViewerOpen');
    const ws = {
      get: () => ({ tabs: [], activeTabId: null, focusMode: false }),
      panels: { get: () => ({ outlineOpen: false, outlinePinned: false }) },
      toggleSidebar: vi.fn(),
    } as unknown as Workspace;
    const remove = installKeyHandler(ws);
    const press = () => {
      const e = new KeyboardEvent('keydown', { key: 'ำ', code: 'KeyE', ctrlKey: true, shiftKey: true, cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    open.mockReturnValue(true);
    expect(press()).toBe(false);
    open.mockReturnValue(false);
    expect(press()).toBe(true);
    expect(ws.toggleSidebar).toHaveBeenCalledTimes(1);
    remove();
    expect(press()).toBe(false);
    open.mockRestore();
  });
});
