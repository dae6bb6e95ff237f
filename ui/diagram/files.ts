// Diagram files on the page: reading a diagram's text, its stat on disk, polling the
// disk, parsing the text into the diagram XML and its page names, and the names and
// contents of new diagrams.
import { useEffect, useRef } from 'react';
import { checkFile, type DiskStat } from '../documents/documents';
import { extRead, isExtPath, parseExtPath } from '../mobile/external';
import { assetUrl } from '../shell/asset';
import { inShell, invoke } from '../shell/invoke';

/** A diagram file's stat: its mtime and size, or missing, or unknown (it cannot be told). */
export type DiagramStat = DiskStat | 'missing' | 'unknown';

/** A diagram's XML and its page names, in order. */
export interface ParsedDiagram {
  xml: string;
  pages: string[];
}

/** The parser's own errors; their messages are shown as they stand. */
export class DiagramFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'DiagramFileError';
  }
}

/** CR LF and every lone CR become LF. */
export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/** The most text read whole, as the program's text reader allows. */
const MAX_TEXT_BYTES = 128 * 1024 * 1024;
/** How far the text reader looks for a NUL byte before calling a file binary. */
const BINARY_PROBE = 8192;

/**
 * The file's text read by its asset address, which carries megabytes without a copy
 * through the command bridge; null where the text reader must answer instead (no
 * address, an error, too large, binary or not UTF-8), so its message is the one shown.
 */
async function readByAddress(path: string): Promise<string | null> {
  if (typeof window === 'undefined' || !window.penrik?.assetKey) return null;
  try {
    const r = await fetch(assetUrl(path));
    if (!r.ok) return null;
    if (Number(r.headers.get('Content-Length') ?? 0) > MAX_TEXT_BYTES) {
      void r.body?.cancel().catch(() => {});
      return null;
    }
    const bytes = new Uint8Array(await r.arrayBuffer());
    if (bytes.byteLength > MAX_TEXT_BYTES || bytes.subarray(0, BINARY_PROBE).includes(0)) return null;
    // The mark at the start stays, as the text reader keeps it.
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** The diagram file's text with LF line ends; rejects with the reader's message. */
export async function readDiagramText(path: string): Promise<string> {
  if (isExtPath(path)) {
    const { bookmarkId, relPath } = parseExtPath(path);
    return normalizeLineEnds(await extRead(bookmarkId, relPath));
  }
  const text = (await readByAddress(path)) ?? (await invoke<string>('read_text_file', { path }));
  return normalizeLineEnds(text);
}

/** The file's stat within the check's time limit; never fails. */
export async function statDiagram(path: string): Promise<DiagramStat> {
  if (isExtPath(path) || !inShell()) return 'unknown';
  const r = await checkFile(path);
  if (r.state === 'ok') return r.stat;
  return r.state === 'missing' ? 'missing' : 'unknown';
}

/** Whether two stats tell the same file version. */
export function sameStat(a: DiagramStat, b: DiagramStat): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object') return false;
  return a.mtime === b.mtime && a.size === b.size;
}

export const DISK_POLL_MS = 3000;

/**
 * Runs `check` every 3 s and when the window gains focus while `enabled`, never while
 * the page is hidden nor while the previous run has not finished; always the latest
 * `check` given.
 */
export function useDiskPoll(enabled: boolean, check: () => Promise<void> | void): void {
  const latest = useRef(check);
  latest.current = check;
  useEffect(() => {
    if (!enabled) return;
    let running = false;
    let stopped = false;
    const run = () => {
      if (stopped || running || document.hidden) return;
      running = true;
      let outcome: Promise<void> | void;
      try {
        outcome = latest.current();
      } catch {
        outcome = undefined;
      }
      void Promise.resolve(outcome)
        .catch(() => {})
        .finally(() => {
          running = false;
        });
    };
    const timer = setInterval(run, DISK_POLL_MS);
    window.addEventListener('focus', run);
    return () => {
      stopped = true;
      clearInterval(timer);
      window.removeEventListener('focus', run);
    };
  }, [enabled]);
}

// An optional XML declaration, comments and a document type, then an svg start tag.
const SVG_START =
  /^(?:<\?xml[\s\S]*?\?>\s*)?(?:<!--[\s\S]*?-->\s*)*(?:<!DOCTYPE(?:[^>[]|\[[\s\S]*?\])*>\s*)?<svg[\s>]/i;

const MSG_EMPTY = 'The file is empty.';
const MSG_DAMAGED = 'The file is damaged: its XML could not be read.';
const MSG_PICTURE_ONLY =
  'This SVG picture has no draw.io diagram inside it, so it can only be shown as a picture.';
const MSG_NOT_DIAGRAM = 'This is not a draw.io diagram.';
const MSG_NO_PAGES = 'The file has no diagram pages.';

function parseXml(text: string, type: DOMParserSupportedType): Document {
  const doc = new DOMParser().parseFromString(text, type);
  if (doc.getElementsByTagName('parsererror').length > 0) throw new DiagramFileError(MSG_DAMAGED);
  return doc;
}

/** The diagram XML and page names of a .drawio or .drawio.svg text; throws `DiagramFileError`. */
export function parseDiagram(text: string): ParsedDiagram {
  const trimmed = text.replace(/^\uFEFF/, '').trim();
  if (trimmed === '') throw new DiagramFileError(MSG_EMPTY);
  let xml = trimmed;
  if (SVG_START.test(trimmed)) {
    const svg = parseXml(trimmed, 'image/svg+xml').documentElement;
    xml = (svg.getAttribute('content') ?? '').trim();
    if (xml === '') throw new DiagramFileError(MSG_PICTURE_ONLY);
  }
  const root = parseXml(xml, 'application/xml').documentElement;
  if (root.localName === 'mxGraphModel') return { xml, pages: ['Page-1'] };
  if (root.localName !== 'mxfile') throw new DiagramFileError(MSG_NOT_DIAGRAM);
  const pages = Array.from(root.getElementsByTagName('diagram')).map(
    (d, i) => (d.getAttribute('name') ?? '').trim() || `Page-${i + 1}`,
  );
  if (pages.length === 0) throw new DiagramFileError(MSG_NO_PAGES);
  return { xml, pages };
}

// --- new diagrams -------------------------------------------------------------------------

/** A diagram XML as the value of an attribute; tabs and CRs too, so they survive re-reading. */
export function escapeAttribute(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/"/g, '&quot;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/\n/g, '&#10;')
    .replace(/\t/g, '&#9;')
    .replace(/\r/g, '&#13;');
}

/** A new blank diagram: one empty page. */
export function blankMxfile(): string {
  const id = Math.random().toString(36).slice(2, 10);
  return (
    `<mxfile><diagram id="${id}" name="Page-1"><mxGraphModel><root>` +
    '<mxCell id="0"/><mxCell id="1" parent="0"/></root></mxGraphModel></diagram></mxfile>'
  );
}

export const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
export const EDITOR_COMMENT = '<!-- Do not edit this file with editors other than draw.io -->';

/** A new blank .drawio.svg file: a dashed box reading "Empty diagram" with the blank diagram inside. */
export function blankDrawioSvg(): string {
  return (
    `${XML_DECLARATION}\n${EDITOR_COMMENT}\n` +
    '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="240px" height="80px" viewBox="0 0 240 80" ' +
    `content="${escapeAttribute(blankMxfile())}">` +
    '<rect x="1" y="1" width="238" height="78" rx="6" fill="none" stroke="#9aa3ad" stroke-width="1.5" stroke-dasharray="6 4"/>' +
    '<text x="120" y="45" text-anchor="middle" font-family="-apple-system, Segoe UI, sans-serif" font-size="14" fill="#7a838c">' +
    'Empty diagram</text></svg>\n'
  );
}

/** The content of a new blank file at `path`: XML for .drawio, else the blank SVG. */
export function blankDiagramContent(path: string): string {
  return /\.drawio$/i.test(path) ? `${blankMxfile()}\n` : blankDrawioSvg();
}

/** A diagram file name from what the user typed. */
export function diagramFileName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = name.trim().replace(/[\\/:*?"<>|\u0000-\u001f]/g, '').replace(/[.\s]+$/, '');
  if (/\.drawio(\.svg)?$/i.test(cleaned)) return cleaned;
  const stem = cleaned.replace(/\.svg$/i, '');
  return stem === '' ? 'Diagram.drawio.svg' : `${stem}.drawio.svg`;
}
