// Web content as Markdown: turndown with the GFM plugin and the program's four rules,
// over clipboard HTML that was parsed inert and cleaned first (cleanHtmlBody).
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';
import { cleanHtmlBody } from './pictureData';

let service: TurndownService | null = null;

const LANGUAGE = /(?:language|lang|highlight-source)-([A-Za-z0-9_-]+)/;

function codeLanguage(pre: HTMLElement): string {
  const own = LANGUAGE.exec(pre.getAttribute('class') ?? '');
  if (own) return own[1];
  const code = pre.querySelector('code');
  const inner = LANGUAGE.exec(code?.getAttribute('class') ?? '');
  return inner ? inner[1] : '';
}

/** Backquotes for a fence: one more than the longest run inside, at least three. */
export function fenceFor(code: string): string {
  let longest = 0;
  for (const m of code.matchAll(/`+/g)) longest = Math.max(longest, m[0].length);
  return '`'.repeat(Math.max(3, longest + 1));
}

const unescapeNumberDot = (s: string) => s.replace(/^(\d+)\\\./, '$1.');

function build(): TurndownService {
  const td = new TurndownService({
    headingStyle: 'atx',
    codeBlockStyle: 'fenced',
    bulletListMarker: '-',
    emDelimiter: '_',
    hr: '---',
  });
  td.use(gfm);
  const baseEscape = td.escape.bind(td);
  td.escape = (text: string) => baseEscape(text).replace(/(?<=[\p{L}\p{N}])\\_(?=[\p{L}\p{N}])/gu, '_');
  // Rules added later win over earlier ones and over the plugin's.
  td.addRule('preCodeBlock', {
    filter: 'pre',
    replacement: (_content, node) => {
      const pre = node as HTMLElement;
      const code = (pre.textContent ?? '').replace(/[\r\n]+$/, '');
      const fence = fenceFor(code);
      return `\n\n${fence}${codeLanguage(pre)}\n${code}\n${fence}\n\n`;
    },
  });
  td.addRule('headingWithoutListEscape', {
    filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
    replacement: (content, node) => {
      const text = unescapeNumberDot(content.trim());
      if (text === '') return '';
      const level = Number((node as HTMLElement).nodeName.charAt(1));
      return `\n\n${'#'.repeat(level)} ${text}\n\n`;
    },
  });
  td.addRule('tableCellOneLine', {
    filter: ['th', 'td'],
    replacement: (content, node) => {
      let text = content
        .replace(/\|/g, '\\|')
        .trim()
        .replace(/[ \t]*\n[ \t]*/g, '<br>');
      text = unescapeNumberDot(text).replace(/^\\([-+#>])/, '$1');
      const cell = node as HTMLElement;
      const first = cell.parentElement?.firstElementChild === cell;
      return first ? `| ${text} |` : ` ${text} |`;
    },
  });
  return td;
}

/** Converts HTML to Markdown text, trimmed. */
export function htmlToMarkdown(html: string): string {
  service ??= build();
  return service.turndown(cleanHtmlBody(html)).trim();
}
