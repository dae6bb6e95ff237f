// Shortcut texts: what a key press records ("Control+Shift+K") and how a stored
// shortcut reads on screen ("Ctrl + Shift + K").

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Alt', 'Shift', 'OS']);
const ARROWS: Record<string, string> = { ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right' };

/** The shortcut a press records, or null while it is no shortcut yet (no modifier, or a modifier alone). */
export function acceleratorFromKeyEvent(e: KeyPress): string | null {
  const mods: string[] = [];
  if (e.ctrlKey) mods.push('Control');
  if (e.metaKey) mods.push('Super');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (MODIFIER_KEYS.has(e.key) || mods.length === 0) return null;
  let key: string;
  if (e.key === ' ') key = 'Space';
  else if (ARROWS[e.key]) key = ARROWS[e.key];
  else if ([...e.key].length === 1) key = e.key.toUpperCase();
  else key = e.key;
  return [...mods, key].join('+');
}

export type KeyPlatform = 'mac' | 'windows' | 'linux';

export function keyPlatform(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): KeyPlatform {
  if (platform.includes('Mac')) return 'mac';
  if (platform.includes('Win')) return 'windows';
  return 'linux';
}

/** The display form of a shortcut text in the platform's words. */
export function formatAccelerator(accelerator: string, platform: KeyPlatform = keyPlatform()): string {
  const ctrl = platform === 'mac' ? 'Cmd' : 'Ctrl';
  const superName = platform === 'mac' ? 'Cmd' : platform === 'windows' ? 'Win' : 'Super';
  return accelerator
    .replace('CommandOrControl', ctrl)
    .replace('Control', 'Ctrl')
    .replace('Super', superName)
    .replace(/\+/g, ' + ');
}
