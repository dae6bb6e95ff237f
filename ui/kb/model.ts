// A Knowledge Base entry as the page holds it: the header record, ids, and the
// reader and writer of the front-matter header. Pure: no calls to the native side.
//
// The header is read by three kinds of reader (this module, the native listing and
// any YAML tool), so the writer only emits values that all of them read back as
// written: anything a YAML reader would take for something other than plain text is
// double-quoted, and tags, written into a flow list, lose the characters that could
// end the list or the line.

export const KB_SCHEMA = 2;

export interface KbEntryMeta {
  id: string;
  schema: number;
  title: string;
  tags: string[];
  type: string;
  created: string;
  updated: string;
  source: string;
  status: string;
  extra: string[];
}

export interface KbNote {
  meta: KbEntryMeta;
  body: string;
}

export interface KbEntryType {
  id: string;
  label: string;
}

export const kbEntryTypes: KbEntryType[] = [
  { id: 'personal', label: 'Personal' },
  { id: 'work', label: 'Work' },
  { id: 'work-share', label: 'Work (shared)' },
];

/** The types a capture link may set. */
export const kbCaptureTypes = ['case', 'snippet', 'reference', 'idea'];

export function kbTypeLabel(type: string): string {
  return kbEntryTypes.find((t) => t.id === type)?.label ?? type;
}

export const ULID_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// --- times and ids ---------------------------------------------------------------------

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** Local date and time with its offset from UTC, whole seconds: 2024-06-05T09:05:07+07:00. */
export function formatLocalTime(date: Date): string {
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  const abs = Math.abs(offset);
  return (
    `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}` +
    `T${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}` +
    `${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`
  );
}

export function ulidFromTime(ms: number, bytes: ArrayLike<number>): string {
  let t = Math.max(0, Math.floor(ms));
  let time = '';
  for (let i = 0; i < 10; i++) {
    time = ULID_ALPHABET[t % 32] + time;
    t = Math.floor(t / 32);
  }
  let random = '';
  let buffer = 0;
  let bits = 0;
  for (let i = 0; i < 10; i++) {
    buffer = (buffer << 8) | ((bytes[i] ?? 0) & 0xff);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      random += ULID_ALPHABET[(buffer >> bits) & 31];
    }
    buffer &= (1 << bits) - 1;
  }
  return time + random;
}

export function newUlid(date: Date = new Date()): string {
  const bytes = new Uint8Array(10);
  crypto.getRandomValues(bytes);
  return ulidFromTime(date.getTime(), bytes);
}

export function isUlid(text: string): boolean {
  return /^[0-9A-HJKMNP-TV-Z]{26}$/.test(text);
}

export function idFromFileName(path: string | null | undefined): string {
  if (!path) return '';
  const name = path.split(/[/\\]/).pop() ?? '';
  const stem = name.replace(/\.md$/i, '');
  return isUlid(stem) ? stem : '';
}

export function titleFallback(body: string): string {
  for (const line of body.split('\n')) {
    const text = line.replace(/^#+\s*/, '').trim();
    if (text) return text.length > 60 ? text.slice(0, 60).trim() : text;
  }
  return 'Untitled';
}

export interface NewEntryFields {
  id?: string;
  title?: string;
  tags?: string[];
  type?: string;
  source?: string;
  status?: string;
}

export function newEntryMeta(now: Date, fields: NewEntryFields = {}): KbEntryMeta {
  const time = formatLocalTime(now);
  return {
    id: fields.id ?? '',
    schema: fields.id ? 2 : 1,
    title: fields.title ?? '',
    tags: fields.tags ?? [],
    type: fields.type ?? 'personal',
    created: time,
    updated: time,
    source: fields.source ?? '',
    status: fields.status ?? 'inbox',
    extra: [],
  };
}

export function newEntryText(type = 'personal'): string {
  const now = new Date();
  return writeFrontMatter({ meta: newEntryMeta(now, { id: newUlid(now), type, status: 'inbox' }), body: '' });
}

// --- values ------------------------------------------------------------------------------

// Characters a YAML reader refuses or treats as line breaks; written as escapes.
const UNSAFE_CHARS = /[\u0000-\u001f\u007f-\u009f\u2028\u2029\ufeff\ufffe\uffff]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
const UNSAFE_CHARS_ALL = new RegExp(UNSAFE_CHARS.source, 'g');

// Plain texts a YAML reader takes for null, a truth value, a number or a date.
const YAML_NON_TEXT = [
  /^(~|null|Null|NULL)$/,
  /^(y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF)$/,
  /^[-+]?[0-9][0-9_]*$/,
  /^[-+]?0b[01_]+$/,
  /^[-+]?0o?[0-7_]+$/,
  /^[-+]?0x[0-9a-fA-F_]+$/,
  /^[-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+]?[0-9]+)?$/,
  /^[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+$/,
  /^[-+]?\.(inf|Inf|INF)$/,
  /^\.(nan|NaN|NAN)$/,
  /^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}/,
  /^(<<|=)$/,
];

// A plain value may not start with one of these.
const INDICATOR_FIRST = /^[-?:,[\]{}#&*!|>'"%@`]/;

/** Whether a value must be written double-quoted to read back as the same text. */
function needsQuotes(value: string): boolean {
  if (value === '' || value !== value.trim()) return true;
  if (/[:#"\\\n\r]/.test(value) || UNSAFE_CHARS.test(value)) return true;
  if (INDICATOR_FIRST.test(value)) return true;
  return YAML_NON_TEXT.some((re) => re.test(value));
}

/** A JSON string literal that also escapes what YAML and line-based readers would trip on. */
function quoted(value: string): string {
  return JSON.stringify(value).replace(
    UNSAFE_CHARS_ALL,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}

export function quoteFrontMatterValue(value: string): string {
  return needsQuotes(value) ? quoted(value) : value;
}

export function unquoteFrontMatterValue(text: string): string {
  const v = text.trim();
  if (!v.startsWith('"')) return v;
  try {
    const parsed: unknown = JSON.parse(v);
    if (typeof parsed === 'string') return parsed;
  } catch {
    // not a JSON string: fall back to stripping the quotes below
  }
  let out = v.slice(1);
  if (out.endsWith('"')) out = out.slice(0, -1);
  return out;
}

export function parseTags(text: string): string[] {
  let v = text.trim();
  if (v.startsWith('[')) v = v.slice(1);
  if (v.endsWith(']')) v = v.slice(0, -1);
  const out: string[] = [];
  for (const piece of v.split(',')) {
    let t = piece.trim();
    if (t.startsWith('"') || t.startsWith("'")) t = t.slice(1);
    if (t.endsWith('"') || t.endsWith("'")) t = t.slice(0, -1);
    if (t) out.push(t);
  }
  return out;
}

/**
 * A tag as it can be kept: no control characters, brackets, quotes or backslashes;
 * runs of commas and white space become one "-", hyphens at both ends go.
 */
export function cleanTag(text: string): string {
  return text
    .replace(UNSAFE_CHARS_ALL, ' ')
    .replace(/["'`\\[\]{}]/g, '')
    .trim()
    .replace(/[\s,]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

function writeTag(tag: string): string {
  return needsQuotes(tag) ? quoted(tag) : tag;
}

// --- reading and writing the header --------------------------------------------------

export function writeFrontMatter(note: KbNote): string {
  const m = note.meta;
  const lines = ['---'];
  if (m.id) {
    lines.push(`id: ${quoteFrontMatterValue(m.id)}`);
    lines.push(`schema: ${Math.max(Number.isFinite(m.schema) ? Math.floor(m.schema) : 0, KB_SCHEMA)}`);
  }
  lines.push(`title: ${quoteFrontMatterValue(m.title)}`);
  const tags = m.tags.map(cleanTag).filter((t) => t !== '');
  lines.push(`tags: [${tags.map(writeTag).join(', ')}]`);
  lines.push(`type: ${quoteFrontMatterValue(m.type)}`);
  lines.push(`created: ${quoteFrontMatterValue(m.created)}`);
  lines.push(`updated: ${quoteFrontMatterValue(m.updated)}`);
  if (m.source.trim()) lines.push(`source: ${quoteFrontMatterValue(m.source)}`);
  lines.push(`status: ${quoteFrontMatterValue(m.status)}`);
  // Kept lines came from a header, one line each; a line break in one must not
  // open a line of its own.
  for (const line of m.extra) lines.push(line.replace(/\r\n?|\n/g, ' '));
  lines.push('---', '');
  return lines.join('\n') + note.body.replace(/^\n+/, '');
}

const HEADER_OPEN = /^---[ \t]*\r?\n/;
const CLOSING_LINE = /^---[ \t]*\r?$/;

/**
 * The header block (its lines) and where the body starts, or null without a header.
 * Lines end only at LF (a CR before it belongs to the break), as every reader of
 * these files splits them.
 */
export function splitHeader(text: string): { block: string; bodyStart: number } | null {
  const open = HEADER_OPEN.exec(text);
  if (!open) return null;
  let at = open[0].length;
  while (at <= text.length) {
    const lf = text.indexOf('\n', at);
    const end = lf < 0 ? text.length : lf;
    const line = text.slice(at, end);
    // "---\r" at the very end has no line break after its CR: not a closing line.
    if (CLOSING_LINE.test(line) && (lf >= 0 || !line.endsWith('\r'))) {
      return { block: text.slice(open[0].length, at), bodyStart: lf < 0 ? text.length : lf + 1 };
    }
    if (lf < 0) return null;
    at = lf + 1;
  }
  return null;
}

export function parseKbEntry(text: string, defaultTitle: string, now: Date, path?: string | null): KbNote {
  const meta = newEntryMeta(now, { title: defaultTitle, status: 'curated' });
  const fileId = idFromFileName(path);
  if (fileId) {
    meta.id = fileId;
    meta.schema = 2;
  }
  const t = text.startsWith('\ufeff') ? text.slice(1) : text;
  const header = splitHeader(t);
  if (!header) return { meta, body: t };
  let continuation = false;
  const lines = header.block === '' ? [] : header.block.replace(/\r?\n$/, '').split(/\r?\n/);
  for (const line of lines) {
    if (/^\s/.test(line)) {
      if (continuation) meta.extra.push(line);
      continue;
    }
    const colon = line.indexOf(':');
    if (colon < 0) {
      if (line.trim()) meta.extra.push(line);
      continuation = true;
      continue;
    }
    continuation = false;
    const key = line.slice(0, colon).trim().toLowerCase();
    const raw = line.slice(colon + 1);
    switch (key) {
      case 'id': {
        const v = unquoteFrontMatterValue(raw);
        if (isUlid(v)) meta.id = v;
        break;
      }
      case 'schema': {
        const n = parseInt(unquoteFrontMatterValue(raw), 10);
        if (n > 0) meta.schema = n;
        break;
      }
      case 'title':
        meta.title = unquoteFrontMatterValue(raw) || defaultTitle;
        break;
      case 'tags':
        meta.tags = parseTags(raw);
        break;
      case 'type': {
        const v = unquoteFrontMatterValue(raw);
        if (v) meta.type = v;
        break;
      }
      case 'created':
      case 'updated': {
        const v = unquoteFrontMatterValue(raw);
        if (v) meta[key] = v;
        break;
      }
      case 'source':
        meta.source = unquoteFrontMatterValue(raw);
        break;
      case 'status': {
        const v = unquoteFrontMatterValue(raw).toLowerCase();
        if (v === 'inbox' || v === 'curated') meta.status = v;
        break;
      }
      default:
        meta.extra.push(line);
        continuation = true;
    }
  }
  if (meta.id && meta.schema < 2) meta.schema = 2;
  return { meta, body: t.slice(header.bodyStart) };
}
