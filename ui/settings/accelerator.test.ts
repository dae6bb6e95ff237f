import { describe, expect, it } from 'vitest';
import { acceleratorFromKeyEvent, formatAccelerator } from './accelerator';

const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('recording a shortcut', () => {
  it.each([
    [press('K', { ctrlKey: true, shiftKey: true }), 'Control+Shift+K'],
    [press('n', { ctrlKey: true, altKey: true }), 'Control+Alt+N'],
    [press('1', { ctrlKey: true, altKey: true }), 'Control+Alt+1'],
    [press('F5', { ctrlKey: true }), 'Control+F5'],
    [press('ArrowUp', { altKey: true }), 'Alt+Up'],
    [press('ArrowLeft', { ctrlKey: true, shiftKey: true }), 'Control+Shift+Left'],
    [press(' ', { ctrlKey: true }), 'Control+Space'],
    [press('Enter', { ctrlKey: true }), 'Control+Enter'],
    [press('Home', { altKey: true }), 'Alt+Home'],
    [press('!', { ctrlKey: true, shiftKey: true }), 'Control+Shift+!'],
    [press('k', { metaKey: true, shiftKey: true, ctrlKey: true, altKey: true }), 'Control+Super+Alt+Shift+K'],
    [press('ก', { ctrlKey: true }), 'Control+ก'],
  ])('%j records %s', (e, expected) => {
    expect(acceleratorFromKeyEvent(e)).toBe(expected);
  });

  it.each([
    ['a key alone', press('K')],
    ['a function key alone', press('F5')],
    ['Shift alone', press('Shift', { shiftKey: true })],
    ['Control alone', press('Control', { ctrlKey: true })],
    ['the Windows key alone', press('Meta', { metaKey: true })],
    ['OS with Alt', press('OS', { altKey: true })],
  ])('%s records nothing yet', (_name, e) => {
    expect(acceleratorFromKeyEvent(e)).toBeNull();
  });
});

describe('showing a shortcut', () => {
  it.each([
    ['Control+Shift+K', 'linux', 'Ctrl + Shift + K'],
    ['CommandOrControl+Alt+N', 'linux', 'Ctrl + Alt + N'],
    ['CommandOrControl+Alt+N', 'windows', 'Ctrl + Alt + N'],
    ['CommandOrControl+Alt+N', 'mac', 'Cmd + Alt + N'],
    ['Control+Super+K', 'linux', 'Ctrl + Super + K'],
    ['Control+Super+K', 'windows', 'Ctrl + Win + K'],
    ['Super+K', 'mac', 'Cmd + K'],
    ['', 'linux', ''],
  ] as const)('%s on %s reads %s', (acc, platform, shown) => {
    expect(formatAccelerator(acc, platform)).toBe(shown);
  });
});
