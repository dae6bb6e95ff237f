// The program's own process.
import { invoke } from './invoke';

/** Starts the program again with the same arguments; this run ends. */
export function restart(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}
