// Live pictures: in Live and Reading mode every picture reference is drawn as the
// picture itself. In Reading mode a click opens the viewer on all pictures of the
// note; in Live mode a press opens the picture bar (zoom, edit alt, edit diagram,
// extract text, move to ./assets, remove) and a double click opens the viewer.
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { Facet, type EditorState } from '@codemirror/state';
import { Decoration, EditorView, WidgetType } from '@codemirror/view';
import { diagramEditorAvailable } from '../diagram/requests';
import { isExtPath } from '../documents/external';
import { extractEmbeddedImages } from '../pictures/embedded';
import { ocrProvider, ocrRead, ocrSourceFor, type OcrSource } from '../pictures/ocr';
import { holdPlace, insertRecognisedText, releasePlace } from '../pictures/ocrInsert';
import { isUrlSource, resolveImageFsPath, resolveImageUrl, trackImage } from '../pictures/references';
import { imageTitle, openMediaViewer, type MediaItem } from '../pictures/viewer';
import '../pictures/pictures.css';

/** The path of the note the editor shows (null for an untitled note). */
export const pictureDocPath = Facet.define<string | null, string | null>({
  combine: (values) => values[0] ?? null,
});

/** A picture's markup: "![alt](src)" with an optional quoted title. */
export const PICTURE = /^!\[([^\]]*)\]\(\s*<?([^\s>)]*)>?(?:\s+"[^"]*")?\s*\)$/;

let ocrAvailable = false;
let ocrAsked = false;

/** Asks once whether text recognition is installed; until it answers, it is not. */
export function askPictureOcr(): void {
  if (ocrAsked) return;
  ocrAsked = true;
  void ocrProvider().then((p) => {
    ocrAvailable = p !== null;
  });
}

/** Whether text recognition answered a provider (asked once when the page loads). */
export function pictureOcrAvailable(): boolean {
  return ocrAvailable;
}

export interface PictureInfo {
  from: number;
  to: number;
  alt: string;
  src: string;
}

function pictureAt(state: EditorState, from: number, to: number): PictureInfo | null {
  const text = state.sliceDoc(from, to);
  if (text.includes('\n')) return null;
  const m = PICTURE.exec(text);
  return m ? { from, to, alt: m[1], src: m[2] } : null;
}

/** The decoration for the picture node at from–to, or null when its markup is no picture. */
export function pictureDecoration(state: EditorState, from: number, to: number): Decoration | null {
  const p = pictureAt(state, from, to);
  if (!p) return null;
  return Decoration.replace({
    widget: new PictureWidget(p.alt, p.src, state.facet(pictureDocPath), state.readOnly),
  });
}

/** Where a picture widget's markup is now: the Image node that starts at the widget. */
function rangeOf(view: EditorView, dom: HTMLElement): PictureInfo | null {
  let pos: number;
  try {
    pos = view.posAtDOM(dom);
  } catch {
    return null;
  }
  for (let n: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(view.state).resolveInner(pos, 1); n; n = n.parent) {
    if (n.name === 'Image' && n.from === pos) return pictureAt(view.state, n.from, n.to);
  }
  return null;
}

const isEmbedded = (src: string) => /^(data|blob):/i.test(src);

export class PictureWidget extends WidgetType {
  constructor(
    readonly alt: string,
    readonly src: string,
    readonly docPath: string | null,
    readonly readOnly: boolean,
  ) {
    super();
  }

  eq(o: PictureWidget): boolean {
    return o.alt === this.alt && o.src === this.src && o.docPath === this.docPath && o.readOnly === this.readOnly;
  }

  toDOM(view: EditorView): HTMLElement {
    const span = document.createElement('span');
    span.className = 'cm-md-image';
    const img = document.createElement('img');
    img.alt = this.alt || this.src;
    img.draggable = false;
    span.append(img);
    const missing = () => {
      span.classList.add('cm-md-image-missing');
      img.remove();
      span.textContent = `![${this.alt}](${this.src})`;
    };
    if (isUrlSource(this.src)) img.src = this.src;
    else if (resolveImageFsPath(this.src, this.docPath) === null) missing();
    else {
      trackImage(img, this.src, this.docPath);
      void resolveImageUrl(this.src, this.docPath).then((url) => {
        if (url === null) missing();
        else if (img.isConnected || !span.isConnected) img.src = url;
      });
    }
    if (this.readOnly) {
      span.classList.add('cm-md-image-zoomable');
      span.title = 'Click to zoom';
      span.addEventListener('mousedown', (e) => e.stopPropagation());
      span.addEventListener('click', (e) => {
        e.preventDefault();
        const at = safePos(view, span);
        if (at !== null) openNoteImageViewer(view, this.docPath, at);
      });
    } else {
      span.addEventListener('mousedown', (e) => {
        if ((e.target as HTMLElement).closest('.cm-md-image-bar')) return;
        e.preventDefault();
        e.stopPropagation();
        if (openBar?.span === span) {
          closeImageBar();
          return;
        }
        const p = rangeOf(view, span);
        if (p) showImageBar(view, span, p, this.docPath);
      });
      span.addEventListener('dblclick', (e) => {
        if ((e.target as HTMLElement).closest('.cm-md-image-bar')) return;
        e.preventDefault();
        closeImageBar();
        const at = safePos(view, span);
        if (at !== null) openNoteImageViewer(view, this.docPath, at);
      });
    }
    return span;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

function safePos(view: EditorView, dom: HTMLElement): number | null {
  try {
    return view.posAtDOM(dom);
  } catch {
    return null;
  }
}

/** The viewer on all pictures of the note, at the one that starts at `offset`. */
export function openNoteImageViewer(view: EditorView, docPath: string | null, offset: number): void {
  const state = view.state;
  const tree = ensureSyntaxTree(state, state.doc.length, 1000) ?? syntaxTree(state);
  const items: MediaItem[] = [];
  let index = -1;
  tree.iterate({
    enter: (n) => {
      if (n.name !== 'Image') return;
      const p = pictureAt(state, n.from, n.to);
      if (p) {
        if (n.from === offset) index = items.length;
        const src = p.src;
        items.push({
          kind: 'image',
          title: imageTitle(p.alt, src),
          load: async () => (isUrlSource(src) ? src : resolveImageUrl(src, docPath)),
          ocrSource: async () => ((await ocrProvider()) === null ? null : ocrSourceFor(src, docPath)),
        });
      }
      return false;
    },
  });
  if (index >= 0) openMediaViewer(items, index);
}

// --- the picture bar ------------------------------------------------------------------

interface OpenBar {
  span: HTMLElement;
  close(): void;
}

let openBar: OpenBar | null = null;

/** Closes whichever picture bar is open. */
export function closeImageBar(): void {
  openBar?.close();
}

const CLOSE_AFTER_MS = 1500;
const ERROR_CLOSE_MS = 2500;

/** Opens the picture bar under a picture of the Live editor. */
export function showImageBar(view: EditorView, span: HTMLElement, picture: PictureInfo, docPath: string | null): void {
  closeImageBar();
  const { alt, src } = picture;
  const bar = document.createElement('div');
  bar.className = 'cm-md-image-bar';
  span.classList.add('cm-md-image-active');
  span.append(bar);
  let closed = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Recognised text goes under the picture as it was when the bar opened.
  const ocr: OcrSource | null = ocrAvailable ? ocrSourceFor(src, docPath) : null;
  const place = ocr ? holdPlace(view, picture.to) : null;

  const onOutside = (e: MouseEvent) => {
    if (!span.contains(e.target as Node)) close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      view.focus();
    }
  };
  function close() {
    if (closed) return;
    closed = true;
    clearTimeout(timer);
    bar.remove();
    span.classList.remove('cm-md-image-active');
    document.removeEventListener('mousedown', onOutside, true);
    document.removeEventListener('keydown', onKey, true);
    if (openBar?.span === span) openBar = null;
  }
  const finish = () => {
    if (place) releasePlace(place);
    close();
  };
  const closeLater = (ms: number) => {
    timer = setTimeout(finish, ms);
  };
  openBar = { span, close: finish };
  document.addEventListener('mousedown', onOutside, true);
  document.addEventListener('keydown', onKey, true);
  for (const type of ['mousedown', 'keydown', 'mouseup', 'click', 'dblclick']) {
    bar.addEventListener(type, (e) => {
      e.stopPropagation();
      // A press in the bar never moves the focus to the text around it; the alt
      // field takes presses as any field does.
      if (type !== 'keydown' && !(e.target instanceof HTMLInputElement)) e.preventDefault();
    });
  }

  const link = (text: string, run: () => void, danger = false) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = danger ? 'cm-md-image-link cm-md-image-link-danger' : 'cm-md-image-link';
    b.textContent = text;
    b.addEventListener('mousedown', (e) => {
      e.preventDefault();
      run();
    });
    return b;
  };
  const sep = () => {
    const s = document.createElement('span');
    s.className = 'cm-md-image-sep';
    s.textContent = '|';
    return s;
  };
  const message = (text: string) => {
    const m = document.createElement('span');
    m.className = 'cm-md-image-bar-msg';
    m.textContent = text;
    bar.replaceChildren(m);
  };
  const replaceWith = (insert: string) => {
    const now = rangeOf(view, span);
    finish();
    if (now) view.dispatch({ changes: { from: now.from, to: now.to, insert } });
    view.focus();
  };

  const name = document.createElement('span');
  name.className = 'cm-md-image-bar-name';
  if (isEmbedded(src)) name.textContent = '(embedded image)';
  else {
    name.textContent = src.slice(Math.max(src.lastIndexOf('/'), src.lastIndexOf('\\')) + 1);
    name.title = src;
  }
  bar.append(
    name,
    link('Zoom', () => {
      const at = safePos(view, span);
      finish();
      if (at !== null) openNoteImageViewer(view, docPath, at);
    }),
    sep(),
    link('Edit alt', () => {
      const input = document.createElement('input');
      input.type = 'text';
      input.placeholder = 'Alt text';
      input.value = alt;
      input.className = 'cm-md-image-alt';
      const save = () => replaceWith(`![${input.value.replace(/[[\]]/g, '')}](${src})`);
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          save();
        }
      });
      bar.replaceChildren(input, link('Save', save));
      setTimeout(() => input.focus(), 0);
    }),
    sep(),
  );
  const isDiagram =
    /\.drawio\.svg(?:[?#].*)?$/i.test(src) && !!docPath && !/^(data|blob|https?):/i.test(src);
  if (isDiagram) {
    const slot = document.createElement('span');
    slot.className = 'cm-md-image-bar-slot';
    bar.append(slot);
    void diagramEditorAvailable().then((yes) => {
      if (!yes || closed) return;
      slot.append(
        link('Edit diagram', () => {
          finish();
          window.dispatchEvent(
            new CustomEvent('penrik-open-link', { detail: { url: src, documentPath: docPath, editDiagram: true } }),
          );
        }),
        sep(),
      );
    });
  }
  if (ocr && place) {
    bar.append(
      link('Extract text', () => {
        message('Extracting text…');
        ocrRead(ocr).then(
          (raw) => {
            if (closed) return;
            const text = raw.trim();
            if (!text) {
              message('No text found in the image');
              closeLater(CLOSE_AFTER_MS);
              return;
            }
            close();
            if (!insertRecognisedText(place, text)) releasePlace(place);
          },
          (e) => {
            if (closed) return;
            message(e instanceof Error ? e.message : String(e));
            closeLater(ERROR_CLOSE_MS);
          },
        );
      }),
      sep(),
    );
  }
  if (/^data:image\//i.test(src) && docPath && !isExtPath(docPath)) {
    bar.append(
      link('Move to ./assets', () => {
        message('Moving images to ./assets…');
        const before = view.state.doc;
        const text = before.toString();
        extractEmbeddedImages(text, docPath).then(
          (r) => {
            if (closed) return;
            if (view.state.doc !== before && view.state.doc.toString() !== text) {
              message('The note changed in the meantime. Try again');
            } else if (r.replacements.length > 0) {
              view.dispatch({ changes: r.replacements });
              message(`Moved ${r.done} image(s) to ./assets${r.failed > 0 ? `, ${r.failed} failed` : ''}`);
            } else message('Could not move the image');
            closeLater(CLOSE_AFTER_MS);
          },
          (e) => {
            if (closed) return;
            message(e instanceof Error ? e.message : String(e));
            closeLater(CLOSE_AFTER_MS);
          },
        );
      }),
      sep(),
    );
  }
  bar.append(link('Remove', () => replaceWith(''), true));
}
