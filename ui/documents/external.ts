// Files in external folders of the phone builds are named "penrik-vault://{bookmark}/{relative path}"
// and go through the external-folder commands instead of the file commands. On
// this build those commands refuse with their own message.
import { invoke } from '../shell/invoke';

export const EXT_PREFIX = 'penrik-vault://';

export function isExtPath(path: string | null | undefined): boolean {
  return typeof path === 'string' && path.startsWith(EXT_PREFIX);
}

export function parseExtPath(path: string): { bookmarkId: string; relPath: string } {
  const rest = path.slice(EXT_PREFIX.length);
  const slash = rest.indexOf('/');
  return slash < 0
    ? { bookmarkId: rest, relPath: '' }
    : { bookmarkId: rest.slice(0, slash), relPath: rest.slice(slash + 1) };
}

export function makeExtPath(bookmarkId: string, relPath: string): string {
  return `${EXT_PREFIX}${bookmarkId}/${relPath}`;
}

export function extRead(path: string): Promise<string> {
  return invoke<string>('ext_vault_read', parseExtPath(path));
}

export async function extWrite(path: string, content: string): Promise<void> {
  await invoke('ext_vault_write', { ...parseExtPath(path), content });
}
