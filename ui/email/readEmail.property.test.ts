// @vitest-environment node
/// <reference types="node" />
// The e-mail readers over damaged files: real .eml and .msg files with bytes changed,
// cut or repeated, and bytes of no kind at all. Each read ends, answers a message no
// larger than a small multiple of the file, or fails with the readers' own error.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { MAX_EMAIL_BYTES, type EmailMessage } from './model';
import { NOT_OUTLOOK, readEmail } from './readEmail';

const FIXTURES = join(__dirname, '../../e2e/fixtures/email');
const fixture = (name: string) => new Uint8Array(readFileSync(join(FIXTURES, name)));

// The readers' own errors: a damaged Outlook file, a .msg that is none, a file too large.
const OWN_ERROR = /^(Could not read this Outlook message: |This file is \d+ MB, larger than the 100 MB Penrik opens\.$)/;

function messageSize(m: EmailMessage): number {
  let n = m.subject.length + (m.text?.length ?? 0) + (m.html?.length ?? 0);
  for (const h of m.headers) n += h.name.length + h.value.length;
  for (const a of [...m.from, ...m.to, ...m.cc, ...m.bcc, ...m.replyTo]) n += a.name.length + a.address.length;
  for (const a of m.attachments) n += a.content.byteLength + a.filename.length;
  return n;
}

/** A copy of the bytes with some changed, a piece cut out, or a piece repeated. */
function damaged(base: Uint8Array): fc.Arbitrary<Uint8Array> {
  const at = fc.nat(Math.max(0, base.length - 1));
  return fc.oneof(
    fc.array(fc.tuple(at, fc.integer({ min: 0, max: 255 })), { minLength: 1, maxLength: 16 }).map((flips) => {
      const b = base.slice();
      for (const [i, v] of flips) b[i] = v;
      return b;
    }),
    fc.tuple(at, at).map(([a, b]) => new Uint8Array([...base.subarray(0, Math.min(a, b)), ...base.subarray(Math.max(a, b))])),
    at.map((n) => base.slice(0, n)),
    fc.tuple(at, fc.integer({ min: 1, max: 512 })).map(([a, len]) => {
      const piece = base.subarray(a, a + len);
      return new Uint8Array([...base.subarray(0, a), ...piece, ...piece, ...base.subarray(a)]);
    }),
  );
}

async function readsSafely(bytes: Uint8Array, path: string): Promise<void> {
  let message: EmailMessage;
  try {
    message = await readEmail(bytes, path);
  } catch (e) {
    expect(e).toBeInstanceOf(Error);
    const text = (e as Error).message;
    if (text !== NOT_OUTLOOK) expect(text).toMatch(OWN_ERROR);
    return;
  }
  expect(messageSize(message)).toBeLessThanOrEqual(8 * bytes.byteLength + 65536);
}

describe('the e-mail readers over damaged files', () => {
  it.each(['mail.eml', 'thai.eml', 'hostile.eml', 'names.eml'])('%s', async (name) => {
    await fc.assert(fc.asyncProperty(damaged(fixture(name)), (b) => readsSafely(b, `/m/${name}`)), { numRuns: 150 });
  });

  // Cases the runs below once found: the reader handed back fields that were not text.
  it.each([
    ['an attachment name', 933619270, '24:15:3:3:4:4:3:2:2:2:2:2:2:2:2:2:3:2:3'],
    ['a field read as text', -750937366, '141:3:9:5:5:4:3:4:3:3:4:3:3:4:3:4'],
  ])('outlook.msg damaged so that %s is no text', async (_name, seed, path) => {
    await fc.assert(fc.asyncProperty(damaged(fixture('outlook.msg')), (b) => readsSafely(b, '/m/outlook.msg')), {
      seed,
      path,
      endOnFailure: true,
    });
  });

  it.each(['outlook.msg', 'draft.msg'])('%s', async (name) => {
    await fc.assert(fc.asyncProperty(damaged(fixture(name)), (b) => readsSafely(b, `/m/${name}`)), { numRuns: 150 });
  });

  it('bytes of no kind, under either name', async () => {
    const ole = fc.uint8Array({ maxLength: 4096 }).map((b) => new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, ...b]));
    await fc.assert(
      fc.asyncProperty(fc.oneof(fc.uint8Array({ maxLength: 4096 }), ole), fc.constantFrom('/m/a.eml', '/m/a.msg'), readsSafely),
      { numRuns: 200 },
    );
  });

  it('refuses an Outlook file whose sectors loop, which the reader would follow for ever', async () => {
    await expect(readEmail(fixture('damaged-loop.msg'), '/m/damaged-loop.msg')).rejects.toThrow(
      /^Could not read this Outlook message: /,
    );
  });

  // The extension chain of the sector table, walked by the reader for as many sectors as
  // the header counts, even once the table is complete: a loop or a sector past the end
  // would keep it going for some two thousand million turns.
  it.each([
    ['loops back on itself', (b: Uint8Array, last: number) => {
      new DataView(b.buffer).setInt32((last + 1) * 512 + 508, last, true);
      return last;
    }],
    ['names a sector past the end of the file', (_b: Uint8Array, last: number) => last + 1000],
  ])('refuses an Outlook file whose sector table extension %s', async (_name, damage) => {
    const b = fixture('outlook.msg');
    const view = new DataView(b.buffer);
    const last = Math.floor(b.byteLength / 512) - 2;
    view.setInt32(0x44, damage(b, last), true);
    view.setInt32(0x48, 0x7fffffff, true);
    await expect(readEmail(b, '/m/damaged.msg')).rejects.toThrow(/^Could not read this Outlook message: the sector table /);
  });

  it('refuses a file one byte past the cap before reading it', async () => {
    // The length is all the check reads; no 100 MB buffer is needed to reach it.
    const past = { byteLength: MAX_EMAIL_BYTES + 1 } as Uint8Array;
    await expect(readEmail(past, '/m/big.eml')).rejects.toThrow('This file is 100 MB, larger than the 100 MB Penrik opens.');
  });
});
