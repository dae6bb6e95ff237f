// Cleaning a large message body without holding the page's thread: the body is parsed
// once into an inert document, and DOMPurify cleans it a group of elements at a time,
// with the page drawing a frame between the groups. Each step is an ordinary DOMPurify
// pass over whole nodes, so what comes out is what one pass over the whole document
// gives.
import type { Config, DOMPurify as Purifier } from 'dompurify';
import { afterNextPaint } from '../shell/afterPaint';

/** Elements in the first step; later steps grow or shrink to take about STEP_MS each. */
export const FIRST_STEP_ELEMENTS = 40;
const MIN_STEP_ELEMENTS = 10;
const MAX_STEP_ELEMENTS = 2000;
/** What one step should take: its code runs slowly until the engine has compiled it. */
const STEP_MS = 10;
/** How long the page's thread is held before the cleaning lets a frame be drawn. */
const SLICE_MS = 20;
/** A hidden page draws no frames: the cleaning goes on after this long without one. */
const FRAME_WAIT_MS = 50;

const HTML_NS = 'http://www.w3.org/1999/xhtml';

/**
 * Waits until the page has drawn a frame (a task that follows another at once can run
 * before the engine draws), or a short while when it draws none.
 */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => afterNextPaint(resolve, FRAME_WAIT_MS));
}

/** The node itself and every element below it, when it is an element; else 0. */
export function elementCount(node: Node): number {
  return node.nodeType === Node.ELEMENT_NODE ? 1 + (node as Element).getElementsByTagName('*').length : 0;
}

/**
 * The message's HTML as one document, cleaned by `purifier` with `config` as a whole
 * document is, in steps: the result's head and body hold the cleaned children of the
 * source's head and body (their own attributes are not kept). `stepElements` fixes the
 * size of every step (tests); by default it follows how long the steps take. Once
 * `signal` aborts, no further step runs and the cleaning rejects with its reason.
 */
export async function cleanInSteps(
  purifier: Purifier,
  source: string,
  config: Config,
  stepElements?: number,
  signal?: AbortSignal,
): Promise<HTMLElement> {
  signal?.throwIfAborted();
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
  let step = stepElements ?? FIRST_STEP_ELEMENTS;
  let since = performance.now();

  const clean = async (nodes: Node[], into: Node, elements: number) => {
    if (nodes.length === 0) return;
    signal?.throwIfAborted();
    const group = dirty.createDocumentFragment();
    for (const n of nodes) group.appendChild(n);
    const start = performance.now();
    into.appendChild(purifier.sanitize(group, stepConfig) as unknown as DocumentFragment);
    const end = performance.now();
    if (stepElements === undefined && elements >= step / 2) {
      const fitted = Math.round((step * STEP_MS) / Math.max(end - start, 0.5));
      step = Math.min(MAX_STEP_ELEMENTS, Math.max(MIN_STEP_ELEMENTS, Math.min(fitted, step * 2)));
    }
    if (end - since > SLICE_MS) {
      await nextFrame();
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
      if (count > step && (child as Element).namespaceURI === HTML_NS) {
        await clean(group, into, size);
        group = [];
        size = 0;
        signal?.throwIfAborted();
        const bare = (child as Element).cloneNode(false);
        const cleaned = purifier.sanitize(bare, stepConfig) as unknown as DocumentFragment;
        const tag = cleaned.firstChild;
        if (cleaned.childNodes.length === 1 && tag instanceof Element && tag.namespaceURI === HTML_NS && tag.nodeName === child.nodeName) {
          into.appendChild(tag);
          await cleanChildren(child, tag);
        } else {
          // Removed or changed: what becomes of its content is the cleaning's whole pass to decide.
          await clean([child], into, count);
        }
        continue;
      }
      group.push(child);
      size += count;
      if (size >= step) {
        await clean(group, into, size);
        group = [];
        size = 0;
      }
    }
    await clean(group, into, size);
  };

  await cleanChildren(dirty.head, out.head);
  await cleanChildren(dirty.body, out.body);
  return out.documentElement;
}
