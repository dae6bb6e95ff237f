// From a picture reference written in a note to the file it names. This is the one
// gate between note text and a file path: absolute references, and references that
// leave the note's folder (more than one "../"), resolve to nothing.
import { isInsideFolder } from '../documents/paths';

/** The file a relative picture reference names, beside the note; null when none. */
export function resolveImageFsPath(reference: string, notePath: string | null | undefined): string | null {
  if (!reference || !notePath) return null;
  if (/^[A-Za-z]:[\\/]/.test(reference) || reference.startsWith('/') || reference.startsWith('\\')) {
    return null;
  }
  let base = notePath.replace(/\\/g, '/').replace(/\/+$/, '');
  const lastSlash = base.lastIndexOf('/');
  if (lastSlash >= 0) base = base.slice(0, lastSlash);
  if (base === '') return null;
  let rest = reference.replace(/\\/g, '/').trim();
  if (rest === '') return null;
  if (rest.startsWith('./')) rest = rest.slice(2);
  if (rest.startsWith('../')) {
    rest = rest.slice(3);
    const up = base.lastIndexOf('/');
    if (up < 0) return null;
    base = up === 0 ? '/' : base.slice(0, up);
  }
  const segments = rest.split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..')) return null;
  const path = (base.endsWith('/') ? base : base + '/') + segments.join('/');
  return isInsideFolder(path, base) ? path : null;
}
