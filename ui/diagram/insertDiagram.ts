// A new, empty diagram beside the note in front, referenced from it and opened for editing.

/** Creates a blank diagram next to the note in front and inserts its reference. */
export async function insertNewDiagram(): Promise<void> {
  // Offered only while diagramEditorAvailable() answers true, which it does not yet.
}
