// A new, empty diagram beside the note in front, referenced from it and opened for
// editing. The picture file is claimed under a free name first; the reference goes
// into the note only once the file exists.
import type { EditorView } from '@codemirror/view';
import { isExtPath } from '../documents/external';
import { pictureHost, insertAtSelection, setPictureStatus, targetView } from '../pictures/host';
import { saveImage } from '../pictures/saveImage';
import { bytesToBase64 } from '../shell/base64';
import { errorText } from '../shell/invoke';
import { promptText } from '../workspace/prompt';
import { blankDrawioSvgFile } from './render';
import { requestDiagramEdit } from './requests';

/** The file stem of a new diagram: ASCII letters and digits in runs joined by "-", lower-cased. */
export function diagramStem(name: string): string {
  const stem = name
    .normalize('NFKD')
    .replace(/[^A-Za-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .toLowerCase();
  return stem === '' ? 'diagram' : stem;
}

/** The note's pictures folder: its folder, the note's separator and "assets"; null without a path. */
export function picturesFolderOf(notePath: string | null | undefined): { folder: string; sep: string } | null {
  if (!notePath || isExtPath(notePath)) return null;
  const at = Math.max(notePath.lastIndexOf('/'), notePath.lastIndexOf('\\'));
  if (at < 0) return null;
  const sep = notePath.includes('\\') ? '\\' : '/';
  return { folder: `${notePath.slice(0, at)}${sep}assets`, sep };
}

/**
 * Creates a blank diagram next to the note in front and inserts its reference.
 * `view` is the note's editor when the caller has it (the Knowledge Base form).
 */
export async function insertNewDiagram(view?: EditorView | null): Promise<void> {
  const host = pictureHost();
  const target = host?.target() ?? null;
  const pictures = picturesFolderOf(target?.path);
  if (!target || !pictures) {
    setPictureStatus('Save the note first: the diagram is kept as a file next to it');
    return;
  }
  const typed = await promptText({ title: 'New diagram', value: 'Diagram', confirmLabel: 'Create' });
  const name = typed?.trim() ?? '';
  if (name === '') return;
  try {
    const editor = view ?? targetView(target);
    if (!editor) throw new Error('The note is not open in an editor');
    const bytes = new TextEncoder().encode(blankDrawioSvgFile());
    const file = await saveImage(
      pictures.folder,
      { base64: bytesToBase64(bytes), ext: 'drawio.svg', bytes: bytes.length },
      diagramStem(name),
    );
    insertAtSelection(editor, `![${name.replace(/[[\]]/g, '')}](assets/${file})`);
    const path = `${pictures.folder}${pictures.sep}${file}`;
    requestDiagramEdit(path);
    await host?.openPathInTab?.(path);
    setPictureStatus(`Added ${file} to ./assets`);
  } catch (e) {
    setPictureStatus(`Could not create the diagram: ${errorText(e)}`);
  }
}
