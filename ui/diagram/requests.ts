// What the rest of the page asks of diagrams: whether the editor can be offered,
// and the window events that ask a diagram's pane to edit or save.

/** Whether the full diagram editor can be offered (new-diagram menu entries). */
export async function diagramEditorAvailable(): Promise<boolean> {
  return false;
}

/** Asks the diagram pane showing `path` to open its editor. */
export function requestDiagramEdit(path: string): void {
  window.dispatchEvent(new CustomEvent('penrik-diagram-edit', { detail: { path } }));
}

/** Asks the diagram editor showing `path` to save. */
export function requestDiagramSave(path: string): void {
  window.dispatchEvent(new CustomEvent('penrik-diagram-save', { detail: { path } }));
}
