// What the frame asks of the diagram editor. Until the editor is part of the page,
// it is never offered and diagram drafts cannot be written.

/** Whether the full diagram editor can be offered (new-diagram menu entries). */
export async function diagramEditorAvailable(): Promise<boolean> {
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
