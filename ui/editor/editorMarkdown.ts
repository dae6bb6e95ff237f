// The Markdown dialect of the editor: CommonMark with tables, task lists,
// strikethrough, autolinks and ==highlight==, without underlined (setext) headings.
import { commonmarkLanguage, markdown } from '@codemirror/lang-markdown';
import { tags } from '@lezer/highlight';
import { Autolink, Strikethrough, Table, TaskList, type MarkdownConfig } from '@lezer/markdown';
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

export function editorMarkdown() {
  return markdown({
    base: commonmarkLanguage,
    extensions: markdownExtensions,
    codeLanguages: languageList,
    completeHTMLTags: false,
  });
}
