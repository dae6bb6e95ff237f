// Local files by path, through the shell's asset scheme (pictures in notes). Only the
// program's own page may read what it serves: a request without an origin (an <img>)
// must carry the key the shell gave this page, which other frames never see.
export const ASSET_ORIGIN = 'penrik-asset://localhost';

/** The address of a local file for img, fetch and the like. */
export function assetUrl(path: string): string {
  const key = typeof window === 'undefined' ? undefined : window.penrik?.assetKey;
  const base = `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
  return key ? `${base}?k=${encodeURIComponent(key)}` : base;
}
