import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { copyInSteps } from './showInSteps';

const SVG_NS = 'http://www.w3.org/2000/svg';
const MATHML_NS = 'http://www.w3.org/1998/Math/MathML';

/** A cleaned body as the view holds it: in a document of its own. */
function source(html: string): HTMLElement {
  return new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body;
}

/** Every node below `root` as its kind, namespace, name, attributes or text, in order. */
function shape(root: Node): string[] {
  const out: string[] = [];
  const walk = (n: Node, depth: number) => {
    for (const c of Array.from(n.childNodes)) {
      if (c instanceof Element) {
        const attrs = Array.from(c.attributes, (a) => `${a.name}=${a.value}`).join(' ');
        out.push(`${depth} ${c.namespaceURI} ${c.nodeName} ${attrs}`);
        walk(c, depth + 1);
      } else out.push(`${depth} #${c.nodeType} ${c.nodeValue}`);
    }
  };
  walk(root, 0);
  return out;
}

const rows = (n: number) => Array.from({ length: n }, (_, i) => `<tr><td>${i}</td><td><a href="about:blank#m-${i}">l</a></td></tr>`).join('');

const bodies: Array<[string, string]> = [
  ['empty', ''],
  ['text only', 'just text &amp; more'],
  ['many small siblings', '<p>a</p>'.repeat(9) + 'tail'],
  ['one wrapper around everything', `<center><div style="width:600px"><table class="m"><tbody>${rows(12)}</tbody></table></div></center>`],
  ['a style sheet, comments and blocked pictures', `<style>p{color:red}</style><!-- c --><p><span class="penrik-blocked" title="Web image not loaded">Image</span><img src="blob:x/1"></p>`],
  ['SVG and MathML inside a large wrapper', `<div>${'<p>p</p>'.repeat(6)}<svg viewBox="0 0 4 4"><g>${'<rect width="1" height="1"></rect>'.repeat(5)}<text>t</text></g></svg><math><mi>x</mi><mn>2</mn></math></div>`],
  ['nested large elements between text', `lead<ul>${'<li><b>b</b><i>i</i></li>'.repeat(5)}</ul>middle<ol>${'<li>o</li>'.repeat(7)}</ol>end`],
];

describe('copying a body into the frame in steps', () => {
  // Frames drawn as soon as the page's thread is free.
  const frames = vi.fn((cb: FrameRequestCallback) => {
    setTimeout(() => cb(0), 0);
    return 1;
  });
  beforeEach(() => {
    frames.mockClear();
    vi.stubGlobal('requestAnimationFrame', frames);
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each(bodies)('%s: the same nodes at every step size, and the source is kept', async (_name, html) => {
    const from = source(html);
    const before = shape(from);
    for (const step of [1, 2, 3, 5, 200]) {
      const target = document.implementation.createHTMLDocument('').body;
      expect(await copyInSteps(from, target, () => true, step), `step ${step}`).toBe(true);
      expect(shape(target), `step ${step}`).toEqual(before);
      expect(target.ownerDocument.contains(target)).toBe(true);
    }
    expect(shape(from)).toEqual(before);
  });

  it('keeps the namespaces of SVG and MathML elements it splits', async () => {
    const from = source(`<svg>${'<circle r="1"></circle>'.repeat(6)}</svg><math>${'<mi>x</mi>'.repeat(6)}</math>`);
    const target = document.implementation.createHTMLDocument('').body;
    await copyInSteps(from, target, () => true, 2);
    expect([...target.querySelectorAll('svg, circle')].every((e) => e.namespaceURI === SVG_NS)).toBe(true);
    expect([...target.querySelectorAll('math, mi')].every((e) => e.namespaceURI === MATHML_NS)).toBe(true);
    expect(target.querySelectorAll('circle')).toHaveLength(6);
  });

  it('waits for a frame between steps, not before the first', async () => {
    const target = document.implementation.createHTMLDocument('').body;
    const done = copyInSteps(source('<p>a</p>'.repeat(10)), target, () => true, 4);
    // The first step runs at once.
    expect(target.children).toHaveLength(4);
    await done;
    expect(target.children).toHaveLength(10);
    expect(frames).toHaveBeenCalledTimes(2);
  });

  it('stops after the step in which it is no longer wanted', async () => {
    let wanted = true;
    const target = document.implementation.createHTMLDocument('').body;
    const done = copyInSteps(source('<p>a</p>'.repeat(10)), target, () => wanted, 3);
    wanted = false;
    expect(await done).toBe(false);
    expect(target.children).toHaveLength(3);
    expect(await copyInSteps(source('<p>a</p>'), target, () => false)).toBe(false);
    expect(target.children).toHaveLength(3);
  });
});
