// Internet messages (.eml, MIME) into the e-mail model.
import type { Address, Attachment, Email } from 'postal-mime';
import {
  bareContentId,
  fallbackAttachmentName,
  safeFileName,
  type EmailAddress,
  type EmailAttachment,
  type EmailMessage,
} from './model';
import { decodedBase64Size, markedBody, setAsideLargeBodies, type SetAsideMessage } from './setAside';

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

function contentOf(a: Attachment): Uint8Array {
  return typeof a.content === 'string'
    ? new TextEncoder().encode(a.content)
    : a.content instanceof Uint8Array
      ? a.content
      : new Uint8Array(a.content);
}

/** The attachment; `encoded` is its base64 text when it was set aside, decoded later. */
function attachment(a: Attachment, i: number, content: Uint8Array, encoded?: Uint8Array): EmailAttachment {
  const mimeType = a.mimeType || 'application/octet-stream';
  const contentId = bareContentId(a.contentId);
  return {
    filename: safeFileName(a.filename || fallbackAttachmentName(mimeType, i)),
    mimeType,
    size: encoded ? decodedBase64Size(encoded) : content.byteLength,
    content,
    ...(encoded ? { encoded } : {}),
    contentId,
    inline: Boolean(a.related) && contentId !== null,
  };
}

/**
 * The attachments of the parse of a reduced message, the set-aside ones pointing at
 * their text in `bytes`; null unless every set-aside body came back as exactly one
 * attachment (then the message is read again whole).
 */
function withSetAside(email: Email, bytes: Uint8Array, aside: SetAsideMessage): EmailAttachment[] | null {
  const found = new Set<number>();
  const out = email.attachments.map((a, i) => {
    const content = contentOf(a);
    const body = markedBody(content, aside.markers);
    if (body === null) return attachment(a, i, content);
    if (found.has(body)) return null;
    found.add(body);
    const { start, end } = aside.bodies[body]!;
    return attachment(a, i, new Uint8Array(0), bytes.subarray(start, end));
  });
  if (found.size !== aside.bodies.length || out.includes(null)) return null;
  return out as EmailAttachment[];
}

function isoDate(value: string | undefined): string | null {
  if (!value) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : new Date(t).toISOString();
}

export async function parseEml(bytes: Uint8Array): Promise<EmailMessage> {
  const { default: PostalMime } = await import('postal-mime');
  const options = { forceRfc822Attachments: true, attachmentEncoding: 'arraybuffer' } as const;
  const aside = setAsideLargeBodies(bytes);
  let email: Email | null = null;
  let attachments: EmailAttachment[] | null = null;
  if (aside) {
    email = await PostalMime.parse(aside.reduced, options);
    attachments = withSetAside(email, bytes, aside);
  }
  if (!email || !attachments) {
    email = await PostalMime.parse(bytes, options);
    attachments = email.attachments.map((a, i) => attachment(a, i, contentOf(a)));
  }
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
    attachments,
  };
}
