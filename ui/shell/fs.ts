// The shell's file area: the text of a file the user has just picked in a dialog
// of this run, and of no other (every other file goes through the program's own
// commands).
import { invoke } from './invoke';

/** The text of a file picked in an open dialog; bytes that are not UTF-8 read as U+FFFD. */
export function readTextFile(path: string): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path });
}

/** Replaces the text of a file picked in a save dialog (all or nothing). */
export function writeTextFile(path: string, content: string): Promise<void> {
  return invoke<void>('plugin:fs|write_text_file', { path, content });
}
