// Turns a note's Markdown into the print document's HTML off the page's thread:
// one request per worker, {text} in, {html} or {error} out.
import { answerMarkdown, type MarkdownRequest } from './markdownHtml';

self.onmessage = async (e: MessageEvent<MarkdownRequest>) => {
  (self as unknown as Worker).postMessage(await answerMarkdown(e.data));
};
