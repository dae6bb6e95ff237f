// A Markdown note written from a message: a header table, the body as Markdown with
// its own pictures saved beside the note, and the attachments that stay in the mail.
// Nothing in the note may load from the web when it is shown.
import { htmlToMarkdown } from '../pictures/htmlToMarkdown';
import { checkLink } from './checks';
import { addressText, isViewablePicture, type EmailAttachment, type EmailMessage, type SenderChecks } from './model';
import { bodyHtmlOf, loadPurifier } from './render';
import { formatSize } from './viewText';

export interface EmailNoteOptions {
  sha256: string;
  auth: SenderChecks | null;
  original: { link: string } | { path: string };
  /** Saves a picture beside the note; answers its relative reference. */
  saveImage: (attachment: EmailAttachment) => Promise<string>;
}

function offsetText(date: Date): string {
  const minutes = -date.getTimezoneOffset();
  const sign = minutes >= 0 ? '+' : '-';
  const abs = Math.abs(minutes);
  return `UTC${sign}${String(Math.floor(abs / 60)).padStart(2, '0')}:${String(abs % 60).padStart(2, '0')}`;
}

/** The reader's UTC offset at that moment, as "UTC+07:00". */
export function utcOffsetText(iso: string): string {
  return offsetText(new Date(iso));
}

export function formatEmailDate(iso: string | null, raw: string | null): string {
  if (!iso) return raw ?? '';
  const d = new Date(iso);
  const local = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(d);
  return `${local} (${offsetText(d)})`;
}

export function authLine(checks: SenderChecks | null): string {
  if (!checks) return 'No record (the receiving server did not add Authentication-Results)';
  const r = (v: SenderChecks['spf']) => (v === 'fail' ? 'FAIL' : v);
  const line = `SPF ${r(checks.spf)} · DKIM ${r(checks.dkim)} · DMARC ${r(checks.dmarc)}`;
  return checks.by ? `${line} (by ${checks.by})` : line;
}

/**
 * Text from the message written so that Markdown reads it as text: no picture,
 * link or HTML syntax survives (a subject like "![](https://…)" stays words).
 */
export function escapeMarkdownText(text: string): string {
  return text.replace(/[\\`*_[\]<>]/g, (c) => `\\${c}`).replace(/^(\s*)([#>+-])/gm, '$1\\$2');
}

function cell(value: string): string {
  return value.replace(/\r\n|\r|\n/g, ' ').replace(/\|/g, '\\|');
}

function inlineCode(value: string): string {
  const runs = value.match(/`+/g) ?? [];
  const fence = '`'.repeat(Math.max(0, ...runs.map((r) => r.length)) + 1);
  const pad = value.startsWith('`') || value.endsWith('`') ? ' ' : '';
  return `${fence}${pad}${value}${pad}${fence}`;
}

/** A file name as the target of a Markdown link: angle brackets, with what would end them encoded. */
function linkTarget(name: string): string {
  return `<${name.replace(/[<>)]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)}>`;
}

export async function emailToMarkdown(message: EmailMessage, options: EmailNoteOptions): Promise<string> {
  const saved = new Map<EmailAttachment, string>();
  const save = async (a: EmailAttachment): Promise<string> => {
    let ref = saved.get(a);
    if (ref === undefined) {
      ref = await options.saveImage(a);
      saved.set(a, ref);
    }
    return ref;
  };

  let body: string;
  if (message.html !== null) {
    const DOMPurify = await loadPurifier();
    const root = DOMPurify.sanitize(bodyHtmlOf(message), {
      RETURN_DOM: true,
      FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'style', 'script'],
    }) as HTMLElement;
    const doc = root.ownerDocument;
    const byId = new Map<string, EmailAttachment>();
    for (const a of message.attachments) if (a.contentId) byId.set(a.contentId.toLowerCase(), a);
    for (const img of Array.from(root.querySelectorAll('img'))) {
      const src = (img.getAttribute('src') ?? '').trim();
      img.removeAttribute('srcset');
      if (/^cid:/i.test(src)) {
        const a = byId.get(src.slice(4).replace(/^<|>$/g, '').toLowerCase());
        if (a && a.size > 0) {
          img.setAttribute('src', await save(a));
          continue;
        }
      } else if (/^data:image\//i.test(src)) {
        continue;
      }
      const alt = (img.getAttribute('alt') ?? '').trim();
      img.replaceWith(doc.createTextNode(alt ? `(image: ${alt})` : ''));
    }
    for (const link of Array.from(root.querySelectorAll('a[href]'))) {
      const check = checkLink(link.getAttribute('href') ?? '', (link.textContent ?? '').trim());
      if (!check.openable) {
        link.replaceWith(doc.createTextNode(link.textContent ?? ''));
      } else if (check.mismatch) {
        link.after(doc.createTextNode(` (⚠ link goes to ${check.host})`));
      }
    }
    body = htmlToMarkdown(root.innerHTML).trim();
  } else {
    body = escapeMarkdownText((message.text ?? '').trim());
  }

  const rows: Array<[string, string]> = [
    ['From', message.from.map(addressText).join(', ')],
    ['To', message.to.map(addressText).join(', ')],
  ];
  if (message.cc.length) rows.push(['Cc', message.cc.map(addressText).join(', ')]);
  if (message.replyTo.length) rows.push(['Reply-To', message.replyTo.map(addressText).join(', ')]);
  rows.push(['Date', escapeMarkdownText(formatEmailDate(message.date, message.dateRaw))]);
  if (message.messageId) rows.push(['Message-ID', inlineCode(message.messageId)]);
  rows.push(['Sender checks', escapeMarkdownText(authLine(options.auth))]);
  rows[0]![1] = escapeMarkdownText(rows[0]![1]);
  rows[1]![1] = escapeMarkdownText(rows[1]![1]);
  for (const row of rows) if (row[0] === 'Cc' || row[0] === 'Reply-To') row[1] = escapeMarkdownText(row[1]);
  if ('link' in options.original) {
    const name = options.original.link;
    rows.push(['Original', `[${escapeMarkdownText(name)}](${linkTarget(name)})`]);
  } else {
    rows.push(['Original', inlineCode(options.original.path)]);
  }
  rows.push(['SHA-256', inlineCode(options.sha256)]);

  const subject = message.subject.trim().replace(/\r\n|\r|\n/g, ' ');
  const lines = [
    `# ${subject ? escapeMarkdownText(subject) : '(no subject)'}`,
    '',
    '| | |',
    '|---|---|',
    ...rows.map(([label, value]) => `| ${label} | ${cell(value)} |`),
    '',
    '---',
    '',
    body,
  ];

  const rest = message.attachments.filter((a) => !saved.has(a));
  if (rest.length > 0) {
    lines.push('', '## Attachments', '');
    for (const a of rest) {
      if (isViewablePicture(a) && a.size > 0) {
        const ref = await save(a);
        lines.push(`![${a.filename.replace(/[[\]]/g, '')}](${ref})`, '');
      }
    }
    for (const a of rest) {
      if (!(isViewablePicture(a) && a.size > 0)) {
        lines.push(`- ${escapeMarkdownText(a.filename)} (${formatSize(a.size)}, in the original email)`);
      }
    }
  }
  return `${lines.join('\n').replace(/\n{3,}/g, '\n\n').replace(/\n+$/, '')}\n`;
}
