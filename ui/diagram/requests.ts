// What the rest of the page asks of diagrams: whether the editor can be offered,
// and the window events that ask a diagram's pane to edit or save.
import { inShell, invoke } from '../shell/invoke';

export const DIAGRAM_EDIT_EVENT = 'penrik-diagram-edit';
export const DIAGRAM_SAVE_EVENT = 'penrik-diagram-save';

const pendingEdits = new Set<string>();
let available: Promise<boolean> | null = null;

function pathKey(path: string): string {
  return path.replace(/\\/g, '/').toLowerCase();
}

/** Whether two paths name the same diagram. */
export function samePath(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b);
}

/** Whether the full diagram editor can be offered; asked once per page. */
export function diagramEditorAvailable(): Promise<boolean> {
  if (!available) {
    available = inShell()
      ? invoke<boolean>('diagram_editor_available').then(
          (yes) => yes === true,
          () => false,
        )
      : Promise.resolve(false);
  }
  return available;
}

/** Asks the diagram pane showing `path` to open its editor. */
export function requestDiagramEdit(path: string): void {
  pendingEdits.add(pathKey(path));
  window.dispatchEvent(new CustomEvent(DIAGRAM_EDIT_EVENT, { detail: { path } }));
}

/** Takes a pending edit request for `path`; true when there was one. */
export function takeDiagramEditRequest(path: string): boolean {
  return pendingEdits.delete(pathKey(path));
}

/** Asks the diagram editor showing `path` to save. */
export function requestDiagramSave(path: string): void {
  window.dispatchEvent(new CustomEvent(DIAGRAM_SAVE_EVENT, { detail: { path } }));
}
