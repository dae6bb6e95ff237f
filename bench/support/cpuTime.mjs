// What the kernel keeps in a process's /proc stat file: the processor time it has
// counted for a process or one of its threads, its group, when it started.
import { readFileSync } from 'node:fs';

/**
 * The fields of a /proc stat file after the process's name (which may hold blanks and
 * parentheses): index 0 is its state, the file's third field.
 */
export function procStatFields(statPath) {
  const stat = readFileSync(statPath, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

/**
 * The user and system time (ms) in a /proc stat file: `/proc/<pid>/stat` for a whole
 * process, `/proc/<pid>/task/<tid>/stat` for one thread. The kernel counts it in ticks
 * of 10 ms.
 */
export function cpuMsOf(statPath) {
  const fields = procStatFields(statPath);
  return (Number(fields[11]) + Number(fields[12])) * 10;
}
