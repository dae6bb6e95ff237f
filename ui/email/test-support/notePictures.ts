import MarkdownIt, { type Token } from 'markdown-it';

// A CommonMark reader of its own, so a note is judged the way another Markdown
// program would read it, not by the code that wrote it. Raw HTML is parsed and no
// link is refused or rewritten: every source a reader could load must show.
const reader = new MarkdownIt({ html: true });
reader.validateLink = () => true;
reader.normalizeLink = (url) => url;

const HTML_SRC = /\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;

function htmlSources(html: string): string[] {
  return [...html.matchAll(HTML_SRC)].map((m): string => m[1] ?? m[2] ?? m[3] ?? '');
}

function collect(tokens: Token[], out: string[]): void {
  for (const t of tokens) {
    if (t.type === 'image') out.push(String(t.attrGet('src') ?? ''));
    if (t.type === 'html_block' || t.type === 'html_inline') out.push(...htmlSources(t.content));
    if (t.children) collect(t.children, out);
  }
}

/** Every picture a Markdown reader would load from the note, in order. */
export function pictureSources(markdown: string): string[] {
  const out: string[] = [];
  collect(reader.parse(markdown, {}), out);
  return out;
}
