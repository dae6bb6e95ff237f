// The shell's file pickers, called by their operation keys.
import { invoke } from '../shell/invoke';
import type { FileFilter } from './kinds';

export interface OpenDialogOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
}

function pathOf(v: unknown): string | null {
  if (typeof v === 'string') return v;
  if (v && typeof v === 'object' && typeof (v as { path?: unknown }).path === 'string') {
    return (v as { path: string }).path;
  }
  return null;
}

/** The picked paths; an empty list when the dialog was cancelled. */
export async function pickFilesToOpen(options: OpenDialogOptions): Promise<string[]> {
  const answer = await invoke<unknown>('plugin:dialog|open', { options });
  if (answer == null) return [];
  const list = Array.isArray(answer) ? answer : [answer];
  return list.map(pathOf).filter((p): p is string => p !== null && p !== '');
}

/** The chosen path, or null when the dialog was cancelled. */
export async function pickSavePath(options: SaveDialogOptions): Promise<string | null> {
  const answer = await invoke<unknown>('plugin:dialog|save', { options });
  const path = pathOf(answer);
  return path && path !== '' ? path : null;
}
