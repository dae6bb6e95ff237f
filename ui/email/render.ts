// The body of a message as a script-free HTML document for the body frame: cleaned,
// its own pictures shown from object addresses of the page, web pictures counted and
// held back until the reader allows them, and its links marked, all in one pass.
import type { Config, DOMPurify as Purifier } from 'dompurify';
import { cleanInSteps, elementCount, nextFrame } from './cleanInSteps';
import { attachmentBytes, type EmailMessage } from './model';

export interface RenderedBody {
  /** The frame's document: the head and the start of the body. */
  html: string;
  /**
   * The rest of the body, in order, as HTML for the end of the frame's body: a long
   * body is shown a part at a time, so no single task of the page styles and lays out
   * all of it. Empty when the body fits in `html`.
   */
  rest: string[];
  remoteImages: number;
  /** The real targets of the body's links, by the number in their marked address. */
  links: Array<{ href: string; text: string }>;
}

/**
 * Where every link of the body points instead: a frame where scripts are off runs no
 * listener of the page either, so a click is seen as the frame leaving for this empty
 * page with the link's number, which loads nothing from anywhere.
 */
export const LINK_MARK = 'about:blank#penrik-link-';

export const EMAIL_BODY_STYLE =
  "html,body{margin:0;padding:0;overflow-y:hidden}body{padding:18px 24px;color:#1f1d1a;font:14.5px/1.7 system-ui,-apple-system,'Segoe UI','Leelawadee UI','Noto Sans Thai',sans-serif;word-wrap:break-word}img{max-width:100%;height:auto}pre.penrik-plain{white-space:pre-wrap;font:inherit;margin:0}.penrik-blocked{display:inline-block;border:1px dashed #c9c2b4;border-radius:4px;padding:0 6px;color:#8a8275;font-size:12px;line-height:1.6}body>:first-child{margin-top:0}";

export function bodyPolicy(remoteImages: boolean): string {
  // blob: is for the message's own pictures, which the page hands over as its object
  // addresses; the cleaning keeps every other blob: address out of the body.
  const img = remoteImages ? 'data: blob: https: http:' : 'data: blob:';
  return `default-src 'none'; img-src ${img}; style-src 'unsafe-inline'; font-src data:`;
}

let purifier: Promise<Purifier> | null = null;

/** DOMPurify, loaded the first time a body is cleaned. */
export function loadPurifier(): Promise<Purifier> {
  purifier ??= import('dompurify').then((m) => m.default);
  return purifier;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** A plain-text body as HTML: escaped, web addresses made links, in one pre element. */
export function plainTextToHtml(text: string): string {
  let out = '';
  let at = 0;
  for (const m of text.matchAll(/https?:\/\/[^\s<>"]*[^\s<>".,;:!?)\]]/g)) {
    const url = escapeHtml(m[0]);
    out += escapeHtml(text.slice(at, m.index)) + `<a href="${url}">${url}</a>`;
    at = m.index + m[0].length;
  }
  return `<pre class="penrik-plain">${out}${escapeHtml(text.slice(at))}</pre>`;
}

/** The HTML body, or the plain one turned into HTML. */
export function bodyHtmlOf(message: Pick<EmailMessage, 'html' | 'text'>): string {
  return message.html ?? plainTextToHtml(message.text ?? '');
}

/** The message's own pictures by content id, as object addresses of the page. */
export interface BodyPictures {
  byContentId: Map<string, string>;
  /** Gives the addresses up; the body frame that showed them must be gone or replaced. */
  revoke(): void;
}

/**
 * An object address for each picture the body can show by content id. The frame reads
 * the bytes from it as they are: no base64 text of megabytes is built on the page or
 * parsed by the frame.
 */
export function bodyPictures(message: Pick<EmailMessage, 'attachments'>): BodyPictures {
  const byContentId = new Map<string, string>();
  for (const a of message.attachments) {
    if (!a.contentId || !a.mimeType.toLowerCase().startsWith('image/') || a.size === 0) continue;
    const id = a.contentId.toLowerCase();
    if (byContentId.has(id)) continue;
    const blob = new Blob([attachmentBytes(a) as Uint8Array<ArrayBuffer>], { type: a.mimeType });
    byContentId.set(id, URL.createObjectURL(blob));
  }
  return {
    byContentId,
    revoke: () => {
      for (const url of byContentId.values()) URL.revokeObjectURL(url);
      byContentId.clear();
    },
  };
}

/**
 * A blob: address in the message's own styles becomes one that loads nothing: the body
 * shows only the page's addresses for its own pictures. (Its attributes cannot carry
 * one: the cleaning lets no blob: address through.)
 */
function dropBlobAddresses(root: HTMLElement): void {
  const neutral = (css: string) => css.replace(/blob\s*:/gi, 'about:invalid#');
  for (const el of Array.from(root.querySelectorAll('[style]'))) {
    const css = el.getAttribute('style') ?? '';
    if (/blob/i.test(css)) el.setAttribute('style', neutral(css));
  }
  for (const style of Array.from(root.querySelectorAll('style'))) {
    if (/blob/i.test(style.textContent ?? '')) style.textContent = neutral(style.textContent ?? '');
  }
}

const FORBID_TAGS = [
  'form', 'input', 'button', 'textarea', 'select', 'option', 'iframe', 'frame', 'frameset', 'object',
  'embed', 'base', 'meta', 'link', 'script', 'noscript', 'template',
];

/** What the cleaning keeps out of a message's HTML, beyond DOMPurify's own rules. */
export const EMAIL_CLEANING: Config = {
  FORBID_TAGS,
  FORBID_ATTR: ['action', 'formaction', 'ping'],
  ALLOW_DATA_ATTR: false,
};

/** The frame's document for `message`. Aborting `signal` stops the cleaning at its next step. */
export async function sanitizeEmailHtml(
  message: EmailMessage,
  options: { remoteImages: boolean; pictures: BodyPictures },
  signal?: AbortSignal,
): Promise<RenderedBody> {
  const DOMPurify = await loadPurifier();
  const source = bodyHtmlOf(message);
  // In steps, so a long body never holds the page's thread for the whole cleaning.
  const root = await cleanInSteps(DOMPurify, source, EMAIL_CLEANING, undefined, signal);
  const doc = root.ownerDocument;

  let remote = 0;
  for (const img of Array.from(root.querySelectorAll('img'))) {
    const src = (img.getAttribute('src') ?? '').trim();
    if (/^cid:/i.test(src)) {
      const id = src.slice(4).replace(/^<|>$/g, '').toLowerCase();
      const url = options.pictures.byContentId.get(id);
      if (url) img.setAttribute('src', url);
      else img.removeAttribute('src');
    } else if (/^https?:/i.test(src)) {
      remote++;
      if (!options.remoteImages) {
        const span = doc.createElement('span');
        span.className = 'penrik-blocked';
        span.title = 'Web image not loaded';
        const alt = (img.getAttribute('alt') ?? '').trim();
        span.textContent = alt ? `Image: ${alt}` : 'Image';
        img.replaceWith(span);
        continue;
      }
    }
    img.removeAttribute('srcset');
  }
  // Links are marked in the same pass: the real targets stay with the page.
  const links: RenderedBody['links'] = [];
  for (const a of Array.from(root.querySelectorAll('a'))) {
    a.removeAttribute('target');
    if (!a.hasAttribute('href')) continue;
    links.push({ href: a.getAttribute('href') ?? '', text: (a.textContent ?? '').trim() });
    a.setAttribute('href', `${LINK_MARK}${links.length - 1}`);
  }
  if (/blob/i.test(source)) dropBlobAddresses(root);

  await nextFrame();
  const head = root.querySelector('head');
  const body = root.querySelector('body');
  const rest = body ? splitBody(body) : [];
  const html =
    '<!doctype html><html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="${bodyPolicy(options.remoteImages)}">` +
    '<meta charset="utf-8">' +
    `<style>${EMAIL_BODY_STYLE}</style>` +
    (head ? head.innerHTML : '') +
    '</head><body>' +
    (body ? body.innerHTML : '') +
    '</body></html>';
  return { html, rest, remoteImages: remote, links };
}

/** Elements of the body that go into the frame's document itself. */
export const FIRST_PART_ELEMENTS = 100;
/** Elements in each later part (the frame adds as many parts at a time as fit its step). */
export const PART_ELEMENTS = 25;

/**
 * Takes the body's children after its first FIRST_PART_ELEMENTS elements out of it and
 * gives them back as HTML, whole children at a time, each part of about PART_ELEMENTS
 * elements. A child larger than that is a part of its own.
 */
function splitBody(body: HTMLElement): string[] {
  const children = Array.from(body.childNodes);
  let at = 0;
  let first = 0;
  while (at < children.length && first < FIRST_PART_ELEMENTS) first += elementCount(children[at++]);
  const parts: string[] = [];
  const box = body.ownerDocument.createElement('div');
  let size = 0;
  const flush = () => {
    if (!box.firstChild) return;
    parts.push(box.innerHTML);
    box.replaceChildren();
    size = 0;
  };
  for (const child of children.slice(at)) {
    box.appendChild(child);
    size += elementCount(child);
    if (size >= PART_ELEMENTS) flush();
  }
  flush();
  return parts;
}
