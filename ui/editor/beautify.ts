// Beautify and Compact for JSON, JSON Lines and XML. Only white space between the
// tokens changes: numbers, key order and duplicate keys stay exactly as written, which
// a parse and a re-serialisation would not keep.
import { applyEdits, createScanner, format } from 'jsonc-parser';

// The scanner's end-of-input token (a const enum the package does not export as a value).
const EOF_TOKEN = 17;
import formatXml from 'xml-formatter';

export type BeautifyKind = 'json' | 'jsonl' | 'xml';

export const BEAUTIFY_LABELS: Record<BeautifyKind, string> = { json: 'JSON', jsonl: 'JSON Lines', xml: 'XML' };

const XML_EXTENSIONS = ['xml', 'svg', 'xsd', 'xsl', 'xslt', 'rss', 'atom', 'plist', 'xaml', 'csproj', 'wsdl'];

function extensionOf(path: string): string {
  const base = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = base.lastIndexOf('.');
  return dot <= 0 ? '' : base.slice(dot + 1).toLowerCase();
}

/** Which beautifier a file gets: by its chosen language when that names one, else by extension. */
export function beautifyKind(path: string | null | undefined, language: string | null | undefined): BeautifyKind | null {
  const ext = extensionOf(path ?? '');
  const lang = language ? language.toLowerCase() : '';
  if ((ext === 'jsonl' || ext === 'ndjson') && (!lang || lang === 'json' || lang === 'json5' || lang === 'plain text')) {
    return 'jsonl';
  }
  if (lang === 'json' || lang === 'json5') return 'json';
  if (lang === 'xml') return 'xml';
  if (ext === 'json' || ext === 'json5' || ext === 'jsonc') return 'json';
  if (XML_EXTENSIONS.includes(ext)) return 'xml';
  return null;
}

/** Fails with the parser's message when the text is no JSON value. */
function checkJson(text: string): void {
  JSON.parse(text);
}

/** The JSON text re-indented by two spaces; the tokens themselves untouched. */
function indentJson(text: string): string {
  const edits = format(text, undefined, { tabSize: 2, insertSpaces: true, eol: '\n', insertFinalNewline: false });
  return applyEdits(text, edits).trim();
}

/** The JSON text's tokens joined without white space. */
export function compactJson(text: string): string {
  const scanner = createScanner(text, true);
  let out = '';
  for (let kind = scanner.scan(); kind !== EOF_TOKEN; kind = scanner.scan()) {
    out += text.slice(scanner.getTokenOffset(), scanner.getTokenOffset() + scanner.getTokenLength());
  }
  return out;
}

/** The records of a JSON Lines text, each as its own source text. */
export function readJsonLines(text: string): string[] {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const records: string[] = [];
  let i = 0;
  while (i < lines.length) {
    if (/^\s*$/.test(lines[i])) {
      i++;
      continue;
    }
    const start = i;
    while (i < lines.length && !/^\s*$/.test(lines[i])) i++;
    const block = lines.slice(start, i);
    const whole = block.join('\n');
    try {
      checkJson(whole);
      records.push(whole);
      continue;
    } catch {
      /* one record a line */
    }
    block.forEach((line, k) => {
      try {
        checkJson(line);
      } catch (e) {
        throw new Error(`line ${start + k + 1}: ${e instanceof Error ? e.message : String(e)}`);
      }
      records.push(line);
    });
  }
  return records;
}

/** The text made readable; throws with the parser's message and changes nothing on bad input. */
export function beautify(text: string, kind: BeautifyKind): string {
  switch (kind) {
    case 'json':
      checkJson(text);
      return `${indentJson(text)}\n`;
    case 'jsonl':
      return `${readJsonLines(text)
        .map(indentJson)
        .join('\n\n')}\n`;
    case 'xml':
      return formatXml(text, { indentation: '  ', collapseContent: true, lineSeparator: '\n', strictMode: true });
  }
}

/** One record a line, as a JSON Lines file is kept. */
export function compactJsonLines(text: string): string {
  return `${readJsonLines(text)
    .map(compactJson)
    .join('\n')}\n`;
}
