// The font families installed on this computer, asked of the shell once per page run.
import { invoke } from '../shell/invoke';

let installed: Promise<string[]> | null = null;

/** The installed families, sorted; empty outside the program or when the query fails. */
export function installedFonts(): Promise<string[]> {
  installed ??= invoke<unknown>('list_system_fonts').then(
    (list) => (Array.isArray(list) ? list.filter((f): f is string => typeof f === 'string') : []),
    () => [],
  );
  return installed;
}

/** Forgets the answer; for tests. */
export function resetInstalledFonts(): void {
  installed = null;
}

/** Whether a chosen font can be used: an empty name (the default) and an unknown list always can. */
export function fontInstalled(name: string, fonts: readonly string[]): boolean {
  const wanted = name.trim().toLowerCase();
  if (!wanted || fonts.length === 0) return true;
  return fonts.some((f) => f.toLowerCase() === wanted);
}
