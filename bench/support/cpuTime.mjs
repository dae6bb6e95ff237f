// Processor time the kernel has counted for a process or one of its threads.
import { readFileSync } from 'node:fs';

/**
 * The user and system time (ms) in a /proc stat file: `/proc/<pid>/stat` for a whole
 * process, `/proc/<pid>/task/<tid>/stat` for one thread. The kernel counts it in ticks
 * of 10 ms.
 */
export function cpuMsOf(statPath) {
  const stat = readFileSync(statPath, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 10;
}
