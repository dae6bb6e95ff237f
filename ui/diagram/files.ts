// Diagram files: their text, their stat, watching the disk, and what they hold.
import { useEffect, useRef } from 'react';
import { checkFile, readFileTextNormalized, toLf, type DiskStat } from '../documents/documents';
import { isExtPath } from '../documents/external';
import { inShell, invoke } from '../shell/invoke';
import { errorText } from '../shell/errorText';

export type DiagramStat = DiskStat | 'missing' | 'unknown';

export interface ParsedDiagram {
  xml: string;
  pages: string[];
}

export class DiagramFileError extends Error {}

/** CR LF and a lone CR become LF. */
export function normalizeLineEnds(text: string): string {
  return toLf(text);
}

/** The file's text with LF line ends; rejects with the reader's message. */
export async function readDiagramText(path: string): Promise<string> {
  if (isExtPath(path)) {
    const text = await readFileTextNormalized(path);
    if (text === null) throw new Error('The file could not be read.');
    return text;
  }
  try {
    return normalizeLineEnds(await invoke<string>('read_text_file', { path }));
  } catch (e) {
    throw new Error(errorText(e));
  }
}

/** The file's stat, 'missing' when it does not exist, 'unknown' when that cannot be told. */
export async function statDiagram(path: string): Promise<DiagramStat> {
  if (isExtPath(path) || !inShell()) return 'unknown';
  const r = await checkFile(path);
  if (r.state === 'ok') return r.stat;
  return r.state === 'missing' ? 'missing' : 'unknown';
}

export function sameStat(a: DiagramStat, b: DiagramStat): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object') return false;
  return a.mtime === b.mtime && a.size === b.size;
}

/** Runs `check` every 3 s and on window focus while enabled, never two at once, never while hidden. */
export function useDiskPoll(enabled: boolean, check: () => Promise<void> | void): void {
  const latest = useRef(check);
  latest.current = check;
  useEffect(() => {
    if (!enabled) return;
    let running = false;
    const run = () => {
      if (running || document.visibilityState === 'hidden') return;
      running = true;
      Promise.resolve()
        .then(() => latest.current())
        .catch(() => {})
        .finally(() => {
          running = false;
        });
    };
    const timer = setInterval(run, 3000);
    window.addEventListener('focus', run);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', run);
    };
  }, [enabled]);
}

const SVG_START = /^(<\?xml[^>]*\?>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE[^>]*>\s*)?<svg[\s>]/i;

function parseXml(text: string, type: DOMParserSupportedType): Document {
  const doc = new DOMParser().parseFromString(text, type);
  if (doc.getElementsByTagName('parsererror').length > 0) {
    throw new DiagramFileError('The file is damaged: its XML could not be read.');
  }
  return doc;
}

/** The diagram XML of a diagram file's text, with its page names. */
export function parseDiagram(text: string): ParsedDiagram {
  const trimmed = text.replace(/^\uFEFF/, '').trim();
  if (!trimmed) throw new DiagramFileError('The file is empty.');
  let xml = trimmed;
  if (SVG_START.test(trimmed)) {
    const svg = parseXml(trimmed, 'image/svg+xml');
    xml = (svg.documentElement.getAttribute('content') ?? '').trim();
    if (!xml) {
      throw new DiagramFileError(
        'This SVG picture has no draw.io diagram inside it, so it can only be shown as a picture.',
      );
    }
  }
  const root = parseXml(xml, 'application/xml').documentElement;
  if (root.nodeName === 'mxGraphModel') return { xml, pages: ['Page-1'] };
  if (root.nodeName !== 'mxfile') throw new DiagramFileError('This is not a draw.io diagram.');
  const pages = Array.from(root.getElementsByTagName('diagram')).map(
    (d, i) => (d.getAttribute('name') ?? '').trim() || `Page-${i + 1}`,
  );
  if (pages.length === 0) throw new DiagramFileError('The file has no diagram pages.');
  return { xml, pages };
}
