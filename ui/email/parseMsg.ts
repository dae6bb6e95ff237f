// Outlook messages (.msg, an OLE compound file) into the e-mail model.
import type { FieldsData } from '@kenjiuno/msgreader';
import { compoundFileFault } from './compoundCheck';
import {
  bareContentId,
  codePageLabel,
  decodeText,
  fallbackAttachmentName,
  safeFileName,
  type EmailAddress,
  type EmailAttachment,
  type EmailHeader,
  type EmailMessage,
} from './model';

/** The transport-headers text as a list, continuation lines joined to their header. */
export function parseTransportHeaders(text: string | null | undefined): EmailHeader[] {
  const out: EmailHeader[] = [];
  if (!text) return out;
  for (const line of text.replace(/\r\n/g, '\n').split('\n')) {
    if (/^[ \t]/.test(line)) {
      const last = out[out.length - 1];
      if (last) last.value += ` ${line.trim()}`;
      continue;
    }
    const m = /^([\x21-\x39\x3b-\x7e]+):[ \t]*(.*)$/.exec(line);
    if (m) out.push({ name: m[1]!, value: m[2]! });
  }
  return out;
}

function header(headers: EmailHeader[], name: string): string | null {
  const h = headers.find((x) => x.name.toLowerCase() === name);
  return h ? h.value : null;
}

function isoDate(value: string | null | undefined): string | null {
  if (!value) return null;
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : new Date(t).toISOString();
}

type Reader = { getFileData(): FieldsData; getAttachment(a: FieldsData): { fileName: string; content: Uint8Array } };

function textOr(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export async function parseMsg(bytes: Uint8Array): Promise<EmailMessage> {
  const mod = (await import('@kenjiuno/msgreader')) as unknown as {
    default: (new (b: ArrayBuffer) => Reader) | { default: new (b: ArrayBuffer) => Reader };
  };
  const MsgReader = 'default' in mod.default ? mod.default.default : mod.default;
  // The reader keeps views into the buffer it gets: hand it a copy of just these bytes.
  const copy = bytes.slice().buffer as ArrayBuffer;
  const fault = compoundFileFault(bytes);
  if (fault) throw new Error(`Could not read this Outlook message: ${fault}`);
  const { reader, data } = (() => {
    try {
      const r = new MsgReader(copy);
      return { reader: r, data: r.getFileData() };
    } catch (e) {
      throw new Error(`Could not read this Outlook message: ${e instanceof Error ? e.message : String(e)}`);
    }
  })();
  if (data.error) throw new Error(`Could not read this Outlook message: ${data.error}`);
  try {
    return toMessage(reader, data);
  } catch (e) {
    // A damaged file can give fields of the wrong kind where text or lists belong.
    throw new Error(`Could not read this Outlook message: ${e instanceof Error ? e.message : String(e)}`);
  }
}

function toMessage(reader: Reader, data: ReturnType<Reader['getFileData']>): EmailMessage {
  const headers = parseTransportHeaders(data.headers);
  const to: EmailAddress[] = [];
  const cc: EmailAddress[] = [];
  const bcc: EmailAddress[] = [];
  for (const r of data.recipients ?? []) {
    const a = { name: r.name ?? '', address: r.smtpAddress || r.email || '' };
    (r.recipType === 'cc' ? cc : r.recipType === 'bcc' ? bcc : to).push(a);
  }

  let html: string | null = null;
  if (data.html && data.html.byteLength > 0) html = decodeText(data.html, codePageLabel(data.internetCodepage));
  else if (data.bodyHtml != null) html = data.bodyHtml;

  const attachments: EmailAttachment[] = (data.attachments ?? []).map((a, i) => {
    let content: Uint8Array = new Uint8Array(0);
    let readName = '';
    try {
      const got = reader.getAttachment(a);
      content = got.content ?? new Uint8Array(0);
      // An embedded message is named by the reader from its display name, which may be missing.
      readName = a.innerMsgContent && !a.name ? '' : textOr(got.fileName);
    } catch {
      content = new Uint8Array(0);
    }
    const embedded = Boolean(a.innerMsgContent);
    // A damaged file can give names that are no text at all.
    let name = readName || textOr(a.fileName) || textOr(a.name);
    if (!name) name = embedded ? `message-${i + 1}.msg` : fallbackAttachmentName(a.attachMimeTag ?? '', i);
    const contentId = bareContentId(a.pidContentId);
    return {
      filename: safeFileName(name),
      mimeType: a.attachMimeTag || (embedded ? 'application/vnd.ms-outlook' : 'application/octet-stream'),
      size: content.byteLength,
      content,
      contentId,
      inline: contentId !== null && Boolean(a.attachmentHidden),
    };
  });

  const dateHeader = header(headers, 'date');
  const when = data.messageDeliveryTime || data.clientSubmitTime || dateHeader;
  const senderAddress = data.senderSmtpAddress || data.senderEmail || '';
  const senderName = data.senderName ?? '';
  return {
    format: 'msg',
    subject: data.subject ?? '',
    from: senderName || senderAddress ? [{ name: senderName, address: senderAddress }] : [],
    to,
    cc,
    bcc,
    replyTo: [],
    date: isoDate(when),
    dateRaw: dateHeader ?? when ?? null,
    messageId: data.messageId || header(headers, 'message-id'),
    headers,
    html,
    text: data.body ?? null,
    attachments,
  };
}
