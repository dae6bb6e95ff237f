// The body of a message as a self-contained, script-free HTML document for the body
// frame: cleaned, its own pictures inlined, web pictures counted and held back until
// the reader allows them.
import type { DOMPurify as Purifier } from 'dompurify';
import { attachmentBytes, type EmailAttachment, type EmailMessage } from './model';

export interface RenderedBody {
  html: string;
  remoteImages: number;
}

export const EMAIL_BODY_STYLE =
  "html,body{margin:0;padding:0;overflow-y:hidden}body{padding:18px 24px;color:#1f1d1a;font:14.5px/1.7 system-ui,-apple-system,'Segoe UI','Leelawadee UI','Noto Sans Thai',sans-serif;word-wrap:break-word}img{max-width:100%;height:auto}pre.penrik-plain{white-space:pre-wrap;font:inherit;margin:0}.penrik-blocked{display:inline-block;border:1px dashed #c9c2b4;border-radius:4px;padding:0 6px;color:#8a8275;font-size:12px;line-height:1.6}body>:first-child{margin-top:0}";

export function bodyPolicy(remoteImages: boolean): string {
  const img = remoteImages ? 'data: https: http:' : 'data:';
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

/** Lets the page paint between the long steps of building a body. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** A picture as a data address, encoded by the engine off the page's script. */
function pictureDataUrl(a: EmailAttachment): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error(`Could not read ${a.filename}`));
    reader.readAsDataURL(new Blob([attachmentBytes(a) as Uint8Array<ArrayBuffer>], { type: a.mimeType }));
  });
}

const FORBID_TAGS = [
  'form', 'input', 'button', 'textarea', 'select', 'option', 'iframe', 'frame', 'frameset', 'object',
  'embed', 'base', 'meta', 'link', 'script', 'noscript', 'template',
];

export async function sanitizeEmailHtml(
  message: EmailMessage,
  options: { remoteImages: boolean },
): Promise<RenderedBody> {
  const DOMPurify = await loadPurifier();
  // The pictures are encoded while the body is cleaned; neither holds the page long.
  const pictureList = message.attachments.filter(
    (a) => a.contentId && a.mimeType.toLowerCase().startsWith('image/') && a.size > 0,
  );
  const encoded = Promise.all(pictureList.map(pictureDataUrl));
  const root = DOMPurify.sanitize(bodyHtmlOf(message), {
    WHOLE_DOCUMENT: true,
    RETURN_DOM: true,
    FORBID_TAGS,
    FORBID_ATTR: ['action', 'formaction', 'ping'],
    ALLOW_DATA_ATTR: false,
  }) as HTMLElement;
  const doc = root.ownerDocument;

  const pictures = new Map<string, string>();
  const urls = await encoded;
  pictureList.forEach((a, i) => pictures.set(a.contentId!.toLowerCase(), urls[i]));

  let remote = 0;
  for (const img of Array.from(root.querySelectorAll('img'))) {
    const src = (img.getAttribute('src') ?? '').trim();
    if (/^cid:/i.test(src)) {
      const id = src.slice(4).replace(/^<|>$/g, '').toLowerCase();
      const url = pictures.get(id);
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
  for (const a of Array.from(root.querySelectorAll('a'))) a.removeAttribute('target');

  await nextTask();
  const head = root.querySelector('head');
  const body = root.querySelector('body');
  const html =
    '<!doctype html><html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="${bodyPolicy(options.remoteImages)}">` +
    '<meta charset="utf-8">' +
    `<style>${EMAIL_BODY_STYLE}</style>` +
    (head ? head.innerHTML : '') +
    '</head><body>' +
    (body ? body.innerHTML : '') +
    '</body></html>';
  return { html, remoteImages: remote };
}
