import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { MAX_EMAIL_BYTES, fileFingerprint, type EmailMessage } from './model';
import { parseTransportHeaders } from './parseMsg';
import { readEmail } from './readEmail';

const FIXTURES = join(__dirname, '../../e2e/fixtures/email');
const fixture = (name: string) => new Uint8Array(readFileSync(join(FIXTURES, name)));
// What Python's own e-mail parser reads from the same files.
const reference = JSON.parse(readFileSync(join(FIXTURES, 'reference.json'), 'utf8'));
const sha = (b: Uint8Array) => createHash('sha256').update(b).digest('hex');
const named = (m: EmailMessage, name: string) => m.attachments.find((a) => a.filename === name)!;

describe('reading .eml files', () => {
  it('agrees with an independent parser on subject, addresses, headers and attachment bytes', async () => {
    for (const name of ['mail.eml', 'names.eml', 'thai.eml', 'hostile.eml']) {
      const ref = reference[name];
      const m = await readEmail(fixture(name), `/mail/${name}`);
      expect(m.format).toBe('eml');
      expect(m.subject).toBe(ref.subject);
      expect(m.from.map((a) => a.address)).toEqual(ref.from);
      expect(m.to.map((a) => a.address)).toEqual(ref.to);
      expect(m.cc.map((a) => a.address)).toEqual(ref.cc);
      expect(m.headers.slice(0, ref.headerNames.length).map((h) => h.name)).toEqual(ref.headerNames);
      const listed = m.attachments.filter((a) => !a.contentId || !ref.related.some((r: { contentId: string }) => r.contentId === a.contentId));
      for (const want of ref.attachments) {
        if (want.filename?.endsWith('.eml')) continue; // re-serialised by the reference, not byte-equal
        const got = listed.find((a) => sha(a.content) === want.sha256);
        expect(got, `${name}: ${want.filename}`).toBeDefined();
        expect(got!.size).toBe(want.size);
      }
    }
  });

  it('reads the main message: groups flattened, dates, ids, inline pictures by exact id', async () => {
    const m = await readEmail(fixture('mail.eml'), '/mail/mail.eml');
    expect(m.to).toHaveLength(7);
    expect(m.to[5]).toEqual({ name: 'Ann', address: 'ann@example.org' });
    expect(m.date).toBe('2024-01-02T00:30:00.000Z');
    expect(m.dateRaw).toBe('Tue, 02 Jan 2024 09:30:00 +0900');
    expect(m.messageId).toBe('<report-1@example.com>');
    // "cid:img10" is in the body; "img1" is not, and stays in the list.
    expect(m.attachments.find((a) => a.contentId === 'img10')?.inline).toBe(true);
    expect(m.attachments.find((a) => a.contentId === 'img2')?.inline).toBe(true);
    expect(named(m, 'img1.png').inline).toBe(false);
    expect(named(m, 'forwarded.eml').mimeType).toBe('message/rfc822');
    expect(named(m, 'setup.exe').size).toBe(25);
  });

  it('makes every attachment name safe', async () => {
    const m = await readEmail(fixture('names.eml'), '/mail/names.eml');
    const names = m.attachments.map((a) => a.filename);
    expect(names.slice(0, 4)).toEqual(['x.sh', 'passwd', '_CON.txt', 'attachment']);
    expect(names[4]).toBe('ก'.repeat(85));
    expect(names.slice(5)).toEqual(['résumé ünïcode.txt', 'เอกสาร.pdf', 'attachment-8.jpg']);
    expect(m.date).toBeNull();
    expect(m.dateRaw).toBe('not a date at all');
  });

  it('decodes a windows-874 body', async () => {
    const m = await readEmail(fixture('thai.eml'), '/mail/thai.eml');
    expect(m.html).toContain('สวัสดีครับ');
    expect(m.date).toBeNull();
    expect(m.dateRaw).toBeNull();
  });
});

describe('reading .msg files', () => {
  it('reads an Outlook message: code page, headers, recipients by type, hidden pictures, embedded message', async () => {
    const m = await readEmail(fixture('outlook.msg'), '/mail/outlook.msg');
    expect(m.format).toBe('msg');
    expect(m.subject).toBe('รายงาน | Thai report');
    expect(m.html).toContain('สวัสดีครับ ทุกคน');
    expect(m.from).toEqual([{ name: 'Somchai Jaidee', address: 'somchai@example.co.th' }]);
    expect(m.to.map((a) => a.address)).toEqual(['ann@example.org', 'notype@example.org']);
    expect(m.cc).toEqual([{ name: 'Carl Cc', address: 'carl@example.org' }]);
    expect(m.bcc).toEqual([{ name: 'Bea Bcc', address: 'bea@example.org' }]);
    expect(m.headers.map((h) => h.name)).toEqual(['Received', 'Authentication-Results', 'Date', 'Message-ID']);
    expect(m.headers[1]!.value).toBe('mail.example.co.th; spf=pass smtp.mailfrom=example.co.th; dkim=fail header.d=example.co.th; dmarc=pass');
    expect(m.date).toBe('2024-01-03T03:00:00.000Z');
    expect(m.dateRaw).toBe('Wed, 03 Jan 2024 10:00:00 +0700');
    expect(m.messageId).toBe('<thai-1@example.co.th>');
    expect(m.attachments.map((a) => [a.filename, a.inline, a.contentId])).toEqual([
      ['pic1.png', true, 'pic1@example'],
      ['report.pdf', false, null],
      ['message-3.msg', false, null],
    ]);
    expect(m.attachments[2]!.mimeType).toBe('application/vnd.ms-outlook');
    expect(m.attachments[2]!.size).toBeGreaterThan(0);
    expect(Array.from(m.attachments[1]!.content.slice(-3))).toEqual([250, 251, 252]);
  });

  it('reads a draft without transport headers', async () => {
    const m = await readEmail(fixture('draft.msg'), '/mail/draft.msg');
    expect(m.headers).toEqual([]);
    expect(m.html).toBeNull();
    expect(m.text).toContain('https://example.com/x.');
    expect(m.from).toEqual([]);
  });

  it('splits transport headers, joining continuation lines and dropping stray text', () => {
    expect(parseTransportHeaders(' orphan\r\nA: 1\r\n\tmore\r\nnot a header\r\nB:2\r\nbad name: x')).toEqual([
      { name: 'A', value: '1 more' },
      { name: 'B', value: '2' },
    ]);
  });
});

describe('the file as a whole', () => {
  it('decides the kind by signature, not by extension', async () => {
    await expect(readEmail(fixture('mail.eml'), '/mail/Mail.MSG')).rejects.toThrow('This .msg file is not an Outlook message.');
    expect((await readEmail(fixture('outlook.msg'), '/mail/outlook.eml')).format).toBe('msg');
  });

  it('refuses a file above 100 MB before parsing; one of exactly 100 MB passes the size test', async () => {
    const big = new Uint8Array(MAX_EMAIL_BYTES + 1).fill(0x61);
    await expect(readEmail(big, '/m/big.eml')).rejects.toThrow('This file is 100 MB, larger than the 100 MB Penrik opens.');
    // At the limit the next test (the signature) answers, so the size passed.
    await expect(readEmail(big.subarray(0, MAX_EMAIL_BYTES), '/m/big.msg')).rejects.toThrow(
      'This .msg file is not an Outlook message.',
    );
  });

  it('fingerprints the whole file', async () => {
    const bytes = fixture('mail.eml');
    expect(await fileFingerprint(bytes)).toBe(sha(bytes));
  });
});
