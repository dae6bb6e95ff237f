// Pictures of notes that live in an external folder: they are read through the
// folder's own commands, relative to the note, and never from above the folder's root.
import { isExtPath, parseExtPath, type ExtPathParts } from '../mobile/external';

/**
 * Where a note's relative picture reference lies in the note's external folder, or
 * null when the note is not in one or the reference has an empty or ".." segment.
 */
export function extPictureAt(notePath: string | null | undefined, reference: string): ExtPathParts | null {
  if (!notePath || !isExtPath(notePath)) return null;
  const ref = reference.startsWith('./') ? reference.slice(2) : reference;
  const segments = ref.split('/');
  if (segments.some((s) => s === '' || s === '..')) return null;
  const { bookmarkId, relPath } = parseExtPath(notePath);
  const at = relPath.lastIndexOf('/');
  const folder = at < 0 ? '' : relPath.slice(0, at);
  return { bookmarkId, relPath: folder === '' ? ref : `${folder}/${ref}` };
}

/** The stem and extension a copied picture is saved under, from its reference's last segment. */
export function pictureNameParts(reference: string): { stem: string; ext: string } {
  const last = reference.slice(reference.lastIndexOf('/') + 1);
  const dot = last.lastIndexOf('.');
  return dot <= 0 ? { stem: last, ext: 'png' } : { stem: last.slice(0, dot), ext: last.slice(dot + 1) };
}
