// Turns the target of a link clicked in a note into a file path.
import { isExtPath, makeExtPath, parseExtPath } from '../mobile/external';

export type LinkTarget =
  | { kind: 'none' } // not a file link: nothing to do
  | { kind: 'unsaved-note' } // a relative link in a note that has no folder yet
  | { kind: 'path'; path: string };

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const DRIVE_PATH = /^[A-Za-z]:[\\/]/;
const DRIVE = /^[A-Za-z]:$/;

function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Drops "." and empty segments and applies "..", never above a root or a drive. */
export function normalizeLinkPath(path: string, sep: '/' | '\\'): string {
  const network = /^[\\/]{2}/.test(path);
  const rooted = !network && /^[\\/]/.test(path);
  const out: string[] = [];
  for (const seg of path.split(/[\\/]+/)) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') {
      if (out.length > 0 && !DRIVE.test(out[out.length - 1])) out.pop();
      continue;
    }
    out.push(seg);
  }
  const body = out.join(sep);
  return (network ? sep + sep : rooted ? sep : '') + body;
}

export function resolveLinkTarget(url: string, documentPath: string | null | undefined): LinkTarget {
  let target = url.trim();
  if (target.startsWith('<') && target.endsWith('>')) target = target.slice(1, -1);
  if (target === '' || target.startsWith('#')) return { kind: 'none' };

  let fileLink = false;
  if (/^file:/i.test(target)) {
    fileLink = true;
    target = target.slice(5);
    if (target.startsWith('//')) target = target.slice(2);
    if (/^\/[A-Za-z]:/.test(target)) target = target.slice(1);
    else if (!target.startsWith('/') && !DRIVE_PATH.test(target) && !/^[A-Za-z]:/.test(target)) {
      target = '//' + target;
    }
  } else if (SCHEME.test(target) && !DRIVE_PATH.test(target)) {
    return { kind: 'none' };
  }

  const cut = target.search(/[?#]/);
  if (cut >= 0) target = target.slice(0, cut);
  if (target === '') return { kind: 'none' };
  target = percentDecode(target);

  const absolute = fileLink || DRIVE_PATH.test(target) || target.startsWith('/') || target.startsWith('\\\\');
  if (absolute) return { kind: 'path', path: normalizeLinkPath(target, target.includes('\\') ? '\\' : '/') };

  if (!documentPath) return { kind: 'unsaved-note' };
  if (isExtPath(documentPath)) {
    // Inside an external folder a link stays inside it: ".." never climbs above its root.
    const { bookmarkId, relPath } = parseExtPath(documentPath);
    const slash = relPath.lastIndexOf('/');
    const folder = slash >= 0 ? relPath.slice(0, slash) : '';
    const rel = normalizeLinkPath(folder === '' ? target : `${folder}/${target}`, '/').replace(/^\/+/, '');
    return { kind: 'path', path: makeExtPath(bookmarkId, rel) };
  }
  const sep: '/' | '\\' = documentPath.includes('\\') && !documentPath.includes('/') ? '\\' : '/';
  const at = Math.max(documentPath.lastIndexOf('/'), documentPath.lastIndexOf('\\'));
  const folder = at >= 0 ? documentPath.slice(0, at) : '';
  const joined = folder === '' ? target : folder + sep + target;
  return { kind: 'path', path: normalizeLinkPath(joined, sep) };
}
