// Pictures that move with a note after its first save or a Save As. Until picture
// handling is part of the page, nothing moves and the status line gets no note.

/** Moves a note's pictures after a save; answers the document and the note for the status line. */
export async function movePicturesAfterSave<D>(
  _tab: unknown,
  _oldPath: string | null,
  saved: D,
): Promise<{ doc: D; note: string }> {
  return { doc: saved, note: '' };
}
