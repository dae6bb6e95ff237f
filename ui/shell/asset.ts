// Local files by path, through the shell's asset scheme (pictures in notes). Only the
// program's own page may read what it serves.
export const ASSET_ORIGIN = 'penrik-asset://localhost';

/** The address of a local file for img, fetch and the like. */
export function assetUrl(path: string): string {
  return `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
}
