// Markdown as HTML for the print document, with the GFM extensions; raw HTML is kept
// (and cleaned later). It needs no page, so that a worker can do it off the page's
// thread while the diagrams are drawn.

/** A worker's request: the note's text. */
export interface MarkdownRequest {
  text: string;
}

/** A worker's answer: the HTML, or why there is none. */
export type MarkdownAnswer = { html: string } | { error: string };

type Processor = {
  run(tree: unknown): Promise<unknown>;
  stringify(tree: unknown): unknown;
};
let htmlPipeline: Promise<{ processor: Processor; markdownTree: (text: string) => unknown }> | null = null;

function pipeline(): Promise<{ processor: Processor; markdownTree: (text: string) => unknown }> {
  htmlPipeline ??= (async () => {
    const [{ unified }, rehype, raw, stringify, tree] = await Promise.all([
      import('unified'),
      import('remark-rehype'),
      import('rehype-raw'),
      import('rehype-stringify'),
      import('./markdownTree'),
    ]);
    // The syntax tree comes from the exports' shared parse (remark-parse with the
    // GFM extensions), read here and never changed.
    const processor = unified()
      .use(rehype.default, { allowDangerousHtml: true })
      .use(raw.default)
      .use(stringify.default) as unknown as Processor;
    return { processor, markdownTree: tree.markdownTree };
  })();
  htmlPipeline.catch(() => (htmlPipeline = null));
  return htmlPipeline;
}

/** Markdown as HTML with the GFM extensions; raw HTML is kept (and cleaned later). */
export async function markdownToHtml(text: string): Promise<string> {
  const { processor, markdownTree } = await pipeline();
  return String(processor.stringify(await processor.run(markdownTree(text))));
}


/** The answer to a worker's request. */
export async function answerMarkdown(request: MarkdownRequest): Promise<MarkdownAnswer> {
  try {
    return { html: await markdownToHtml(String(request.text)) };
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
}
