// The operations of neighbouring page modules that the frame calls. Until those
// modules are part of the page, each answers its own "nothing to do" value.
import { readBoolPref, readStringPref } from '../lib/prefs';

// --- automatic backups -------------------------------------------------------------

export type BackupStatus = 'idle' | 'running' | 'done' | 'error';

let pendingBackup: Promise<boolean> | null = null;

/** The running automatic backup, or null; the close handler waits for it. */
export function autoBackupPending(): Promise<boolean> | null {
  return pendingBackup;
}

/** Makes the automatic backup when it is due; answers whether one was made. */
export async function runAutoBackup(_force = false): Promise<boolean> {
  const enabled = readBoolPref('autobackup.enabled', false);
  const folder = readStringPref('autobackup.folder', '');
  if (!enabled || folder === '') return false;
  // Backups are not part of this page yet: none is made.
  return false;
}

// --- diagrams ---------------------------------------------------------------------------

/** Whether the full diagram editor can be offered (new-diagram menu entries). */
export async function diagramEditorAvailable(): Promise<boolean> {
  // The diagram editor and viewer are not part of this page yet.
  return false;
}

/** Asks the diagram editor showing `path` to save. */
export function requestDiagramSave(path: string): void {
  window.dispatchEvent(new CustomEvent('penrik-diagram-save', { detail: { path } }));
}

/** Writes a diagram's XML to its file. */
export async function writeDiagramXml(_path: string, _xml: string): Promise<void> {
  // Diagram drafts come only from the diagram editor, which this page does not have yet.
  throw 'Diagram editing is not available';
}

// --- pictures -----------------------------------------------------------------------------

/** Moves a note's pictures after its first save or a Save As; answers the note for the status line. */
export async function movePicturesAfterSave<D>(_tab: unknown, _oldPath: string | null, saved: D): Promise<{ doc: D; note: string }> {
  return { doc: saved, note: '' };
}

// --- disk changes -------------------------------------------------------------------------

/** One pass over the tabs looking for files changed on disk. */
export async function checkDiskChanges(): Promise<void> {
  /* the disk-change pass is not part of this page yet */
}

// --- Knowledge Base --------------------------------------------------------------------

/** Runs the waiting save of the open Knowledge Base entry. */
export async function flushKbSave(): Promise<void> {
  /* no Knowledge Base entry editor in this page yet */
}
