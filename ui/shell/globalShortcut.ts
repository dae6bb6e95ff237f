// Global shortcuts: they fire while another program has the focus. The shell grabs
// the keys and reports each press as the event "global-shortcut"; this module hands
// it to the handler registered for that shortcut.
import { invoke, listen, type Unlisten } from './invoke';

export interface ShortcutEvent {
  /** The shortcut as it was registered, e.g. "CommandOrControl+Alt+N". */
  shortcut: string;
  id: number;
  state: 'Pressed' | 'Released';
}

export type ShortcutHandler = (event: ShortcutEvent) => void;

export const SHORTCUT_EVENT = 'global-shortcut';

const handlers = new Map<string, ShortcutHandler>();
let subscription: Promise<Unlisten> | null = null;

function listening(): Promise<Unlisten> {
  if (!subscription) {
    subscription = listen<ShortcutEvent>(SHORTCUT_EVENT, (event) => {
      handlers.get(event.shortcut)?.(event);
    });
    subscription.catch(() => {
      subscription = null;
    });
  }
  return subscription;
}

function asList(shortcuts: string | string[]): string[] {
  return Array.isArray(shortcuts) ? shortcuts : [shortcuts];
}

/**
 * Registers shortcuts ("CommandOrControl+Alt+N") with one handler. All or nothing:
 * it rejects with the shell's text when any of them cannot be had (another program
 * holds it, or the session allows no global shortcuts).
 */
export async function register(shortcuts: string | string[], handler: ShortcutHandler): Promise<void> {
  const list = asList(shortcuts);
  await listening();
  await invoke('plugin:global-shortcut|register', { shortcuts: list });
  for (const s of list) handlers.set(s, handler);
}

export async function unregister(shortcuts: string | string[]): Promise<void> {
  const list = asList(shortcuts);
  await invoke('plugin:global-shortcut|unregister', { shortcuts: list });
  for (const s of list) handlers.delete(s);
}

export function isRegistered(shortcut: string): Promise<boolean> {
  return invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut });
}
