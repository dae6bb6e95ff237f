import PostalMime from 'postal-mime';
import { describe, expect, it } from 'vitest';
import { attachmentBytes, type EmailMessage } from './model';
import { parseEml } from './parseEml';
import { readEmail } from './readEmail';
import { decodeBase64Body, decodedBase64Size, setAsideLargeBodies } from './setAside';

const enc = (s: string) => new TextEncoder().encode(s);

function noise(n: number, seed: number): Uint8Array {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    out[i] = x >> 16;
  }
  return out;
}

const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
const lines = (text: string, width = 76) => text.replace(new RegExp(`.{${width}}`, 'g'), '$&\r\n');

function part(headers: string, body: string): string {
  return `${headers}\r\n\r\n${body}\r\n`;
}

function multipart(boundary: string, type: string, parts: string[]): string {
  return `Content-Type: multipart/${type}; boundary="${boundary}"\r\n\r\n${parts.map((p) => `--${boundary}\r\n${p}`).join('')}--${boundary}--\r\n`;
}

const BIG_PDF = noise(200_000, 1);
const BIG_PNG = noise(120_000, 2);
const SMALL = noise(3_000, 3);
const HTML = `<p>${'Numbers for the quarter. '.repeat(4000)}</p><img src="cid:pic1">`;

/** A message with a large HTML body in base64, an inline picture, two attachments. */
function message(extraParts: string[] = []): string {
  const related = multipart('rel', 'related', [
    part('Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64', lines(b64(enc(HTML)))),
    part('Content-Type: image/png\r\nContent-ID: <pic1>\r\nContent-Transfer-Encoding: base64', lines(b64(BIG_PNG))),
  ]);
  return (
    'From: A <a@example.com>\r\nTo: b@example.com\r\nSubject: Big\r\nMIME-Version: 1.0\r\n' +
    multipart('mix', 'mixed', [
      related,
      part(
        'Content-Type: application/pdf\r\nContent-Disposition: attachment; filename="report.pdf"\r\nContent-Transfer-Encoding: BASE64 (as sent)',
        lines(b64(BIG_PDF)),
      ),
      part(
        'Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename="small.bin"\r\nContent-Transfer-Encoding: base64',
        lines(b64(SMALL)),
      ),
      ...extraParts,
    ])
  );
}

/** What the message reader makes of the whole message, attachment by attachment. */
async function eager(text: string) {
  const email = await PostalMime.parse(enc(text), { forceRfc822Attachments: true, attachmentEncoding: 'arraybuffer' });
  return {
    html: email.html ?? null,
    text: email.text ?? null,
    attachments: email.attachments.map((a) => new Uint8Array(a.content as ArrayBuffer)),
  };
}

function sameAsEager(m: EmailMessage, ref: Awaited<ReturnType<typeof eager>>) {
  expect(m.html).toBe(ref.html);
  expect(m.text).toBe(ref.text);
  expect(m.attachments.map((a) => a.size)).toEqual(ref.attachments.map((a) => a.byteLength));
  m.attachments.forEach((a, i) => expect(Buffer.from(attachmentBytes(a)).equals(Buffer.from(ref.attachments[i]!))).toBe(true));
}

describe('large attachments set aside', () => {
  it('decodes nothing large while reading, and gives the same bytes as reading it whole', async () => {
    const text = message();
    const m = await parseEml(enc(text));
    sameAsEager(m, await eager(text));
    const pdf = m.attachments.find((a) => a.filename === 'report.pdf')!;
    expect(pdf.content.byteLength).toBe(0);
    expect(pdf.encoded).toBeDefined();
    expect(pdf.size).toBe(BIG_PDF.byteLength);
    expect(m.attachments.find((a) => a.filename === 'small.bin')!.encoded).toBeUndefined();
    // The base64 body is text, read as the body and never set aside.
    expect(m.html).toContain('Numbers for the quarter.');
  });

  it('decodes a set-aside picture the body shows while reading, not later', async () => {
    const m = await readEmail(enc(message()), '/m/big.eml');
    const pic = m.attachments.find((a) => a.contentId === 'pic1')!;
    expect(pic.inline).toBe(true);
    expect(pic.encoded).toBeUndefined();
    expect(Buffer.from(pic.content).equals(Buffer.from(BIG_PNG))).toBe(true);
  });

  // Whatever looks like a large base64 body but is not read as one attachment's
  // content must come out exactly as a whole read gives it. `scanned`: the bodies the
  // scan sets aside (the two of every message, and the extra part's when it is taken).
  it.each([
    [
      'inside a forwarded message kept as an attachment',
      3,
      part(
        'Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename="fwd.eml"',
        'Subject: inner\r\nMIME-Version: 1.0\r\n' +
          multipart('inner', 'mixed', [
            part('Content-Type: application/zip\r\nContent-Transfer-Encoding: base64', lines(b64(noise(90_000, 4)))),
          ]),
      ),
    ],
    [
      'followed by a line that is no boundary',
      3,
      part(
        'Content-Type: application/zip\r\nContent-Disposition: attachment; filename="a.zip"\r\nContent-Transfer-Encoding: base64',
        `${lines(b64(noise(90_000, 5)))}\r\n--not-a-boundary\r\nQUJD`,
      ),
    ],
    [
      'with a pad after every line',
      3,
      part(
        'Content-Type: application/zip\r\nContent-Disposition: attachment; filename="b.zip"\r\nContent-Transfer-Encoding: base64',
        Array.from({ length: 1500 }, (_, i) => b64(noise(50 + (i % 3), i))).join('\r\n'),
      ),
    ],
    [
      'in a part with no type (plain text by default)',
      2,
      part('Content-Transfer-Encoding: base64', lines(b64(enc('plain words '.repeat(8000))))),
    ],
    [
      'in a part whose headers are cut by a blank line',
      2,
      part('Content-Type: application/zip\r\n\r\nContent-Transfer-Encoding: base64', lines(b64(noise(90_000, 6)))),
    ],
  ])('%s', async (_name, scanned, extra) => {
    const text = message([extra]);
    expect(setAsideLargeBodies(enc(text))?.bodies).toHaveLength(scanned);
    sameAsEager(await parseEml(enc(text)), await eager(text));
  });

  it('sets aside only plain base64 attachment bodies, each ending at a boundary', () => {
    const text = message([
      part('Content-Type: text/calendar\r\nContent-Transfer-Encoding: base64', lines(b64(noise(90_000, 7)))),
      part('Content-Type: application/zip\r\nContent-Transfer-Encoding: quoted-printable', lines(b64(noise(90_000, 8)))),
    ]);
    const aside = setAsideLargeBodies(enc(text))!;
    const bodies = aside.bodies.map((b) => text.slice(b.start, b.end).replace(/\r\n/g, ''));
    expect(bodies).toEqual([b64(BIG_PNG), b64(BIG_PDF)]);
    expect(setAsideLargeBodies(enc('Subject: hi\r\n\r\nhello\r\n'))).toBeNull();
  });
});

describe('decodeBase64Body', () => {
  it.each([
    ['lines of base64', 'QUJD\r\nREVG\r\n', 'ABCDEF'],
    ['a pad ends a unit', 'QQ==\r\nQg==', 'AB'],
    ['pads in the middle of a line', 'QUI=QUJD', 'ABABC'],
    ['characters outside the alphabet skipped', 'QU*JD\u00e9', 'ABC'],
    ['a lone last digit dropped', 'QUJDR', 'ABC'],
    ['two and three digits left', 'QUJDRA', 'ABCD'],
    ['nothing', '', ''],
  ])('%s', (_name, text, want) => {
    const bytes = enc(text);
    expect(new TextDecoder().decode(decodeBase64Body(bytes))).toBe(want);
    expect(decodedBase64Size(bytes)).toBe(want.length);
  });
});
