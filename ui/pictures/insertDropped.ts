// Picture files dropped on the window. Until picture handling is part of the page,
// they are not inserted.

/** Inserts dropped picture files into the note in front of the user. */
export async function insertDroppedPictures(_paths: string[]): Promise<void> {}
