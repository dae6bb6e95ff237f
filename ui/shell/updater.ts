// The shell's updater. On this platform the program never updates itself: the check
// answers null and installing is refused.
import { invoke } from './invoke';

export interface ShellUpdate {
  version: string;
  body?: string;
  date?: string;
}

export function checkUpdate(): Promise<ShellUpdate | null> {
  return invoke<ShellUpdate | null>('plugin:updater|check');
}

export function downloadAndInstall(): Promise<void> {
  return invoke<void>('plugin:updater|download_and_install');
}
