// Picture files dropped on the window: saved into the note's ./assets, or embedded
// as data URIs in a note that has no folder yet.
import { assetUrl } from '../shell/asset';
import { assetsFolderOf, insertAtSelection, pictureHost, setPictureStatus, targetKind, targetView } from './host';
import { extFromPath, pictureDataUri, readLocalPicture } from './pictureData';
import { saveImage } from './saveImage';

/** The file names the workspace's drop handler passes here. */
export const DROPPED_PICTURE = /\.(png|jpe?g|gif|webp|bmp|avif|heic|heif)$/i;

/** Inserts dropped picture files into the note in front of the user. */
export async function insertDroppedPictures(paths: string[]): Promise<void> {
  const target = pictureHost()?.target() ?? null;
  if (!target || targetKind(target) !== 'markdown') return;
  const view = targetView(target);
  if (!view) return;
  const folder = assetsFolderOf(target);
  const lines: string[] = [];
  let failed = 0;
  for (const path of paths) {
    const data = await readLocalPicture(assetUrl(path), extFromPath(path));
    if (!data) {
      failed++;
      continue;
    }
    if (folder) {
      try {
        lines.push(`![](assets/${await saveImage(folder, data, 'img')})`);
      } catch {
        failed++;
      }
    } else {
      lines.push(`![](${pictureDataUri(data)})`);
    }
  }
  if (lines.length > 0 && view.dom.isConnected) insertAtSelection(view, lines.join('\n'));
  if (lines.length > 0 || failed > 0) {
    const where = folder ? 'to ./assets' : '(embedded until you save)';
    setPictureStatus(`Added ${lines.length} image(s) ${where}${failed > 0 ? `, ${failed} could not be read` : ''}`);
  }
}
