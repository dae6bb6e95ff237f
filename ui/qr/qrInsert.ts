// The toolbar's "QR code": the QR dialog over the note in front, whose answers insert
// the code into the note or copy it as a picture.
import { EditorView } from '@codemirror/view';
import { writeClipboardPng } from '../pictures/copyImage';
import { assetsFolderOf, editorViewOfTab, insertAtSelection, pictureHost, setPictureStatus } from '../pictures/host';
import { saveImage } from '../pictures/saveImage';
import { errorText } from '../shell/invoke';
import { qrAlt, qrPayload, qrSlug, type QrContent } from './qrPayload';
import { loadQrPrefs } from './qrPrefs';
import { renderQrBlob, renderQrPngBase64 } from './qrRender';

type Opener = () => void;
let opener: Opener | null = null;

/** Opens the QR dialog for the note in front. */
export function openQrInsert(): void {
  opener?.();
}

/** The frame's dialog host shows the dialog through this; answers its removal. */
export function connectQrDialog(open: Opener): () => void {
  opener = open;
  return () => {
    if (opener === open) opener = null;
  };
}

/** The editor of the note in front: the open Knowledge Base entry's, or the active tab's. */
function frontEditor(): EditorView | null {
  const target = pictureHost()?.target();
  if (!target) return null;
  if (target.tabId) return editorViewOfTab(target.tabId);
  const dom = document.querySelector<HTMLElement>('.kb-form .cm-editor');
  return dom ? EditorView.findFromDOM(dom) : null;
}

/** Whether there is a note in front that a QR code can go into. */
export function canInsertQr(): boolean {
  return frontEditor() !== null;
}

// The alternative text sits between "![" and "]": its own brackets are escaped.
function altInMarkdown(alt: string): string {
  return alt.replace(/([[\]\\])/g, '\\$1');
}

/**
 * Inserts the code into the note in front: saved into the note's "assets" folder and
 * referred to once it is saved, or inline when the note has no folder yet. Answers
 * whether the dialog may close; a failure is said in the status line.
 */
export async function insertQr(content: QrContent): Promise<boolean> {
  try {
    const target = pictureHost()?.target();
    const view = frontEditor();
    if (!target || !view) throw new Error('');
    const prefs = loadQrPrefs();
    const base64 = await renderQrPngBase64(qrPayload(content), { size: prefs.size, ecc: prefs.ecc });
    const alt = altInMarkdown(qrAlt(content));
    const folder = assetsFolderOf(target);
    if (folder) {
      const bytes = Math.floor((base64.length * 3) / 4);
      const name = await saveImage(folder, { base64, ext: 'png', bytes }, qrSlug(content));
      insertAtSelection(view, `![${alt}](assets/${name})`);
      setPictureStatus('Inserted QR code into ./assets');
    } else {
      insertAtSelection(view, `![${alt}](data:image/png;base64,${base64})`);
      setPictureStatus('QR code added. It moves to ./assets when you save');
    }
    return true;
  } catch (e) {
    setPictureStatus(errorText(e) || 'Could not create the QR code');
    return false;
  }
}

/** Copies the code to the clipboard as one PNG picture. Answers whether the dialog may close. */
export async function copyQr(content: QrContent): Promise<boolean> {
  try {
    const prefs = loadQrPrefs();
    const blob = await renderQrBlob(qrPayload(content), { size: prefs.size, ecc: prefs.ecc });
    await writeClipboardPng(new Uint8Array(await blob.arrayBuffer()));
    setPictureStatus('Copied the QR code image');
    return true;
  } catch (e) {
    const text = errorText(e);
    setPictureStatus(/PromptPay|encode/.test(text) ? text : 'Could not copy the image. Insert it into the note instead');
    return false;
  }
}
