// The one e-mail model both file kinds are read into, and the small rules about
// attachments and addresses that the reader, the view and the conversion share.
import { decodeBase64Body } from './setAside';

export interface EmailAddress {
  name: string;
  address: string;
}

export interface EmailAttachment {
  /** A safe file name. */
  filename: string;
  mimeType: string;
  size: number;
  /**
   * The bytes; empty when they could not be read, and while they are still `encoded`
   * (read them with `attachmentBytes`).
   */
  content: Uint8Array;
  /** A large attachment's base64 text in the message, decoded only when it is used. */
  encoded?: Uint8Array;
  /** Without angle brackets. */
  contentId: string | null;
  /** Shown inside the body rather than listed. */
  inline: boolean;
}

export interface EmailHeader {
  name: string;
  value: string;
}

export interface EmailMessage {
  format: 'eml' | 'msg';
  subject: string;
  from: EmailAddress[];
  to: EmailAddress[];
  cc: EmailAddress[];
  bcc: EmailAddress[];
  replyTo: EmailAddress[];
  /** ISO 8601 in UTC, or null when missing or unreadable. */
  date: string | null;
  dateRaw: string | null;
  messageId: string | null;
  headers: EmailHeader[];
  html: string | null;
  text: string | null;
  attachments: EmailAttachment[];
}

const decoded = new WeakMap<EmailAttachment, Uint8Array>();

/** An attachment's bytes, decoded from the message on first use when they were set aside. */
export function attachmentBytes(a: EmailAttachment): Uint8Array {
  if (!a.encoded || a.content.byteLength > 0) return a.content;
  let bytes = decoded.get(a);
  if (!bytes) {
    bytes = decodeBase64Body(a.encoded);
    decoded.set(a, bytes);
  }
  return bytes;
}

export type CheckResult = 'pass' | 'fail' | 'none';

export interface SenderChecks {
  spf: CheckResult;
  dkim: CheckResult;
  dmarc: CheckResult;
  by: string | null;
}

export const MAX_EMAIL_BYTES = 104_857_600;

export function tooLargeMessage(size: number): string {
  return `This file is ${Math.round(size / 1_048_576)} MB, larger than the 100 MB Penrik opens.`;
}

const DANGEROUS = new Set(
  (
    'exe com scr bat cmd ps1 psm1 vbs vbe js jse wsf wsh hta msi msp lnk reg cpl jar iso img vhd vhdx ' +
    'docm xlsm pptm dotm xltm xlam ppam'
  ).split(' '),
);

/** Whether the last extension names a type that can run programs. */
export function isDangerous(filename: string): boolean {
  const m = /\.([A-Za-z0-9]+)$/.exec(filename);
  return m !== null && DANGEROUS.has(m[1]!.toLowerCase());
}

const PICTURE_TYPES = new Set(['image/png', 'image/jpeg', 'image/jpg', 'image/gif', 'image/webp', 'image/bmp']);

export function isViewablePicture(a: Pick<EmailAttachment, 'mimeType' | 'filename'>): boolean {
  return PICTURE_TYPES.has(a.mimeType.toLowerCase()) || /\.(png|jpe?g|gif|webp|bmp)$/i.test(a.filename);
}

// Names Windows keeps for devices, whatever extension follows; saved files travel.
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const MAX_NAME_CHARS = 200;
const MAX_NAME_BYTES = 255;

/**
 * A name an attachment can be saved under: no folders, no characters file systems
 * refuse, no trailing dots or spaces, at most 200 characters and 255 UTF-8 bytes.
 */
export function safeFileName(name: string): string {
  const last = name.split(/[/\\]/).pop() ?? '';
  // eslint-disable-next-line no-control-regex
  let s = last.replace(/[\u0000-\u001f<>:|?*"]/g, '_');
  s = s.replace(/[. ]+$/, '').trim();
  if (s === '' || /^\.+$/.test(s)) return 'attachment';
  const chars = Array.from(s).slice(0, MAX_NAME_CHARS);
  const encoder = new TextEncoder();
  let bytes = encoder.encode(chars.join('')).length;
  while (bytes > MAX_NAME_BYTES) bytes -= encoder.encode(chars.pop()!).length;
  s = chars.join('');
  if (RESERVED.test(s.split('.')[0]!.trim())) s = `_${s}`;
  return s;
}

/** A name for an attachment that came without one. */
export function fallbackAttachmentName(mimeType: string, index: number): string {
  const m = /\/([A-Za-z0-9.+-]+)$/.exec(mimeType.trim());
  let ext = m ? m[1]!.toLowerCase() : '';
  if (ext === 'jpeg') ext = 'jpg';
  if (ext === '' || ext.length > 5) ext = 'bin';
  return `attachment-${index + 1}.${ext}`;
}

/** "Name <address>" when both are known and differ; otherwise whichever there is. */
export function addressText(a: EmailAddress): string {
  if (a.name && a.address && a.name !== a.address) return `${a.name} <${a.address}>`;
  return a.address || a.name;
}

/** Lower-case hexadecimal SHA-256 of the whole file. */
export async function fileFingerprint(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The decoder label for an Outlook message's internet code page. */
export function codePageLabel(codePage: number | null | undefined): string {
  if (codePage == null || codePage === 0 || codePage === 65001) return 'utf-8';
  const fixed: Record<number, string> = {
    20127: 'us-ascii',
    28591: 'iso-8859-1',
    874: 'windows-874',
    932: 'shift_jis',
    936: 'gbk',
    949: 'euc-kr',
    950: 'big5',
  };
  if (fixed[codePage]) return fixed[codePage];
  if (codePage >= 1250 && codePage <= 1258) return `windows-${codePage}`;
  return 'utf-8';
}

/** Bytes as text in the given encoding, UTF-8 when the platform does not know it. */
export function decodeText(bytes: Uint8Array, label: string): string {
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(label);
  } catch {
    decoder = new TextDecoder('utf-8');
  }
  return decoder.decode(bytes);
}

/** Every content id the body refers to as "cid:", lower-cased. */
export function referencedContentIds(html: string | null): Set<string> {
  const ids = new Set<string>();
  if (!html) return ids;
  for (const m of html.toLowerCase().matchAll(/cid:([^"'\s<>)]+)/g)) {
    let id = m[1]!;
    try {
      id = decodeURIComponent(id);
    } catch {
      /* kept as written */
    }
    ids.add(id.replace(/^<|>$/g, ''));
  }
  return ids;
}

/** A content id without its angle brackets. */
export function bareContentId(id: string | null | undefined): string | null {
  if (!id) return null;
  const bare = id.trim().replace(/^<+|>+$/g, '');
  return bare === '' ? null : bare;
}
