// The small texts of the e-mail view: sizes, initials, attachment kinds and badges.
import { isDangerous, type EmailAddress, type EmailAttachment } from './model';

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** Two letters for the sender's badge. */
export function initials(sender: EmailAddress | undefined): string {
  const source = (sender?.name || sender?.address || '?').replace(/[<>"]/g, '').trim();
  const parts = source.split(/[\s._@-]+/).filter(Boolean);
  const letters =
    parts.length >= 2 ? Array.from(parts[0]!)[0]! + Array.from(parts[1]!)[0]! : Array.from(source).slice(0, 2).join('');
  return letters.toUpperCase();
}

const KINDS: Array<[RegExp, string, string]> = [
  [/\.(xls|xlsx|xlsm|csv|ods)$/i, 'Spreadsheet', 'sheet'],
  [/\.pdf$/i, 'PDF', 'pdf'],
  [/\.(doc|docx|docm|odt|rtf)$/i, 'Document', 'doc'],
  [/\.(ppt|pptx|pptm|odp|key)$/i, 'Slides', 'slides'],
  [/\.(zip|rar|7z|gz|tgz|tar)$/i, 'Archive', 'archive'],
  [/\.(eml|msg)$/i, 'Email', 'mail'],
  [/\.(png|jpg|jpeg|gif|webp|bmp|heic|svg)$/i, 'Image', 'image'],
];

/** The kind named in an attachment's title and the class of its badge. */
export function attachmentKind(a: Pick<EmailAttachment, 'filename' | 'mimeType'>): { kind: string; badgeClass: string } {
  const found = KINDS.find(([re]) => re.test(a.filename));
  const sub = /\/([^/]+)$/.exec(a.mimeType)?.[1];
  const kind = found ? found[1] : sub ? sub.toUpperCase() : 'File';
  const badgeClass = isDangerous(a.filename) ? 'danger' : found ? found[2] : 'other';
  return { kind, badgeClass };
}

/** The badge text: the extension in capitals, or "FILE". */
export function badgeText(filename: string): string {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(filename);
  return m ? m[1]!.toUpperCase() : 'FILE';
}
