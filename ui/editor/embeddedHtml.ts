// The HTML parser of Markdown notes, loaded when a note first shows HTML. Until then
// the HTML's stretch is left unparsed and the editor parses it again once the code is
// in (as for a code block whose language is still loading).
import { ParseContext } from '@codemirror/language';
import { type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { type Input, Parser, type PartialParse, type TreeFragment } from '@lezer/common';

type Loaded = typeof import('./markdownHtml');

let loaded: Loaded | null = null;
let failed = false;
let loading: Promise<Loaded> | null = null;

/** Loads the HTML support, once. */
export function loadEmbeddedHtml(): Promise<Loaded> {
  loading ??= import('./markdownHtml').then(
    (m) => (loaded = m),
    (e: unknown) => {
      failed = true;
      throw e;
    },
  );
  return loading;
}

class EmbeddedHtmlParser extends Parser {
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    if (loaded) return loaded.htmlTagParser.createParse(input, fragments, ranges);
    // After a failed load the HTML stays unparsed, with no parse waiting on it.
    const until = failed
      ? undefined
      : loadEmbeddedHtml().then(
          () => undefined,
          () => undefined,
        );
    return ParseContext.getSkippingParser(until).createParse(input, fragments, ranges);
  }
}

/** The parser the Markdown language mounts on its HTML nodes. */
export const embeddedHtmlParser: Parser = new EmbeddedHtmlParser();

/** Closes a tag being typed, once the HTML support is in (before that, no HTML is parsed to close). */
export const embeddedHtmlAutoClose: Extension = EditorView.inputHandler.of((view, from, to, text, insert) => {
  if (!loaded) return false;
  return loaded.htmlInputHandlers.some((h) => h(view, from, to, text, insert));
});
