// Cleaning a large message body without holding the page's thread: the body is parsed
// once into an inert document, and DOMPurify cleans it a few hundred elements at a
// time, with the page free to paint between the steps. Each step is an ordinary
// DOMPurify pass over whole nodes, so what comes out is what one pass over the whole
// document gives.
import type { Config, DOMPurify as Purifier } from 'dompurify';

/** Elements cleaned in one call (a group of siblings, or one element's own tag). */
export const CLEAN_STEP_ELEMENTS = 250;

/** How long the page's thread is held before the cleaning lets it paint. */
const STEP_BUDGET_MS = 25;

const HTML_NS = 'http://www.w3.org/1999/xhtml';

/** Lets the page's thread paint before the next steps. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

function elementCount(node: Node): number {
  return node.nodeType === Node.ELEMENT_NODE ? 1 + (node as Element).getElementsByTagName('*').length : 0;
}

/**
 * The message's HTML as one document, cleaned by `purifier` with `config` as a whole
 * document is, in steps of about `stepElements` elements: the result's head and body
 * hold the cleaned children of the source's head and body (their own attributes are
 * not kept).
 */
export async function cleanInSteps(
  purifier: Purifier,
  source: string,
  config: Config,
  stepElements = CLEAN_STEP_ELEMENTS,
): Promise<HTMLElement> {
  // A parsed, not shown, document: nothing in it loads or runs.
  const dirty = new DOMParser().parseFromString(source, 'text/html');
  const out = document.implementation.createHTMLDocument('');
  out.head.replaceChildren();
  // Each step hands over nodes and takes a fragment back. A whole document's cleaning
  // also keeps title; html, head and body never occur below the body or head.
  const stepConfig: Config = {
    ...config,
    ADD_TAGS: Array.isArray(config.ADD_TAGS) ? [...config.ADD_TAGS, 'title'] : (config.ADD_TAGS ?? ['title']),
    WHOLE_DOCUMENT: false,
    RETURN_DOM: false,
    RETURN_DOM_FRAGMENT: true,
    IN_PLACE: false,
  };
  let since = performance.now();

  const clean = async (nodes: Node[], into: Node) => {
    if (nodes.length === 0) return;
    const group = dirty.createDocumentFragment();
    for (const n of nodes) group.appendChild(n);
    into.appendChild(purifier.sanitize(group, stepConfig) as unknown as DocumentFragment);
    if (performance.now() - since > STEP_BUDGET_MS) {
      await nextTask();
      since = performance.now();
    }
  };

  // An element too large for one step is cleaned as its bare tag first; when the tag
  // stays as it was, its children are cleaned into it in steps. Only HTML elements
  // under HTML parents are split: for them, where a child sits does not change what
  // the cleaning keeps.
  const cleanChildren = async (from: Node, into: Node): Promise<void> => {
    let group: Node[] = [];
    let size = 0;
    for (const child of Array.from(from.childNodes)) {
      const count = elementCount(child);
      if (count > stepElements && (child as Element).namespaceURI === HTML_NS) {
        await clean(group, into);
        group = [];
        size = 0;
        const bare = (child as Element).cloneNode(false);
        const cleaned = purifier.sanitize(bare, stepConfig) as unknown as DocumentFragment;
        const tag = cleaned.firstChild;
        if (cleaned.childNodes.length === 1 && tag instanceof Element && tag.namespaceURI === HTML_NS && tag.nodeName === child.nodeName) {
          into.appendChild(tag);
          await cleanChildren(child, tag);
        } else {
          // Removed or changed: what becomes of its content is the cleaning's whole pass to decide.
          await clean([child], into);
        }
        continue;
      }
      group.push(child);
      size += count;
      if (size >= stepElements) {
        await clean(group, into);
        group = [];
        size = 0;
      }
    }
    await clean(group, into);
  };

  await cleanChildren(dirty.head, out.head);
  await cleanChildren(dirty.body, out.body);
  return out.documentElement;
}
