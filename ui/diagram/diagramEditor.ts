// The diagram editor's writes as the frame uses them.

/** Writes a diagram's XML to its file. */
export async function writeDiagramXml(_path: string, _xml: string): Promise<void> {
  // Diagram drafts come only from the diagram editor, which this page does not have yet.
  throw 'Diagram editing is not available';
}
