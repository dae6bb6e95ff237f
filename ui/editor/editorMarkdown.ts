// The Markdown dialect of the editor: CommonMark with tables, task lists,
// strikethrough, autolinks and ==highlight==, without underlined (setext) headings.
//
// Built here from the library's parts rather than by its ready-made Markdown support,
// which brings the HTML, CSS and JavaScript parsers with it: those load when a note
// first shows HTML (embeddedHtml.ts) and a code block's language when it is named.
import { commonmarkLanguage, markdownKeymap, pasteURLAsLink } from '@codemirror/lang-markdown';
import {
  foldService,
  Language,
  LanguageDescription,
  LanguageSupport,
  ParseContext,
  syntaxTree,
} from '@codemirror/language';
import { Prec } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import type { NodeType, Parser, SyntaxNode } from '@lezer/common';
import { tags } from '@lezer/highlight';
import { Autolink, MarkdownParser, parseCode, Strikethrough, Table, TaskList, type MarkdownConfig } from '@lezer/markdown';
import { embeddedHtmlAutoClose, embeddedHtmlParser } from './embeddedHtml';
import { PieceParser } from './pieceParse';
import { languageList } from './languages';

const HighlightDelim = { resolve: 'Highlight', mark: 'HighlightMark' };

export const Highlight: MarkdownConfig = {
  defineNodes: [
    { name: 'Highlight', style: { 'Highlight/...': tags.special(tags.content) } },
    { name: 'HighlightMark', style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: 'Highlight',
      parse(cx, next, pos) {
        if (next !== 61 /* = */ || cx.char(pos + 1) !== 61) return -1;
        return cx.addDelimiter(HighlightDelim, pos, pos + 2, true, true);
      },
      after: 'Emphasis',
    },
  ],
};

// A line of "=" or "-" under a paragraph stays text (or a rule) instead of turning
// the paragraph into a heading.
const NoSetextHeadings: MarkdownConfig = { remove: ['SetextHeading'] };

export const markdownExtensions = [Table, TaskList, Strikethrough, Autolink, Highlight, NoSetextHeadings];

/** A fenced block's parser by the first word of its info string; one still loading is skipped until it is in. */
function codeParser(info: string): Parser | null {
  const name = /\S*/.exec(info)?.[0];
  if (!name) return null;
  const found = LanguageDescription.matchLanguageName(languageList, name, true);
  if (!found) return null;
  return found.support ? found.support.language.parser : ParseContext.getSkippingParser(found.load());
}

/** The level of a heading node (1 to 6), or null for any other node. */
export function headingLevel(type: NodeType): number | null {
  const m = /^(?:ATX|Setext)Heading(\d)$/.exec(type.name);
  return m ? Number(m[1]) : null;
}

/** A heading folds the section under it: up to the next heading of its level or higher. */
const sectionFolding = foldService.of((state, start, end) => {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(end, -1); node; node = node.parent) {
    if (node.from < start) break;
    const level = headingLevel(node.type);
    if (level === null) continue;
    let last = node;
    for (let next = last.nextSibling; next; next = next.nextSibling) {
      const l = headingLevel(next.type);
      if (l !== null && l <= level) break;
      last = next;
    }
    if (last.to > end) return { from: end, to: last.to };
  }
  return null;
});

const markdownSupport = [embeddedHtmlAutoClose, sectionFolding, pasteURLAsLink, Prec.high(keymap.of(markdownKeymap))];

function commonmarkParser(): MarkdownParser {
  const base = commonmarkLanguage.parser;
  if (!(base instanceof MarkdownParser)) throw new Error('the Markdown base language has no Markdown parser');
  return base;
}

let cached: LanguageSupport | null = null;

/** The Markdown language of the editor, parsed piece by piece (see pieceParse). */
export function editorMarkdown(): LanguageSupport {
  if (cached) return cached;
  const inner = commonmarkParser().configure([...markdownExtensions, parseCode({ codeParser, htmlParser: embeddedHtmlParser })]);
  const documentType = inner.parse('').type;
  const language = new Language(commonmarkLanguage.data, new PieceParser(inner, documentType), [], 'markdown');
  cached = new LanguageSupport(language, markdownSupport);
  return cached;
}

/**
 * Plain CommonMark with the HTML inside it parsed and its code blocks left as text:
 * the language named Markdown in the list of languages (a fenced block marked as
 * Markdown, a text file shown as Markdown).
 */
export function plainMarkdown(): LanguageSupport {
  const parser = commonmarkParser().configure(parseCode({ htmlParser: embeddedHtmlParser }));
  return new LanguageSupport(new Language(commonmarkLanguage.data, parser, [], 'markdown'), markdownSupport);
}
