// What the rest of the page asks of diagrams: whether the editor can be offered, and
// the window events that ask a diagram's pane to edit or save. Paths are compared
// exactly, as everywhere on this platform: A.drawio and a.drawio are two diagrams.
import { comparablePath, samePath as sameFilePath } from '../documents/paths';
import { inShell, invoke } from '../shell/invoke';

export const DIAGRAM_EDIT_EVENT = 'penrik-diagram-edit';
export const DIAGRAM_SAVE_EVENT = 'penrik-diagram-save';

/** The detail of both window events. */
export interface DiagramRequestDetail {
  path: string;
}

/** Whether two paths name the same diagram. */
export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  return sameFilePath(a, b);
}

// The comparable form of each path whose edit was asked for and not yet taken.
const pendingEdits = new Set<string>();

// The same form samePath compares, so a request and its pane always agree.
const keyOf = comparablePath;

let available: Promise<boolean> | null = null;

/** Whether the full diagram editor can be offered; asked once per page load. */
export function diagramEditorAvailable(): Promise<boolean> {
  if (!available) {
    available = inShell()
      ? invoke<unknown>('diagram_editor_available').then(
          (answer) => answer === true,
          () => false,
        )
      : Promise.resolve(false);
  }
  return available;
}

/** Asks the diagram pane showing `path` to open its editor; kept until a pane takes it. */
export function requestDiagramEdit(path: string): void {
  pendingEdits.add(keyOf(path));
  window.dispatchEvent(new CustomEvent<DiagramRequestDetail>(DIAGRAM_EDIT_EVENT, { detail: { path } }));
}

/** Takes the edit request for `path`; true when there was one. */
export function takeDiagramEditRequest(path: string): boolean {
  return pendingEdits.delete(keyOf(path));
}

/** Asks the diagram editor showing `path` to save. */
export function requestDiagramSave(path: string): void {
  window.dispatchEvent(new CustomEvent<DiagramRequestDetail>(DIAGRAM_SAVE_EVENT, { detail: { path } }));
}

/** Forgets the cached answer and the pending requests (tests only). */
export function resetDiagramRequestsForTest(): void {
  available = null;
  pendingEdits.clear();
}
