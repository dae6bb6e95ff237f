// The Markdown dialect of the editor: CommonMark with tables, task lists,
// strikethrough, autolinks and ==highlight==, without underlined (setext) headings.
import { commonmarkLanguage, markdown } from '@codemirror/lang-markdown';
import { Language, LanguageSupport } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { Autolink, Strikethrough, Table, TaskList, type MarkdownConfig } from '@lezer/markdown';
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

let cached: LanguageSupport | null = null;

/** The Markdown language of the editor, parsed piece by piece (see pieceParse). */
export function editorMarkdown(): LanguageSupport {
  if (cached) return cached;
  const base = markdown({
    base: commonmarkLanguage,
    extensions: markdownExtensions,
    codeLanguages: languageList,
    completeHTMLTags: false,
  });
  const inner = base.language.parser;
  const documentType = inner.parse('').type;
  const language = new Language(base.language.data, new PieceParser(inner, documentType), [], 'markdown');
  cached = new LanguageSupport(language, base.support);
  return cached;
}
