// Saving picture bytes beside a note. Only the shell's `save_image_bytes` creates the
// file: it makes the stem and extension safe and claims a free name exclusively, so
// the page never writes a name it built and an existing picture stays untouched.
import { invoke } from '../shell/invoke';

/** Picture bytes ready to be written. */
export type PictureData = { base64: string; ext: string; bytes: number };

/** Saves a picture under a free name in `folder`; answers the file name chosen. */
export async function saveImage(folder: string, picture: PictureData, stem = 'pasted'): Promise<string> {
  return invoke<string>('save_image_bytes', {
    destDir: folder,
    stem,
    ext: picture.ext,
    dataBase64: picture.base64,
  });
}
