// What the Files page's buttons and rows do with the shared record and the file
// layer. Every failure becomes the status toast; the record stays as it was.
import { languageForPath } from '../editor/languages';
import { errorText } from '../shell/invoke';
import type { DirEntryInfo, MobileAppApi, UndoRecord } from './appState';
import type { ExternalFolderRef } from './external';
import {
  createFolderIn,
  createNoteFile,
  forgetExternalFolder,
  pickExternalFolder,
  readDocumentText,
  restoreTrashItem,
  saveExternalFolders,
  trashItemAt,
} from './fileLayer';
import { externalRoot, newFileStem, withPickedFolder } from './FilesPageModel';

/** Shows a folder; everything tied to the folder shown starts afresh. */
export function goToFolder(app: MobileAppApi, folder: string, root?: string): void {
  app.filter.set('');
  app.update((s) => ({
    currentRoot: root ?? s.currentRoot,
    currentFolder: folder,
    listing: folder === s.currentFolder ? s.listing : [],
    newMenuOpen: false,
    vaultMenuOpen: false,
    newFolderName: null,
    revealedRow: null,
  }));
}

export async function deleteEntry(app: MobileAppApi, entry: DirEntryInfo): Promise<void> {
  const root = app.state.currentRoot;
  if (!app.state.roots || !root) return;
  app.update({ revealedRow: null });
  try {
    const trashedName = await trashItemAt(root, entry.path);
    app.setUndo({ trashedName, name: entry.name, root });
    await app.reloadListing();
  } catch (e) {
    app.showStatus(`Could not delete: ${errorText(e)}`);
  }
}

export async function restoreUndo(app: MobileAppApi, record: UndoRecord): Promise<void> {
  try {
    await restoreTrashItem(record.root, record.trashedName);
    app.update((s) => (s.undo === record ? { undo: null } : {}));
    await app.reloadListing();
    app.bumpKb();
  } catch (e) {
    app.showStatus(`Could not restore: ${errorText(e)}`);
  }
}

export async function createNewFile(app: MobileAppApi, kind: 'note' | 'text'): Promise<void> {
  const folder = app.state.currentFolder;
  app.update({ newMenuOpen: false });
  if (!folder) return;
  // Anything open is written before a new file takes its place; when that write
  // fails the open document stays, with its own message, and nothing is created.
  const saved: unknown = await app.saveNow();
  if (saved === false) return;
  try {
    const path = await createNoteFile(folder, newFileStem(kind), kind === 'note' ? 'md' : 'txt');
    await app.reloadListing();
    app.update({ syntaxLanguage: languageForPath(path), document: { kind: 'note', path, content: '', read: false } });
  } catch (e) {
    app.showStatus(`Could not create file: ${errorText(e)}`);
  }
}

export async function createFolder(app: MobileAppApi, name: string): Promise<void> {
  const folder = app.state.currentFolder;
  app.update({ newFolderName: null });
  if (!folder || name.trim() === '') return;
  try {
    await createFolderIn(folder, name);
    await app.reloadListing();
  } catch (e) {
    app.showStatus(`Could not create folder: ${errorText(e)}`);
  }
}

export async function addFileToKb(app: MobileAppApi, entry: DirEntryInfo): Promise<void> {
  app.update({ revealedRow: null });
  if (!app.addToKb) return;
  let text: string;
  try {
    text = await readDocumentText(entry.path);
  } catch (e) {
    app.showStatus(`Could not open: ${errorText(e)}`);
    return;
  }
  await app.addToKb(text, entry.name.replace(/\.[^.]*$/, ''), entry.path);
}

export async function forgetFolder(app: MobileAppApi, folder: ExternalFolderRef): Promise<void> {
  try {
    await forgetExternalFolder(folder.bookmarkId);
  } catch {
    /* the folder leaves the list all the same */
  }
  const list = app.state.externalFolders.filter((f) => f.bookmarkId !== folder.bookmarkId);
  saveExternalFolders(list);
  app.update({ externalFolders: list });
  const notesRoot = app.state.roots?.notesRoot ?? '';
  if (app.state.currentRoot === externalRoot(folder) && notesRoot) goToFolder(app, notesRoot, notesRoot);
}

export async function openExternalFolder(app: MobileAppApi): Promise<void> {
  app.update({ vaultMenuOpen: false });
  try {
    const picked = await pickExternalFolder();
    if (!picked) return;
    const list = withPickedFolder(app.state.externalFolders, picked);
    saveExternalFolders(list);
    app.update({ externalFolders: list, tab: 'files' });
    const root = externalRoot(picked);
    goToFolder(app, root, root);
  } catch (e) {
    app.showStatus(errorText(e));
  }
}
