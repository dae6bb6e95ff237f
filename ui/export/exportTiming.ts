// The parts of an export, as performance measures named "penrik-export-{part}", so
// that a slow export shows where its time went (bench/export.mjs reads them).

/** Runs one part of an export and records how long it took, also when it fails. */
export async function timedPart<T>(part: string, run: () => Promise<T> | T): Promise<T> {
  const start = performance.now();
  try {
    return await run();
  } finally {
    try {
      performance.measure?.(`penrik-export-${part}`, { start, end: performance.now() });
    } catch {
      // A runtime without user timing measures nothing.
    }
  }
}
