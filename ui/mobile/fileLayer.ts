// The phone layout's file layer: every file, folder, platform and launch
// request of the phone pages goes through here, routed by the kind of path.
// Not built yet: the phone shell replaces these bodies.
import type { DirEntryInfo, MobileRoots, TrashItem } from './appState';
import type { ExternalFolderRef } from './external';

const notBuilt = (): never => {
  throw new Error('The phone file layer is not built yet.');
};

export function isMobileLayout(): boolean {
  return false;
}
export function mobileMockActive(): boolean {
  return false;
}
export async function appPlatform(): Promise<'ios' | 'android' | 'desktop'> {
  return 'desktop';
}
export async function takePendingOpens(): Promise<string[]> {
  return [];
}
export async function onOpenFileRequest(_handler: (path: string) => void): Promise<() => void> {
  return () => {};
}
export async function loadMobileRoots(): Promise<MobileRoots> {
  return notBuilt();
}
export function loadExternalFolders(): ExternalFolderRef[] {
  return [];
}
export function saveExternalFolders(_list: ExternalFolderRef[]): void {}
export async function pickExternalFolder(): Promise<ExternalFolderRef | null> {
  return notBuilt();
}
export async function forgetExternalFolder(_bookmarkId: string): Promise<void> {
  notBuilt();
}
export async function listFolder(_folder: string): Promise<DirEntryInfo[]> {
  return [];
}
export async function trashItemAt(_root: string, _path: string): Promise<string> {
  return notBuilt();
}
export async function listTrash(_root: string): Promise<TrashItem[]> {
  return [];
}
export async function restoreTrashItem(_root: string, _trashedName: string): Promise<void> {
  notBuilt();
}
export async function deleteTrashItem(_root: string, _trashedName: string): Promise<void> {
  notBuilt();
}
export async function emptyTrash(_root: string): Promise<void> {
  notBuilt();
}
export async function readDocumentText(_path: string): Promise<string> {
  return notBuilt();
}
export async function writeDocumentText(_path: string, _text: string): Promise<void> {
  notBuilt();
}
export async function createNoteFile(_folder: string, _name: string, _ext = 'md'): Promise<string> {
  return notBuilt();
}
export async function createFolderIn(_folder: string, _name: string): Promise<string> {
  return notBuilt();
}
