// Saving picture bytes beside a note. Until picture handling is part of the page,
// nothing is saved.

/** Picture bytes ready to be written. */
export type PictureData = { base64: string; ext: string; bytes: number };

/** Saves a picture under a free name in `folder`; answers the file name chosen. */
export async function saveImage(_folder: string, _picture: PictureData, _stem = 'pasted'): Promise<string> {
  throw new Error('Pictures cannot be saved yet');
}
