// What kind of document a path is, decided from the path alone, and the lists of
// file types offered in the open dialog and the "+" menu.
import { languageList } from '../editor/languages';
import { baseName, extensionOf } from './paths';

export type DocumentKind = 'markdown' | 'text' | 'html' | 'email' | 'diagram';

const MARKDOWN_EXTENSIONS = ['md', 'markdown', 'mdown', 'mkd'];

export function isMarkdownPath(path: string | null | undefined): boolean {
  if (!path) return true;
  return MARKDOWN_EXTENSIONS.includes(extensionOf(path));
}

export function isHtmlPath(path: string | null | undefined): boolean {
  if (!path) return false;
  const ext = extensionOf(path);
  return ext === 'html' || ext === 'htm';
}

export function isEmailPath(path: string | null | undefined): boolean {
  if (!path) return false;
  const ext = extensionOf(path);
  return ext === 'eml' || ext === 'msg';
}

export function isDiagramPath(path: string | null | undefined): boolean {
  if (!path) return false;
  const name = baseName(path).toLowerCase();
  return name.endsWith('.drawio') || name.endsWith('.drawio.svg');
}

/** E-mail and diagram files are shown by viewers and never read as text. */
export function isReadOnlyPath(path: string | null | undefined): boolean {
  return isEmailPath(path) || isDiagramPath(path);
}

export function documentKind(path: string | null | undefined): DocumentKind {
  if (isDiagramPath(path)) return 'diagram';
  if (isEmailPath(path)) return 'email';
  if (isMarkdownPath(path)) return 'markdown';
  if (isHtmlPath(path)) return 'html';
  return 'text';
}

/** The editor kind of a text document: Markdown or plain/source text. */
export function editorKind(path: string | null | undefined): 'markdown' | 'text' {
  return isMarkdownPath(path) ? 'markdown' : 'text';
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

// Every syntax language with extensions becomes a filter of its name.
const LANGUAGE_FILTERS: FileFilter[] = languageList
  .map((l) => ({ name: l.name, extensions: [...l.extensions] }))
  .filter((f) => f.extensions.length > 0)
  .sort((a, b) => a.name.localeCompare(b.name));

export const OPEN_FILE_FILTERS: FileFilter[] = [
  { name: 'All files', extensions: ['*'] },
  { name: 'Markdown', extensions: ['md', 'markdown', 'mdown', 'mkd'] },
  { name: 'Plain text', extensions: ['txt', 'text', 'log'] },
  { name: 'Email (.eml, .msg)', extensions: ['eml', 'msg'] },
  { name: 'Diagram (.drawio, .drawio.svg)', extensions: ['drawio', 'svg'] },
  ...LANGUAGE_FILTERS,
];

const OPENABLE = new Set(
  OPEN_FILE_FILTERS.flatMap((f) => f.extensions)
    .filter((e) => e !== '*')
    .map((e) => e.toLowerCase()),
);

/** Whether a link to this path opens in a tab (rather than with the system). */
export function isOpenableInApp(path: string): boolean {
  if (isDiagramPath(path)) return true;
  const ext = extensionOf(path);
  return ext !== '' && OPENABLE.has(ext);
}

// Extensions of files that run programs, install them or launch them: opening one
// with the system from a link in a note could run it.
const PROGRAM_EXTENSIONS = new Set([
  'exe', 'com', 'scr', 'bat', 'cmd', 'ps1', 'psm1', 'vbs', 'vbe', 'js', 'jse', 'wsf', 'wsh', 'hta', 'msi', 'msp',
  'lnk', 'reg', 'cpl', 'jar', 'iso', 'img', 'vhd', 'vhdx', 'docm', 'xlsm', 'pptm', 'dotm', 'xltm', 'xlam', 'ppam',
  'desktop', 'appimage', 'run', 'deb',
]);

/** Whether the file is a program, launcher or installer by its extension. */
export function isProgramPath(path: string): boolean {
  return PROGRAM_EXTENSIONS.has(extensionOf(path));
}

export interface NewFileKind {
  ext: string;
  label: string;
}

export const NEW_FILE_KINDS: NewFileKind[] = [
  { ext: 'md', label: 'Markdown (.md)' },
  { ext: 'txt', label: 'Plain Text (.txt)' },
  { ext: 'json', label: 'JSON (.json)' },
  { ext: 'js', label: 'JavaScript (.js)' },
  { ext: 'ts', label: 'TypeScript (.ts)' },
  { ext: 'py', label: 'Python (.py)' },
  { ext: 'html', label: 'HTML (.html)' },
  { ext: 'css', label: 'CSS (.css)' },
  { ext: 'yml', label: 'YAML (.yml)' },
  { ext: 'sh', label: 'Shell (.sh)' },
];
