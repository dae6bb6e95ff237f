// Pasting into a Markdown or HTML document: a screenshot or copied picture, or web
// content with pictures. The clipboard's HTML is outside input and never enters the
// page's document (see cleanHtmlBody); web pictures come through the shell only.
import type { EditorView } from '@codemirror/view';
import { readImage } from '../shell/clipboard';
import { errorText } from '../shell/invoke';
import { rememberPendingWebPictures } from './embedded';
import { heldRange, holdRanges, releaseRanges } from './heldRanges';
import {
  assetsFolderOf,
  htmlImageMaxMB,
  insertAtSelection,
  pasteWebAsMarkdown,
  pictureHost,
  setPictureStatus,
  targetKind,
  type PictureTarget,
} from './host';
import { htmlToMarkdown } from './htmlToMarkdown';
import {
  blobToImageData,
  bytesToBase64,
  classifyHtml,
  cleanHtmlBody,
  fetchImageData,
  firstImageSrc,
  localizeImages,
  pictureDataUri,
  type PictureData,
} from './pictureData';
import { saveImage } from './saveImage';

function imageFileOf(data: DataTransfer): File | null {
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === 'file' && item.type.startsWith('image/')) {
      const f = item.getAsFile();
      if (f) return f;
    }
  }
  for (const f of Array.from(data.files ?? [])) if (f.type.startsWith('image/')) return f;
  return null;
}

/** A PNG of the shell clipboard's picture (a screenshot the paste event did not carry). */
async function shellClipboardPicture(): Promise<PictureData | null> {
  try {
    const img = await readImage();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext('2d');
    if (!g) return null;
    g.putImageData(new ImageData(img.rgba, img.width, img.height), 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) return null;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return { base64: bytesToBase64(bytes), ext: 'png', bytes: bytes.length };
  } catch {
    return null;
  }
}

const WEB_PICTURE = /!\[[^\]]*\]\(\s*<?(https?:[^)>\s]+)>?/gi;

/**
 * The editor's paste hook for Markdown and HTML documents. Answers true when it takes
 * the paste (the rest happens asynchronously), false to leave it to the editor.
 */
export function pastePictureOrHtml(event: ClipboardEvent, view: EditorView): boolean {
  const host = pictureHost();
  const data = event.clipboardData;
  const target = host?.target() ?? null;
  if (!data || !target || view.state.readOnly) return false;
  const kind = targetKind(target);
  if (kind === null) return false;
  const html = data.getData('text/html');
  const htmlKind = classifyHtml(html);
  const file = imageFileOf(data);
  const hasPicture = file !== null || htmlKind === 'imageOnly';
  // A screenshot put on the clipboard by another program often reaches the page as
  // no flavour at all: ask the shell for its picture.
  const types = Array.from(data.types ?? []);
  const carriesNothing = !html && !file && !data.getData('text/plain') && !types.includes('Files');
  if (!hasPicture && htmlKind === 'none' && !carriesNothing) return false;
  if (kind === 'markdown' && !hasPicture && !carriesNothing && !(htmlKind === 'rich' && pasteWebAsMarkdown())) {
    return false;
  }
  event.preventDefault();
  const sel = view.state.selection.main;
  const [held] = holdRanges(view, [{ from: sel.from, to: sel.to }]);
  const readPicture = async (): Promise<PictureData | null> => {
    if (file) return blobToImageData(file);
    if (htmlKind === 'imageOnly') {
      const src = firstImageSrc(html);
      return src ? fetchImageData(src) : null;
    }
    return shellClipboardPicture();
  };
  const insert = (text: string) => {
    const at = heldRange(view, held);
    releaseRanges(view, [held]);
    if (at && view.dom.isConnected) insertAtSelection(view, text, at);
  };
  const run = kind === 'markdown' ? pasteIntoMarkdown : pasteIntoHtml;
  void run(target, html, htmlKind, hasPicture, readPicture, insert, carriesNothing).catch((e) => {
    releaseRanges(view, [held]);
    setPictureStatus(errorText(e) || 'Paste failed');
  });
  return true;
}

async function pasteIntoMarkdown(
  target: PictureTarget,
  html: string,
  htmlKind: 'none' | 'imageOnly' | 'rich',
  hasPicture: boolean,
  readPicture: () => Promise<PictureData | null>,
  insert: (text: string) => void,
  carriesNothing: boolean,
): Promise<void> {
  const folder = assetsFolderOf(target);
  if (pasteWebAsMarkdown() && htmlKind === 'rich') {
    const markdown = htmlToMarkdown(html);
    if (folder) {
      const r = await localizeImages(markdown, folder);
      insert(r.markdown);
      setPictureStatus(
        r.saved > 0 || r.failed > 0
          ? `Pasted web content, ${r.saved} image(s) saved${r.failed > 0 ? `, ${r.failed} failed` : ''}`
          : 'Pasted web content as Markdown',
      );
      return;
    }
    const web = [...markdown.matchAll(WEB_PICTURE)].map((m) => m[1]);
    if (web.length > 0 && target.active && target.tabId) rememberPendingWebPictures(target.tabId, web);
    insert(markdown);
    setPictureStatus(
      web.length > 0
        ? 'Pasted as Markdown. Its pictures are downloaded when you save the note'
        : 'Pasted web content as Markdown',
    );
    return;
  }
  if (!hasPicture && !carriesNothing) return;
  const picture = await readPicture();
  if (!picture) {
    if (!carriesNothing) setPictureStatus('Could not read the pasted image');
    return;
  }
  if (!folder) {
    insert(`![](${pictureDataUri(picture)})`);
    setPictureStatus('Image embedded. It moves to ./assets when you save');
    return;
  }
  const name = await saveImage(folder, picture, 'pasted');
  insert(`![](assets/${name})`);
  setPictureStatus('Pasted image into ./assets');
}

async function pasteIntoHtml(
  _target: PictureTarget,
  html: string,
  _htmlKind: 'none' | 'imageOnly' | 'rich',
  hasPicture: boolean,
  readPicture: () => Promise<PictureData | null>,
  insert: (text: string) => void,
  carriesNothing: boolean,
): Promise<void> {
  const setting = htmlImageMaxMB();
  const limit = setting * 1024 * 1024;
  if (hasPicture || carriesNothing) {
    const picture = await readPicture();
    if (!picture) {
      if (!carriesNothing) setPictureStatus('Could not read the pasted image');
      return;
    }
    if (picture.bytes > limit) {
      setPictureStatus(`Image too large to embed (> ${setting} MB). Raise the limit in Settings, Paste`);
      return;
    }
    insert(`<img src="${pictureDataUri(picture)}" alt="">`);
    setPictureStatus('Embedded image (base64)');
    return;
  }
  // The parsed, cleaned body lives in a document of its own; its pictures never load.
  const body = cleanHtmlBody(html);
  let embedded = 0;
  let kept = 0;
  for (const img of Array.from(body.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? '';
    if (/^data:/i.test(src)) continue;
    const data = src ? await fetchImageData(src) : null;
    if (!data || data.bytes > limit) {
      kept++;
      continue;
    }
    img.setAttribute('src', pictureDataUri(data));
    embedded++;
  }
  const text = body.innerHTML.trim();
  if (!text) {
    setPictureStatus('Nothing to paste');
    return;
  }
  insert(text);
  setPictureStatus(`Pasted HTML, ${embedded} image(s) embedded${kept > 0 ? `, ${kept} kept as URL` : ''}`);
}
