import DOMPurify from 'dompurify';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint } from '../shell/afterPaint';
import { cleanInSteps, elementCount } from './cleanInSteps';
import { EMAIL_CLEANING } from './render';

/** The cleaning in one pass over the whole document, as the steps must match it. */
function wholePass(html: string): { head: string; body: string } {
  const root = DOMPurify.sanitize(html, { ...EMAIL_CLEANING, WHOLE_DOCUMENT: true, RETURN_DOM: true }) as HTMLElement;
  return { head: root.querySelector('head')?.innerHTML ?? '', body: root.querySelector('body')?.innerHTML ?? '' };
}

async function inSteps(html: string, step?: number): Promise<{ head: string; body: string }> {
  const root = await cleanInSteps(DOMPurify, html, EMAIL_CLEANING, step);
  return { head: root.querySelector('head')!.innerHTML, body: root.querySelector('body')!.innerHTML };
}

vi.mock('../shell/afterPaint', async (original) => {
  const real = await original<typeof import('../shell/afterPaint')>();
  return { afterNextPaint: vi.fn(real.afterNextPaint) };
});

/** DOMPurify, with `before` told of each node it is given to clean. */
function purifierWith(before: (node: Node) => void): typeof DOMPurify {
  const purifier = Object.create(DOMPurify) as typeof DOMPurify;
  purifier.sanitize = ((node: Node, config: object) => {
    before(node);
    return DOMPurify.sanitize(node, config);
  }) as typeof DOMPurify.sanitize;
  return purifier;
}

const rows = (n: number, cell: string) => Array.from({ length: n }, (_, i) => `<tr><td>${i}</td><td>${cell}</td></tr>`).join('');

// Bodies whose large elements are split at small step sizes, each with something the
// cleaning must take out somewhere in the split part.
const bodies: Array<[string, string]> = [
  ['hostile tags and attributes at the top', '<p onclick="x()">a</p><script>parent.x()</script><img src=x onerror=alert(1)><a href="javascript:alert(1)">j</a><iframe src="https://e.example"></iframe><p>b</p><meta http-equiv="refresh" content="0;url=https://e.example"><base href="https://e.example/">'],
  ['head: title, style, meta and link', '<html><head><title>T &amp; t</title><style>p{color:red}</style><meta charset="x"><link rel="stylesheet" href="https://e.example/a.css"></head><body><p>x</p></body></html>'],
  ['one wrapper around everything', `<center><div style="width:600px"><table class="m" onmouseover="x()"><tbody>${rows(12, '<a href="https://a.example" target="_blank" ping="https://p.example">l</a><img src="cid:a" onload="x()">')}</tbody></table></div></center>`],
  ['a large form and its clobbering names', `<form action="https://e.example" id="f"><input name="attributes"><input name="nodeName">${'<p>in form</p>'.repeat(10)}</form><p>after</p>`],
  ['a large removed element keeps its content', `<font face="x"><marquee>${'<p>m</p>'.repeat(8)}</marquee></font><details open ontoggle="x()">${'<span>s</span>'.repeat(8)}</details>`],
  ['SVG and MathML inside a large wrapper', `<div>${'<p>p</p>'.repeat(6)}<svg><script>x()</script><a href="javascript:x()"><text>t</text></a><foreignObject><p>f</p></foreignObject></svg><math><mi><img src=x onerror=x()></mi></math><svg><style><img src=x onerror=x()></style></svg></div>`],
  ['comments, noscript and odd nesting', `<div><!-- <img src=x onerror=x()> --><noscript><p title="</noscript><img src=x onerror=x()>"></noscript>${'<b>b</b>'.repeat(8)}<a href="#top">top</a><a><a>n</a></a></div>`],
  ['text and elements between the large parts', `lead ${'<div>' + '<i>i</i>'.repeat(6) + '</div>text between'.repeat(3)}<ul>${'<li data-x="1" style="background:url(https://t.example/b)">l</li>'.repeat(9)}</ul>tail`],
];

describe('cleaning in steps', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each(bodies)('%s: the same as one pass over the whole document, at every step size and with steps fitted to their time', async (_name, html) => {
    const whole = wholePass(html);
    for (const step of [1, 2, 3, 5, 250, undefined]) expect(await inSteps(html, step), `step ${step}`).toEqual(whole);
  });

  it('lets the page paint between steps once a step has run long', async () => {
    const html = `<div>${'<p>x</p>'.repeat(40)}</div>`;
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 10));
    const timeout = vi.spyOn(globalThis, 'setTimeout');
    const body = (await inSteps(html, 4)).body;
    expect(timeout.mock.calls.length).toBeGreaterThanOrEqual(3);
    expect(body).toBe(wholePass(html).body);
  });

  // [case, body, ms the cleaning of each element costs]
  const timed: Array<[string, string, number]> = [
    ['an empty body', '', 1],
    ['one paragraph', '<p>a</p>', 3],
    ['paragraphs that cost one slice of work together', '<p>a</p>'.repeat(35), 1],
    ['many paragraphs', '<p onclick="x()">a<b>b</b></p>'.repeat(1000), 0.05],
    ['one wrapper around many costly rows', `<table>${rows(300, 'c')}</table>`, 0.5],
  ];

  it.each(timed)('%s: the same as one pass, the thread never held long and frames waited for only when due', async (_name, html, elementMs) => {
    let now = 0;
    const FRAME_MS = 16;
    const waits: number[] = [];
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    vi.mocked(afterNextPaint).mockImplementation((run) => {
      waits.push(now);
      now += FRAME_MS;
      setTimeout(run, 0);
    });
    const purifier = purifierWith((node) => {
      now += elementMs * [...node.childNodes].reduce((n, c) => n + elementCount(c), elementCount(node));
    });
    const root = await cleanInSteps(purifier, html, EMAIL_CLEANING);
    expect(root.querySelector('body')!.innerHTML).toBe(wholePass(html).body);
    const work = now - waits.length * FRAME_MS;
    const held = [...waits, now].map((t, i) => t - (i === 0 ? 0 : waits[i - 1] + FRAME_MS));
    // A slice of steps and the one that ran over it; and no frame waited for after each small step.
    expect(Math.max(...held)).toBeLessThanOrEqual(60);
    expect(waits.length).toBeLessThanOrEqual(Math.ceil(work / 25) + 1);
  });
});

describe('stopping a cleaning', () => {
  afterEach(() => vi.restoreAllMocks());

  // [case, body, step size, steps run before the abort]
  const stopped: Array<[string, string, number, number]> = [
    ['before it starts', '<p>a</p>'.repeat(20), 4, 0],
    ['between steps of the body', '<p>a</p>'.repeat(20), 4, 2],
    ['inside a large element split into steps', `<div>${'<p>a</p>'.repeat(20)}</div>`, 4, 3],
  ];

  it.each(stopped)('%s: no step runs after the abort, and a cleaning started then is whole', async (_name, html, step, before) => {
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 30));
    const abort = new AbortController();
    let calls = 0;
    let callsAtAbort = -1;
    const purifier = purifierWith(() => calls++);
    vi.mocked(afterNextPaint).mockImplementation((run) => {
      if (calls >= before && !abort.signal.aborted) {
        abort.abort();
        callsAtAbort = calls;
      }
      setTimeout(run, 0);
    });
    if (before === 0) {
      abort.abort();
      callsAtAbort = 0;
    }
    const first = cleanInSteps(purifier, html, EMAIL_CLEANING, step, abort.signal);
    await expect(first).rejects.toMatchObject({ name: 'AbortError' });
    expect(calls).toBe(callsAtAbort);
    // The one that replaces it is not affected.
    const second = await cleanInSteps(DOMPurify, html, EMAIL_CLEANING, step, new AbortController().signal);
    expect(second.querySelector('body')!.innerHTML).toBe(wholePass(html).body);
  });
});
