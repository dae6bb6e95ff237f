// Files in external folders of the phone builds are named
// "penrik-vault://{bookmark id}/{path relative to the folder}" and go through the
// external-folder commands instead of the file commands. On this build those
// commands refuse with their own message; the paths still arrive from restored
// settings and recent files, so every caller routes by them.
import { invoke } from '../shell/invoke';

export const EXT_SCHEME = 'penrik-vault://';

export interface ExtPathParts {
  bookmarkId: string;
  relPath: string;
}

/** One item of an external folder's listing; paths are relative to the folder's root. */
export interface ExtVaultEntry {
  name: string;
  path: string;
  isDir: boolean;
  isPlan: boolean;
  mtimeMs: number;
}

/** What the folder picker answers. */
export interface ExternalFolderRef {
  bookmarkId: string;
  name: string;
  displayPath: string;
}

/** The folder itself when nothing is left of the relative path after its leading separators. */
export function makeExtPath(bookmarkId: string, relPath = ''): string {
  const rest = relPath.replace(/^[\\/]+/, '');
  return rest === '' ? `${EXT_SCHEME}${bookmarkId}` : `${EXT_SCHEME}${bookmarkId}/${rest}`;
}

export function isExtPath(path?: string | null): boolean {
  return typeof path === 'string' && path !== '' && path.startsWith(EXT_SCHEME);
}

/** Callers test with isExtPath first; the scheme is not looked at. */
export function parseExtPath(path: string): ExtPathParts {
  const rest = path.slice(EXT_SCHEME.length);
  const slash = rest.indexOf('/');
  return slash < 0
    ? { bookmarkId: rest, relPath: '' }
    : { bookmarkId: rest.slice(0, slash), relPath: rest.slice(slash + 1) };
}

export function extPick(): Promise<ExternalFolderRef | null> {
  return invoke<ExternalFolderRef | null>('ext_vault_pick');
}

export function extList(bookmarkId: string, relDir: string): Promise<ExtVaultEntry[]> {
  return invoke<ExtVaultEntry[]>('ext_vault_list', { bookmarkId, relDir });
}

export function extRead(bookmarkId: string, relPath: string): Promise<string> {
  return invoke<string>('ext_vault_read', { bookmarkId, relPath });
}

/** The file's bytes in base64. */
export function extReadBytes(bookmarkId: string, relPath: string): Promise<string> {
  return invoke<string>('ext_vault_read_bytes', { bookmarkId, relPath });
}

export async function extWrite(bookmarkId: string, relPath: string, content: string): Promise<void> {
  await invoke('ext_vault_write', { bookmarkId, relPath, content });
}

export async function extCreate(bookmarkId: string, relPath: string, content = ''): Promise<void> {
  await invoke('ext_vault_create', { bookmarkId, relPath, content });
}

export async function extMkdir(bookmarkId: string, relDir: string): Promise<void> {
  await invoke('ext_vault_mkdir', { bookmarkId, relDir });
}

/** Answers the name the item got in the folder's trash. */
export function extTrash(bookmarkId: string, relPath: string): Promise<string> {
  return invoke<string>('ext_vault_trash', { bookmarkId, relPath });
}

export async function extRename(bookmarkId: string, fromRel: string, toRel: string): Promise<void> {
  await invoke('ext_vault_rename', { bookmarkId, fromRel, toRel });
}
