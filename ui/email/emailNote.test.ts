import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { EmailAttachment, EmailMessage } from './model';
import { authLine, emailToMarkdown, formatEmailDate } from './emailNote';
import { attachmentKind, formatSize, initials } from './viewText';
import { pictureSources } from './test-support/notePictures';

// The converter stands in as the identity, so the cleaned HTML it is given shows.
vi.mock('../pictures/htmlToMarkdown', () => ({ htmlToMarkdown: (html: string) => `HTML:${html}` }));

beforeAll(() => {
  process.env.TZ = 'Asia/Bangkok';
});

function message(over: Partial<EmailMessage>): EmailMessage {
  return {
    format: 'eml', subject: '', from: [], to: [], cc: [], bcc: [], replyTo: [], date: null, dateRaw: null,
    messageId: null, headers: [], html: null, text: null, attachments: [], ...over,
  };
}
const att = (over: Partial<EmailAttachment>): EmailAttachment => ({
  filename: 'f.bin', mimeType: 'application/octet-stream', size: 3, content: new Uint8Array([1, 2, 3]),
  contentId: null, inline: false, ...over,
});

describe('texts of the view and the note', () => {
  it('writes dates in the reader zone with its offset, or as written', () => {
    expect(formatEmailDate('2024-01-02T00:30:00.000Z', 'x')).toMatch(/^Jan 2, 2024.*7:30.*AM \(UTC\+07:00\)$/);
    expect(formatEmailDate(null, 'not a date')).toBe('not a date');
    expect(formatEmailDate(null, null)).toBe('');
  });

  it.each([
    [null, 'No record (the receiving server did not add Authentication-Results)'],
    [{ spf: 'fail', dkim: 'pass', dmarc: 'none', by: 'mx.example.org' }, 'SPF FAIL · DKIM pass · DMARC none (by mx.example.org)'],
    [{ spf: 'pass', dkim: 'pass', dmarc: 'pass', by: null }, 'SPF pass · DKIM pass · DMARC pass'],
  ] as const)('authLine %j', (checks, line) => {
    expect(authLine(checks)).toBe(line);
  });

  it.each([
    [{ name: '', address: 'jane.doe@example.com' }, 'JD'],
    [{ name: '"Somchai Jaidee"', address: 'x@y' }, 'SJ'],
    [{ name: 'bob', address: '' }, 'BO'],
    [{ name: 'สมชาย', address: '' }, 'สม'],
    [undefined, '?'],
  ])('initials of %j are %j', (a, i) => {
    expect(initials(a)).toBe(i);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [26_214_400, '25.0 MB'],
  ])('%i bytes read %j', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it.each([
    ['a.XLSX', 'application/x', 'Spreadsheet', 'sheet'],
    ['setup.exe', 'application/x-msdownload', 'X-MSDOWNLOAD', 'danger'],
    ['macro.xlsm', 'application/x', 'Spreadsheet', 'danger'],
    ['noext', '', 'File', 'other'],
  ])('%j is a %j with badge %j', (filename, mimeType, kind, badgeClass) => {
    expect(attachmentKind({ filename, mimeType })).toEqual({ kind, badgeClass });
  });
});

describe('emailToMarkdown', () => {
  const base = {
    sha256: 'ab'.repeat(32),
    auth: { spf: 'fail', dkim: 'pass', dmarc: 'none', by: 'mx' } as const,
    original: { link: 'mail (1).eml' },
  };

  it('writes a plain message as the golden note, with nothing that loads from the web', async () => {
    const saved: string[] = [];
    const md = await emailToMarkdown(
      message({
        subject: ' Report | ![](https://t.example/s.png) ',
        from: [{ name: 'Jane | Doe', address: 'jane@example.com' }],
        to: [{ name: '', address: 'a@example.org' }, { name: 'B', address: 'b@example.org' }],
        replyTo: [{ name: '', address: 'r@example.org' }],
        dateRaw: 'someday',
        messageId: '<id|1@x>',
        text: '\n\nHello ![x](https://t.example/p.png)\n<img src="http://t.example/q.png">\n\n\n\nBye\n\n',
        attachments: [
          att({ filename: 'report.pdf', mimeType: 'application/pdf', size: 2048 }),
          att({ filename: 'photo [1].png', mimeType: 'image/png' }),
          att({ filename: 'empty.png', mimeType: 'image/png', content: new Uint8Array(0), size: 0 }),
        ],
      }),
      { ...base, saveImage: async (a) => (saved.push(a.filename), `assets/${a.filename.replace(/\W/g, '')}`) },
    );
    expect(md).toBe(
      [
        '# Report | !\\[\\](https://t.example/s.png)',
        '',
        '| | |',
        '|---|---|',
        '| From | Jane \\| Doe \\<jane@example.com\\> |',
        '| To | a@example.org, B \\<b@example.org\\> |',
        '| Reply-To | r@example.org |',
        '| Date | someday |',
        '| Message-ID | `<id\\|1@x>` |',
        '| Sender checks | SPF FAIL · DKIM pass · DMARC none (by mx) |',
        '| Original | [mail (1).eml](<mail (1%29.eml>) |',
        `| SHA-256 | \`${'ab'.repeat(32)}\` |`,
        '',
        '---',
        '',
        'Hello !\\[x\\](https://t.example/p.png)',
        '\\<img src="http://t.example/q.png"\\>',
        '',
        'Bye',
        '',
        '## Attachments',
        '',
        '![photo 1.png](assets/photo1png)',
        '',
        '- report.pdf (2 KB, in the original email)',
        '- empty.png (0 B, in the original email)',
        '',
      ].join('\n'),
    );
    expect(saved).toEqual(['photo [1].png']);
    expect(pictureSources(md)).toEqual(['assets/photo1png']);
  });

  it('takes an HTML body through the cleaner: own pictures saved once, web pictures as words, links judged', async () => {
    const pic = att({ filename: 'chart.png', mimeType: 'image/png', contentId: 'Chart@x', inline: true });
    const saved: string[] = [];
    const md = await emailToMarkdown(
      message({
        html:
          '<p><img src="cid:<chart@X>"><img src="cid:chart@x"><img src="https://t.example/a.png" alt="banner"><img src="http://t.example/b.png">' +
          '<img src="data:image/png;base64,AA=="><img src="data:text/html,x" alt="d"></p>' +
          '<a href="https://evil.example.net/">bank.example.com</a> <a href="https://docs.example.com/">example.com</a> <a href="relative.html">rel</a>' +
          '<form><input></form><script>x</script><style>p{}</style>',
        attachments: [pic, att({ filename: 'notes.txt', mimeType: 'text/plain' })],
      }),
      { ...base, original: { path: '/mail/in/box.eml' }, saveImage: async (a) => (saved.push(a.filename), 'assets/chart.png') },
    );
    const body = md.slice(md.indexOf('HTML:'));
    expect(saved).toEqual(['chart.png']);
    expect(body).toContain('<img src="assets/chart.png"><img src="assets/chart.png">(image: banner)<img src="data:image/png;base64,AA==">(image: d)</p>');
    expect(body).toContain('<a href="https://evil.example.net/">bank.example.com</a> (⚠ link goes to evil.example.net)');
    expect(body).toContain('<a href="https://docs.example.com/">example.com</a> rel');
    expect(body).not.toMatch(/<form|<input|<script|<style/);
    expect(md).toContain('| Original | `/mail/in/box.eml` |');
    expect(md.endsWith('## Attachments\n\n- notes.txt (3 B, in the original email)\n')).toBe(true);
  });

  it('never leaves three empty lines and ends with one line break', async () => {
    const md = await emailToMarkdown(message({ text: 'a\n\n\n\n\nb\n\n\n' }), { ...base, saveImage: async () => '' });
    expect(md).not.toMatch(/\n\n\n/);
    expect(md.endsWith('b\n')).toBe(true);
    expect(md.startsWith('# (no subject)\n')).toBe(true);
  });
});
