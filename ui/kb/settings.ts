// The Knowledge Base's settings and the sync settings it reads, as page preferences.
import { readBoolPref, readStringPref, writeBoolPref, writeStringPref } from '../workspace/prefs';

export const DEFAULT_KB_HOTKEY = 'CommandOrControl+Alt+K';

export interface KbSettings {
  root: string;
  hotkey: string;
  hotkeyEnabled: boolean;
}

export function loadKbSettings(): KbSettings {
  return {
    root: readStringPref('kb.root', ''),
    hotkey: readStringPref('kb.hotkey', '') || DEFAULT_KB_HOTKEY,
    hotkeyEnabled: readBoolPref('kb.hotkeyEnabled', true),
  };
}

export function saveKbSettings(s: KbSettings): void {
  writeStringPref('kb.root', s.root);
  writeStringPref('kb.hotkey', s.hotkey);
  writeBoolPref('kb.hotkeyEnabled', s.hotkeyEnabled);
}

export type KbSort = 'created' | 'updated';

export function loadKbSort(): KbSort {
  return readStringPref('kb.sort', 'created') === 'updated' ? 'updated' : 'created';
}

export function saveKbSort(sort: KbSort): void {
  writeStringPref('kb.sort', sort);
}

/** The device name the checked saves pass on; empty lets the native side choose. */
export function syncDeviceName(): string {
  return readStringPref('sync.device', '');
}
