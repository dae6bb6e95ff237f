// Files and folders dropped on the window: folders join the sidebar in drop order,
// pictures go together into the note in front, other files open as tabs when the
// page can show them.
import { filterSupportedPaths } from '../documents/documents';
import { insertDroppedPictures } from '../pictures/insertDropped';
import { onDragDrop, type DragDropEvent } from '../shell/dragDrop';
import { invoke } from '../shell/invoke';
import type { Store } from './store';

export const NOTHING_TO_OPEN = "Dropped item isn't a file or folder Penrik can open";

const PICTURE = /\.(png|jpe?g|gif|webp|bmp|avif|heic|heif)$/i;

export function isPicturePath(path: string): boolean {
  return PICTURE.test(path);
}

export interface DropHost {
  store: Store;
  setStatus(text: string): void;
  addVault(path: string): void;
  openPathInTab(path: string): Promise<void>;
}

/** Whether the path is a folder; false on any failure. */
export async function isDir(path: string): Promise<boolean> {
  try {
    return (await invoke<boolean>('path_is_dir', { path })) === true;
  } catch {
    return false;
  }
}

export async function handleDrop(host: DropHost, paths: string[]): Promise<void> {
  const kinds = await Promise.all(paths.map(isDir));
  const folders = paths.filter((_, i) => kinds[i]);
  const files = paths.filter((_, i) => !kinds[i]);
  for (const f of folders) host.addVault(f);
  const pictures = files.filter(isPicturePath);
  if (pictures.length > 0) await insertDroppedPictures(pictures);
  const others = await filterSupportedPaths(files.filter((p) => !isPicturePath(p)));
  for (const p of others) await host.openPathInTab(p);
  if (folders.length === 0 && pictures.length === 0 && others.length === 0) host.setStatus(NOTHING_TO_OPEN);
}

/** Listens to the shell's drag events: the overlay while dragging, the drop at the end. */
export function installDrop(host: DropHost): () => void {
  const onEvent = (e: DragDropEvent) => {
    const over = e.type === 'enter' || e.type === 'over';
    if (host.store.get().dropOverlay !== over) host.store.update(() => ({ dropOverlay: over }));
    if (e.type === 'drop' && Array.isArray(e.paths) && e.paths.length > 0) void handleDrop(host, e.paths);
  };
  const pending = onDragDrop(onEvent);
  return () => void pending.then((off) => off(), () => {});
}
