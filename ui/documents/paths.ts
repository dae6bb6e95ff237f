// Path helpers of the page. Paths from the native side use "/" on this platform,
// and letter case matters: two names that differ in case are two files.

/** The last segment (after the last "/" or "\"); empty for a path ending in a separator. */
export function baseName(path: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at >= 0 ? path.slice(at + 1) : path;
}

/** The folder part of a path (up to the last separator), or null when it has none. */
export function folderOf(path: string): string | null {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at > 0 ? path.slice(0, at) : at === 0 ? path.slice(0, 1) : null;
}

/** The form in which two paths are compared: runs of "/" made one, no trailing "/". */
export function comparablePath(path: string): string {
  let p = path.replace(/\/{2,}/g, '/');
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return p;
}

export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (a == null || b == null) return false;
  return comparablePath(a) === comparablePath(b);
}

/** Whether `path` is `folder` itself or lies below it. */
export function isInsideFolder(path: string, folder: string): boolean {
  const p = comparablePath(path);
  const f = comparablePath(folder);
  if (f === '') return false;
  return p === f || p.startsWith(f === '/' ? '/' : f + '/');
}

/** The extension: text after the last "." of the last segment, lower-cased; "" when none. */
export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}
