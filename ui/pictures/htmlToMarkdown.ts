// Web content as Markdown. Until the converter is part of the page, HTML gives no
// Markdown.

/** Converts HTML to Markdown text, trimmed. */
export function htmlToMarkdown(_html: string): string {
  return '';
}
