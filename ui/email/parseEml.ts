// Internet messages (.eml, MIME) into the e-mail model.
import type { Address, Attachment } from 'postal-mime';
import {
  bareContentId,
  fallbackAttachmentName,
  safeFileName,
  type EmailAddress,
  type EmailAttachment,
  type EmailMessage,
} from './model';

function addresses(value: Address | Address[] | undefined): EmailAddress[] {
  if (!value) return [];
  const list = Array.isArray(value) ? value : [value];
  const out: EmailAddress[] = [];
  for (const a of list) {
    if (a.group) for (const m of a.group) out.push({ name: m.name ?? '', address: m.address ?? '' });
    else out.push({ name: a.name ?? '', address: a.address ?? '' });
  }
  return out;
}

function attachment(a: Attachment, i: number): EmailAttachment {
  const content =
    typeof a.content === 'string'
      ? new TextEncoder().encode(a.content)
      : a.content instanceof Uint8Array
        ? a.content
        : new Uint8Array(a.content);
  const mimeType = a.mimeType || 'application/octet-stream';
  const contentId = bareContentId(a.contentId);
  return {
    filename: safeFileName(a.filename || fallbackAttachmentName(mimeType, i)),
    mimeType,
    size: content.byteLength,
    content,
    contentId,
    inline: Boolean(a.related) && contentId !== null,
  };
}

function isoDate(value: string | undefined): string | null {
  if (!value) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : new Date(t).toISOString();
}

export async function parseEml(bytes: Uint8Array): Promise<EmailMessage> {
  const { default: PostalMime } = await import('postal-mime');
  const email = await PostalMime.parse(bytes, { forceRfc822Attachments: true, attachmentEncoding: 'arraybuffer' });
  const dateHeader = email.headers.find((h) => h.key === 'date');
  return {
    format: 'eml',
    subject: email.subject ?? '',
    from: addresses(email.from),
    to: addresses(email.to),
    cc: addresses(email.cc),
    bcc: addresses(email.bcc),
    replyTo: addresses(email.replyTo),
    date: isoDate(email.date),
    dateRaw: dateHeader ? dateHeader.value : null,
    messageId: email.messageId ?? null,
    headers: email.headers.map((h) => ({ name: h.originalKey || h.key, value: h.value })),
    html: email.html ?? null,
    text: email.text ?? null,
    attachments: email.attachments.map(attachment),
  };
}
