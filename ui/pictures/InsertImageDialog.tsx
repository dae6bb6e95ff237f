// The "Insert image" dialog: alt text and source, with "Browse…" to pick a picture
// file. A file inside the note's folder is referred to as it is, any other is copied
// into ./assets; a note without a folder gets the picture embedded.
import { useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { cellSelection, focusedTableCell, insertIntoCell } from '../editor/tableCells';
import { open as openDialog } from '../shell/dialog';
import { assetUrl } from '../shell/asset';
import { errorText, invoke } from '../shell/invoke';
import { insertAtSelection, pictureHost, setPictureStatus, targetView, type PictureTarget } from './host';
import { extFromPath, pictureDataUri, readLocalPicture } from './pictureData';
import { Modal, useEscape } from '../workspace/prompt';

export const PICTURE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'ico'];

function folderOfTarget(t: PictureTarget): string | null {
  if (t.path) {
    const p = t.path.replace(/\\/g, '/');
    const at = p.lastIndexOf('/');
    return at > 0 ? p.slice(0, at) : at === 0 ? '/' : null;
  }
  return t.kbFolder ? t.kbFolder.replace(/\\/g, '/').replace(/\/+$/, '') : null;
}

/**
 * Picks a picture file for the dialog; answers its source for the note and the file
 * name, or null when nothing was chosen. Failures go to the status line.
 */
export async function browseForPicture(): Promise<{ source: string; name: string } | null> {
  const target = pictureHost()?.target() ?? null;
  if (!target) return null;
  try {
    const folder = folderOfTarget(target);
    const file = await openDialog({ filters: [{ name: 'Images', extensions: PICTURE_EXTENSIONS }] });
    if (!file) return null;
    const name = file.slice(Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1);
    if (!folder) {
      const data = await readLocalPicture(assetUrl(file), extFromPath(file));
      if (!data) {
        setPictureStatus('Could not read the image');
        return null;
      }
      setPictureStatus('Image embedded. It moves to ./assets when you save');
      return { source: pictureDataUri(data), name };
    }
    const f = file.replace(/\\/g, '/');
    const inside = folder === '/' ? '/' : `${folder}/`;
    if (f.startsWith(inside)) return { source: f.slice(inside.length), name };
    const copied = await invoke<string>('copy_file_into', { src: file, destDir: `${folder === '/' ? '' : folder}/assets` });
    return { source: `assets/${copied}`, name };
  } catch (e) {
    setPictureStatus(errorText(e) || 'Could not browse for image');
    return null;
  }
}

/** Where "Insert" writes: a table cell being edited (false when it is gone), else the cursor. */
export type CellInsert = (markdown: string) => boolean;

/** Writes "![alt](source)" into the cell or at the editor's cursor. */
export function insertPicture(alt: string, source: string, cell?: CellInsert): void {
  const src = source.trim();
  if (!src) return;
  const text = `![${alt.trim()}](${src})`;
  if (cell) {
    if (!cell(text)) {
      setPictureStatus('The table changed, so the image was not inserted');
      return;
    }
  } else {
    const target = pictureHost()?.target() ?? null;
    const view = target ? targetView(target) : null;
    if (!view) return;
    insertAtSelection(view, text);
  }
  setPictureStatus('Inserted image');
}

export function InsertImageDialog(props: { onClose: () => void; cell?: CellInsert }) {
  const [alt, setAlt] = useState('');
  const [source, setSource] = useState('image.png');
  const [browsing, setBrowsing] = useState(false);
  useEscape(props.onClose);
  const browse = async () => {
    setBrowsing(true);
    try {
      const got = await browseForPicture();
      if (got) {
        setSource(got.source);
        setAlt((a) => (a.trim() ? a : got.name.replace(/\.[^.]+$/, '')));
      }
    } finally {
      setBrowsing(false);
    }
  };
  const submit = () => {
    if (!source.trim()) return;
    props.onClose();
    insertPicture(alt, source, props.cell);
  };
  return (
    <Modal className="insert-image-dialog" labelledBy="insert-image-title" onCancel={props.onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <h2 id="insert-image-title">Insert image</h2>
        <label>
          Alt text
          <input value={alt} placeholder="description" onChange={(e) => setAlt(e.target.value)} autoFocus />
        </label>
        <label>
          Source
          <span className="insert-image-source">
            <input value={source} placeholder="image.png or https://…" onChange={(e) => setSource(e.target.value)} />
            <button type="button" onClick={() => void browse()} disabled={browsing}>
              {browsing ? '…' : 'Browse…'}
            </button>
          </span>
        </label>
        <p className="insert-image-hint">
          Local images must sit in the document's folder (others are copied into <code>./assets/</code>). Web URLs (
          <code>https://</code>) are allowed.
        </p>
        <div className="modal-actions">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" disabled={!source.trim()}>
            Insert
          </button>
        </div>
      </form>
    </Modal>
  );
}

let mounted: { root: Root; host: HTMLElement } | null = null;

/** The Live table cell being edited, as a place to insert into later at its present selection. */
export function focusedCellInsert(): CellInsert | undefined {
  const cell = focusedTableCell();
  const selection = cell ? cellSelection(cell) : null;
  if (!cell || !selection) return undefined;
  return (markdown) => {
    if (!cell.isConnected) return false;
    // Focusing shows the cell's text again; the offsets are offsets into that text.
    cell.focus();
    insertIntoCell(cell, selection.from, selection.to, markdown);
    return true;
  };
}

/** Opens the "Insert image" dialog on an element of its own. */
export function openInsertImageDialog(cell: CellInsert | undefined = focusedCellInsert()): void {
  closeInsertImageDialog();
  const host = document.createElement('div');
  host.className = 'insert-image-host';
  document.body.append(host);
  const root = createRoot(host);
  mounted = { root, host };
  root.render(<InsertImageDialog onClose={closeInsertImageDialog} cell={cell} />);
}

export function closeInsertImageDialog(): void {
  if (!mounted) return;
  const { root, host } = mounted;
  mounted = null;
  // Unmounting during a React event is deferred to keep React's own work intact.
  queueMicrotask(() => {
    root.unmount();
    host.remove();
  });
}
