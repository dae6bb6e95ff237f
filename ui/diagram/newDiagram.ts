// New diagram files from the workspace: in a folder of the sidebar, or wherever the
// save dialog says. The file is created exclusively, so an existing one is never
// overwritten; then the editor is asked to open it and the file opens in a tab.
import { baseName, folderOf } from '../documents/paths';
import { extCreate, isExtPath, parseExtPath } from '../mobile/external';
import { save as saveDialog } from '../shell/dialog';
import { errorText, invoke } from '../shell/invoke';
import { promptText } from '../workspace/prompt';
import { blankDiagramContent, diagramFileName } from './files';
import { requestDiagramEdit } from './requests';

export interface NewDiagramHost {
  setStatus(text: string): void;
  openPathInTab(path: string): Promise<void>;
  reloadTree(): Promise<void>;
}

/** A folder and a file name, joined with the separator the folder uses. */
export function joinDiagramPath(folder: string, name: string): string {
  const sep = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return `${folder.replace(/[\\/]+$/, '')}${sep}${name}`;
}

function isTaken(error: unknown): boolean {
  return errorText(error).startsWith('File already exists');
}

async function createFile(path: string, content: string): Promise<void> {
  if (!isExtPath(path)) {
    await invoke('file_create', { path, content });
    return;
  }
  const { bookmarkId, relPath } = parseExtPath(path);
  await extCreate(bookmarkId, relPath, content);
}

async function createAndOpen(host: NewDiagramHost, path: string): Promise<void> {
  await createFile(path, blankDiagramContent(path));
  requestDiagramEdit(path);
  await host.reloadTree();
  await host.openPathInTab(path);
  host.setStatus(`Created ${baseName(path)}`);
}

/** Asks for a name and creates a blank diagram in `folder`. */
export async function newDiagramInFolder(host: NewDiagramHost, folder: string): Promise<void> {
  const typed = await promptText({ title: 'New diagram name', value: 'Diagram', confirmLabel: 'Create' });
  if (typed === null || typed.trim() === '') return;
  try {
    await createAndOpen(host, joinDiagramPath(folder, diagramFileName(typed)));
  } catch (e) {
    host.setStatus(`Could not create the diagram: ${errorText(e)}`);
  }
}

/**
 * Where the save dialog starts: the active sidebar folder, else the active tab's
 * folder. The system's dialog cannot use an external folder, so it then proposes the
 * name alone.
 */
export function newDiagramFolder(vaultPath: string | null, activeTabPath: string | null): string | null {
  if (vaultPath) return isExtPath(vaultPath) ? null : vaultPath;
  if (activeTabPath && !isExtPath(activeTabPath)) return folderOf(activeTabPath);
  return null;
}

/** "New diagram" through the save dialog, starting in `folder` when there is one. */
export async function newDiagramFromDialog(host: NewDiagramHost, folder: string | null): Promise<void> {
  try {
    const chosen = await saveDialog({
      title: 'New diagram',
      defaultPath: folder ? joinDiagramPath(folder, 'Diagram.drawio.svg') : 'Diagram.drawio.svg',
      filters: [{ name: 'Diagram', extensions: ['svg', 'drawio'] }],
    });
    if (!chosen) return;
    const name = diagramFileName(baseName(chosen));
    const dir = folderOf(chosen);
    const path = dir === null ? name : joinDiagramPath(dir, name);
    try {
      await createAndOpen(host, path);
    } catch (e) {
      if (!isTaken(e)) throw e;
      host.setStatus(`${name} already exists. Open it from the sidebar or with Open file.`);
    }
  } catch (e) {
    host.setStatus(`Could not create the diagram: ${errorText(e)}`);
  }
}
