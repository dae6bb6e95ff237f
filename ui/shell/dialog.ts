// The system's file pickers, modal to the main window. A cancelled picker answers
// null; so does one that a newer request replaced.
import { invoke } from './invoke';

export interface DialogFilter {
  name: string;
  /** Without the leading dot; "*" for every file. Matched whatever the letter case. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A folder to start in, or a file to start on. */
  defaultPath?: string;
  multiple?: boolean;
  /** Pick folders instead of files. */
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A proposed name, or a folder and name ("/notes/a.md"). */
  defaultPath?: string;
}

/** One path, or null when cancelled. */
export function open(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
/** Every picked path, or null when cancelled. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/** The chosen path, or null when cancelled. An existing file is confirmed first. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}
