// The running program's version, from the shell.
import { invoke } from '../shell/invoke';

/** The version text, or null when it cannot be read (outside the program). */
export async function appVersion(): Promise<string | null> {
  try {
    const v = await invoke<unknown>('plugin:app|version');
    return typeof v === 'string' && v !== '' ? v : null;
  } catch {
    return null;
  }
}
