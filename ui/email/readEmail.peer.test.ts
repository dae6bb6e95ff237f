import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { EmailMessage } from './model';
import { readEmail } from './readEmail';

// The Outlook test messages read back by check_msg.py, which uses olefile (Debian's
// python3-olefile), a compound-file reader that shares no code with ours. Debian's
// own interpreter runs it: that is where the package is installed.
const FIXTURES = join(__dirname, '../../e2e/fixtures/email');
const FILES = ['outlook.msg', 'draft.msg'];

interface PeerAttachment {
  name: string | null;
  contentId: string | null;
  hidden: boolean;
  size: number | null;
  embedded: boolean;
}
interface PeerMessage {
  subject: string;
  codePage: number | null;
  html: string | null;
  body: string | null;
  transportHeaders: boolean;
  recipients: Array<{ name: string; type: number | null }>;
  attachments: PeerAttachment[];
}

const peer: Record<string, PeerMessage> = JSON.parse(
  execFileSync('/usr/bin/python3', [join(FIXTURES, 'check_msg.py'), ...FILES], { cwd: FIXTURES, encoding: 'utf8' }),
);

// Recipient types as the file stores them; one without a type is a To.
const names = (m: EmailMessage, field: 'to' | 'cc' | 'bcc') => m[field].map((a) => a.name);
const peerNames = (p: PeerMessage, types: Array<number | null>) =>
  p.recipients.filter((r) => types.includes(r.type)).map((r) => r.name);

describe('Outlook messages agree with an independent compound-file reader', () => {
  it.each(FILES)('%s', async (file) => {
    const want = peer[file]!;
    const m = await readEmail(new Uint8Array(readFileSync(join(FIXTURES, file))), `/mail/${file}`);

    expect(m.subject).toBe(want.subject);
    // The HTML body decoded with the message's code page, as Python's codec reads it.
    expect(m.html).toBe(want.html);
    if (want.html === null) expect(m.text).toBe(want.body);
    expect(m.headers.length > 0).toBe(want.transportHeaders);

    expect(names(m, 'to')).toEqual(peerNames(want, [1, null]));
    expect(names(m, 'cc')).toEqual(peerNames(want, [2]));
    expect(names(m, 'bcc')).toEqual(peerNames(want, [3]));

    expect(m.attachments).toHaveLength(want.attachments.length);
    want.attachments.forEach((w, i) => {
      const got = m.attachments[i]!;
      const where = `${file} attachment ${i + 1}`;
      // Stored with angle brackets or without, the id is kept bare.
      expect(got.contentId, where).toBe(w.contentId?.replace(/^<|>$/g, '') ?? null);
      expect(got.inline, where).toBe(w.hidden && w.contentId !== null);
      if (w.embedded) {
        expect(got.mimeType, where).toBe('application/vnd.ms-outlook');
        expect(got.size, where).toBeGreaterThan(0);
      } else {
        // Only the last part of a stored path is kept as the name.
        expect(got.filename, where).toBe(w.name!.split(/[\\/]/).at(-1));
        expect(got.size, where).toBe(w.size);
        expect(got.content.byteLength, where).toBe(w.size);
      }
    });
  });
});
