// Large base64 attachments of an internet message are not decoded while the message
// is read: their text stays where it is in the file's bytes and is decoded when the
// attachment is saved or shown. The parser is handed a copy of the message in which
// each such body is a short marker; a marker that comes back as exactly one
// attachment's content tells which attachment the set-aside text belongs to.

import { joinBytes } from '../shell/textBytes';

/** Bodies smaller than this are decoded with the rest of the message. */
export const SET_ASIDE_MIN_BYTES = 64 * 1024;

/** At most this much header text is read back from a body to its part's start. */
const MAX_HEADER_BYTES = 16 * 1024;

const LF = 0x0a;
const CR = 0x0d;
const DASH = 0x2d;
const PAD = 0x3d;

// Base64 digits to their values; "=" is 64; everything else is skipped.
const SKIP = 255;
const DIGITS = (() => {
  const t = new Uint8Array(256).fill(SKIP);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < alphabet.length; i++) t[alphabet.charCodeAt(i)] = i;
  t[PAD] = 64;
  return t;
})();

/** A body kept as its text: `start` to `end` in the message's bytes. */
export interface SetAsideBody {
  start: number;
  end: number;
}

export interface SetAsideMessage {
  /** The message as the parser reads it, each set-aside body replaced by its marker. */
  reduced: Uint8Array;
  bodies: SetAsideBody[];
  /** The marker's decoded bytes, as text, to the body's index. */
  markers: Map<string, number>;
}

function endOfLine(bytes: Uint8Array, from: number): number {
  const at = bytes.indexOf(LF, from);
  return at < 0 ? bytes.length : at;
}

/** The line's end without its CR. */
function contentEnd(bytes: Uint8Array, start: number, lf: number): number {
  return lf > start && bytes[lf - 1] === CR ? lf - 1 : lf;
}

function isBase64Line(bytes: Uint8Array, start: number, end: number): boolean {
  if (end <= start) return false;
  for (let i = start; i < end; i++) if (DIGITS[bytes[i]!] === SKIP) return false;
  return true;
}

/** The header fields of the part whose blank line starts at `blank`, or null when it is not plainly a part's header. */
function headerBefore(bytes: Uint8Array, blank: number): Map<string, string> | null {
  const lines: string[] = [];
  let end = blank; // the start of the line after the one read next
  for (;;) {
    if (end === 0) break;
    if (blank - end > MAX_HEADER_BYTES) return null;
    const lf = end - 1; // the line break that ends the line before
    const start = lf === 0 ? 0 : bytes.lastIndexOf(LF, lf - 1) + 1;
    const stop = contentEnd(bytes, start, lf);
    if (stop === start) return null; // a blank line inside what should be one header
    if (bytes[start] === DASH && bytes[start + 1] === DASH) break; // the boundary before the part
    lines.unshift(new TextDecoder('latin1').decode(bytes.subarray(start, stop)));
    end = start;
  }
  if (lines.length === 0) return null;
  const fields = new Map<string, string>();
  let name = '';
  let value = '';
  const keep = () => {
    if (name && !fields.has(name)) fields.set(name, value.trim());
  };
  for (const line of lines) {
    if (/^[ \t]/.test(line)) {
      value += ` ${line.trim()}`;
      continue;
    }
    keep();
    const colon = line.indexOf(':');
    if (colon <= 0) return null;
    name = line.slice(0, colon).trim().toLowerCase();
    value = line.slice(colon + 1);
  }
  keep();
  return fields;
}

/** Whether a part with these header fields is an attachment in base64 rather than text. */
function isBase64Attachment(fields: Map<string, string>): boolean {
  const encoding = (fields.get('content-transfer-encoding') ?? '').replace(/\([^)]*\)/g, '').trim().toLowerCase();
  if (encoding !== 'base64') return false;
  const type = (fields.get('content-type') ?? '').split(';')[0]!.trim().toLowerCase();
  if (!/^[a-z0-9][a-z0-9!#$&^_.+-]*\/[a-z0-9][a-z0-9!#$&^_.+-]*$/.test(type)) return false;
  return !/^(text|message|multipart)\//.test(type);
}

/** Whether only blank lines lie between `from` and a boundary line or the end. */
function boundaryFollows(bytes: Uint8Array, from: number): boolean {
  let at = from;
  while (at < bytes.length) {
    const lf = endOfLine(bytes, at);
    const stop = contentEnd(bytes, at, lf);
    if (stop > at) return bytes[at] === DASH && bytes[at + 1] === DASH;
    at = lf + 1;
  }
  return true;
}

function randomTag(): string {
  const r = new Uint8Array(12);
  crypto.getRandomValues(r);
  return Array.from(r, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * The large base64 attachment bodies of a message and the copy the parser reads,
 * or null when there is nothing to set aside.
 */
export function setAsideLargeBodies(bytes: Uint8Array, minBytes = SET_ASIDE_MIN_BYTES): SetAsideMessage | null {
  const bodies: SetAsideBody[] = [];
  const consider = (blank: number, start: number, end: number) => {
    if (end - start < minBytes || !boundaryFollows(bytes, end)) return;
    const fields = headerBefore(bytes, blank);
    if (fields && isBase64Attachment(fields)) bodies.push({ start, end });
  };

  let blankAt = -1; // where the blank line just read starts, else -1
  let runStart = -1; // where the base64 lines being read start, else -1
  let runBlank = -1;
  for (let at = 0; at < bytes.length; ) {
    const lf = endOfLine(bytes, at);
    const stop = contentEnd(bytes, at, lf);
    const next = Math.min(lf + 1, bytes.length);
    if (runStart >= 0) {
      if (isBase64Line(bytes, at, stop)) {
        at = next;
        continue;
      }
      consider(runBlank, runStart, at);
      runStart = -1;
    }
    if (stop === at) {
      blankAt = at;
    } else {
      if (blankAt >= 0 && isBase64Line(bytes, at, stop)) {
        runStart = at;
        runBlank = blankAt;
      }
      blankAt = -1;
    }
    at = next;
  }
  if (runStart >= 0) consider(runBlank, runStart, bytes.length);
  if (bodies.length === 0) return null;

  const tag = randomTag();
  const markers = new Map<string, number>();
  const encoder = new TextEncoder();
  const pieces: Uint8Array[] = [];
  let from = 0;
  bodies.forEach((b, i) => {
    const marker = `penrik set aside ${tag} ${i}`;
    markers.set(marker, i);
    pieces.push(bytes.subarray(from, b.start), encoder.encode(`${btoa(marker)}\r\n`));
    from = b.end;
  });
  pieces.push(bytes.subarray(from));
  return { reduced: joinBytes(pieces), bodies, markers };
}

/** The body index a parsed attachment's content marks, if it is a marker. */
export function markedBody(content: Uint8Array, markers: Map<string, number>): number | null {
  if (content.byteLength > 80) return null;
  const index = markers.get(new TextDecoder('latin1').decode(content));
  return index ?? null;
}

/**
 * Decodes base64 text the way the message reader does: characters outside the
 * alphabet are skipped, each "=" ends a unit, and a unit's last lone digit is dropped.
 */
export function decodeBase64Body(text: Uint8Array): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(new ArrayBuffer(Math.ceil((text.length * 3) / 4)));
  let n = 0;
  let quad = 0;
  let have = 0;
  for (let i = 0; i < text.length; i++) {
    const v = DIGITS[text[i]!]!;
    if (v === SKIP) continue;
    if (v === 64) {
      if (have >= 2) out[n++] = (quad >> (have === 2 ? 4 : 10)) & 0xff;
      if (have === 3) out[n++] = (quad >> 2) & 0xff;
      quad = 0;
      have = 0;
      continue;
    }
    quad = (quad << 6) | v;
    if (++have === 4) {
      out[n++] = (quad >> 16) & 0xff;
      out[n++] = (quad >> 8) & 0xff;
      out[n++] = quad & 0xff;
      quad = 0;
      have = 0;
    }
  }
  if (have >= 2) out[n++] = (quad >> (have === 2 ? 4 : 10)) & 0xff;
  if (have === 3) out[n++] = (quad >> 2) & 0xff;
  return n === out.length ? out : out.slice(0, n);
}

/** The number of bytes `decodeBase64Body` gives for the text, without decoding it. */
export function decodedBase64Size(text: Uint8Array): number {
  let size = 0;
  let have = 0;
  for (let i = 0; i < text.length; i++) {
    const v = DIGITS[text[i]!]!;
    if (v === SKIP) continue;
    if (v === 64) {
      if (have >= 2) size += have - 1;
      have = 0;
    } else if (++have === 4) {
      size += 3;
      have = 0;
    }
  }
  if (have >= 2) size += have - 1;
  return size;
}
