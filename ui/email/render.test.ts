import { beforeEach, describe, expect, it } from 'vitest';
import type { EmailAttachment, EmailMessage } from './model';
import { bodyPictures, EMAIL_BODY_STYLE, FIRST_PART_ELEMENTS, plainTextToHtml, sanitizeEmailHtml } from './render';

// The object addresses the page makes, with the bytes and type each was made from.
const made = new Map<string, { bytes: Uint8Array; type: string }>();
const revoked: string[] = [];
beforeEach(() => {
  made.clear();
  revoked.length = 0;
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:penrik://localhost/${made.size + 1}`;
    made.set(url, { bytes: new Uint8Array(0), type: blob.type });
    void blob.arrayBuffer().then((b) => (made.get(url)!.bytes = new Uint8Array(b)));
    return url;
  };
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
});


const clean = (m: EmailMessage, remoteImages: boolean) => sanitizeEmailHtml(m, { remoteImages, pictures: bodyPictures(m) });

function message(over: Partial<EmailMessage>): EmailMessage {
  return {
    format: 'eml', subject: '', from: [], to: [], cc: [], bcc: [], replyTo: [], date: null, dateRaw: null,
    messageId: null, headers: [], html: null, text: null, attachments: [], ...over,
  };
}

const png: EmailAttachment = {
  filename: 'a.png', mimeType: 'image/png', size: 3, content: new Uint8Array([1, 2, 3]), contentId: 'Logo@X', inline: true,
};

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('sanitizeEmailHtml', () => {
  const body =
    '<p>Hi</p><img src="https://t.example/a.png" alt=" banner "><img src="HTTP://t.example/b.png" srcset="https://t.example/c.png 2x">' +
    '<img src="cid:<logo@x>" srcset="x 2x"><img src="cid:missing"><a href="https://x.example" target="_blank">x</a>';

  it.each([
    [false, "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data:"],
    [true, "default-src 'none'; img-src data: blob: https: http:; style-src 'unsafe-inline'; font-src data:"],
  ])('with web pictures allowed: %s, the policy is %j', async (remoteImages, policy) => {
    const r = await clean(message({ html: body, attachments: [png] }), remoteImages);
    expect(r.remoteImages).toBe(2);
    expect(r.html.startsWith(`<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${policy}"><meta charset="utf-8"><style>${EMAIL_BODY_STYLE}</style>`)).toBe(true);
    const doc = parse(r.html);
    const blocked = [...doc.querySelectorAll('.penrik-blocked')].map((s) => [s.textContent, s.getAttribute('title')]);
    const srcs = [...doc.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    if (remoteImages) {
      expect(blocked).toEqual([]);
      expect(srcs).toEqual(['https://t.example/a.png', 'HTTP://t.example/b.png', 'blob:penrik://localhost/1', null]);
    } else {
      expect(blocked).toEqual([['Image: banner', 'Web image not loaded'], ['Image', 'Web image not loaded']]);
      expect(srcs).toEqual(['blob:penrik://localhost/1', null]);
    }
    expect(made.get('blob:penrik://localhost/1')).toEqual({ bytes: new Uint8Array([1, 2, 3]), type: 'image/png' });
    expect(doc.querySelectorAll('[srcset]')).toHaveLength(0);
    expect(doc.querySelector('a')!.hasAttribute('target')).toBe(false);
  });

  it('keeps scripts, handlers, forms, frames and the like out of the document', async () => {
    const hostile =
      '<html><head><meta http-equiv="refresh" content="0;url=http://x/"><base href="http://x/"><link rel="stylesheet" href="http://x/s.css"><script>alert(1)</script><style>p{color:red}</style></head>' +
      '<body><p onclick="alert(1)" data-x="1">t</p><svg><script>alert(1)</script></svg><form action="http://x/"><input><button formaction="http://x/">b</button></form>' +
      '<iframe src="http://x/"></iframe><object data="http://x/"></object><embed src="http://x/"><template><img src=x></template><noscript>n</noscript>' +
      '<a href="javascript:alert(1)" ping="http://x/">j</a></body></html>';
    const r = await clean(message({ html: hostile }), false);
    const doc = parse(r.html);
    for (const sel of ['script', 'form', 'input', 'button', 'iframe', 'object', 'embed', 'template', 'noscript', 'base', 'link', '[onclick]', '[data-x]', '[ping]', '[action]', 'meta[http-equiv="refresh"]']) {
      expect(doc.querySelectorAll(sel), sel).toHaveLength(0);
    }
    expect(doc.querySelector('a')!.getAttribute('href')).toBeNull();
    // The message's own style stays, after the program's.
    expect(doc.querySelectorAll('style')).toHaveLength(2);
    expect(doc.querySelectorAll('meta')).toHaveLength(2);
  });

  it('shows a plain-text message in a pre element', async () => {
    const r = await clean(message({ text: 'See https://example.com/a.' }), false);
    const pre = parse(r.html).querySelector('body > pre.penrik-plain')!;
    expect(pre.innerHTML).toBe('See <a href="about:blank#penrik-link-0">https://example.com/a</a>.');
    expect(r.links).toEqual([{ href: 'https://example.com/a', text: 'https://example.com/a' }]);
  });

  it('marks links with their number; the real targets stay with the page', async () => {
    const r = await clean(message({ html: '<a href="https://x.example/"> X </a><a>none</a><a href="javascript:alert(1)">j</a><a href="#top">t</a>' }), false);
    expect(r.links).toEqual([
      { href: 'https://x.example/', text: 'X' },
      { href: '#top', text: 't' },
    ]);
    expect([...parse(r.html).querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([
      'about:blank#penrik-link-0',
      null,
      null,
      'about:blank#penrik-link-1',
    ]);
  });

  it('lets no blob: address of the message through, only the pictures the page made', async () => {
    const hostile =
      '<style>p{background:url(BLOB:penrik://localhost/x)}</style><img src="blob:penrik://localhost/x">' +
      '<p style="background-image: url( blob:https://evil.example/y )">p</p><svg><image href="blob:penrik://localhost/z"></image></svg>' +
      '<a href="blob:penrik://localhost/w">w</a><img src="cid:logo@x">';
    const r = await clean(message({ html: hostile, attachments: [png] }), true);
    const addresses = [...r.html.replace(/<meta http-equiv[^>]*>/, '').matchAll(/blob\s*:[^"')\s]*/gi)].map((m) => m[0]);
    expect(addresses).toEqual(['blob:penrik://localhost/1']);
  });
});

describe('a long body in parts', () => {
  const paras = (from: number, n: number) => Array.from({ length: n }, (_, i) => `<p>${from + i}</p>`).join('');
  const list = `<ul>${'<li>l</li>'.repeat(60)}</ul>`;
  it.each([
    ['a short body stays whole', paras(0, 20), 0],
    ['paragraphs with text between', `${paras(0, 150)} between ${paras(150, 150)}\ntail`, 9],
    ['a child larger than a part is a part of its own', `${paras(0, FIRST_PART_ELEMENTS)}${list}${paras(100, 10)}`, 2],
  ])('%s', async (_, html, parts) => {
    const r = await clean(message({ html }), false);
    expect(r.rest).toHaveLength(parts);
    // The document's body and then the parts, in order, are the whole body.
    expect(parse(r.html).body.innerHTML + r.rest.join('')).toBe(html);
  });

  it('cleans the parts as it cleans the start', async () => {
    const r = await clean(message({ html: paras(0, 300) + '<p onclick="x()">a</p><script>x()</script><a href="https://x.example" target="_blank">l</a>' }), false);
    const end = r.rest.join('');
    expect(end.endsWith('<p>a</p><a href="about:blank#penrik-link-0">l</a>')).toBe(true);
    expect(r.links).toEqual([{ href: 'https://x.example', text: 'l' }]);
  });
});

describe('bodyPictures', () => {
  it('makes one address per picture by content id and gives them all up', () => {
    const pdf: EmailAttachment = { ...png, filename: 'a.pdf', mimeType: 'application/pdf', contentId: 'doc' };
    const empty: EmailAttachment = { ...png, contentId: 'empty', size: 0, content: new Uint8Array(0) };
    const noId: EmailAttachment = { ...png, contentId: null };
    const p = bodyPictures({ attachments: [png, pdf, empty, noId, { ...png, contentId: 'LOGO@x' }] });
    expect([...p.byContentId]).toEqual([['logo@x', 'blob:penrik://localhost/1']]);
    p.revoke();
    expect(revoked).toEqual(['blob:penrik://localhost/1']);
    expect(p.byContentId.size).toBe(0);
  });
});

describe('plainTextToHtml', () => {
  it.each([
    ['a <b> & "c"', 'a &lt;b&gt; &amp; &quot;c&quot;'],
    ['(see http://x.example/p?q=1&r=2)', '(see <a href="http://x.example/p?q=1&amp;r=2">http://x.example/p?q=1&amp;r=2</a>)'],
    ['<https://a.example/x>', '&lt;<a href="https://a.example/x">https://a.example/x</a>&gt;'],
    ['go https://a.example/x"onmouseover="y', 'go <a href="https://a.example/x">https://a.example/x</a>&quot;onmouseover=&quot;y'],
    ['end https://a.example/x!?', 'end <a href="https://a.example/x">https://a.example/x</a>!?'],
    ['no http:// here', 'no http:// here'],
  ])('%j', (text, inner) => {
    expect(plainTextToHtml(text)).toBe(`<pre class="penrik-plain">${inner}</pre>`);
  });
});
