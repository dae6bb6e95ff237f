import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fillInSteps } from './fillInSteps';

// A clock of its own: each frame the page draws takes FRAME_MS, and each part added
// costs the case's time, so how long the thread is held between frames is known.
let now = 0;
const FRAME_MS = 16;
const waits: number[] = [];
vi.mock('./cleanInSteps', () => ({
  nextFrame: () => {
    waits.push(now);
    now += FRAME_MS;
    return Promise.resolve();
  },
}));

const parts = Array.from({ length: 30 }, (_, i) => `<p>${i}</p>`);
const fresh = () => {
  const doc = document.implementation.createHTMLDocument('');
  doc.body.innerHTML = '<h1>start</h1>';
  return doc;
};

/** Makes each part added to `doc` cost `partMs` on the clock. */
function costly(doc: Document, partMs: number) {
  const add = doc.body.insertAdjacentHTML.bind(doc.body);
  vi.spyOn(doc.body, 'insertAdjacentHTML').mockImplementation((where, html) => {
    now += partMs * (html.match(/<p>/g)?.length ?? 0);
    add(where, html);
  });
}

describe('fillInSteps', () => {
  beforeEach(() => {
    now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    waits.length = 0;
  });

  it('adds every part to the end of the body, in order', async () => {
    const doc = fresh();
    expect(await fillInSteps(doc, parts, () => true)).toBe(true);
    expect(doc.body.innerHTML).toBe('<h1>start</h1>' + parts.join(''));
  });

  it('stops adding once the frame is no longer live', async () => {
    const doc = fresh();
    let steps = 0;
    const done = await fillInSteps(doc, parts, () => steps++ < 1);
    expect(done).toBe(false);
    // Only the first step's parts went in, whole and in order.
    const shown = [...doc.body.querySelectorAll('p')].map((p) => p.outerHTML);
    expect(shown.length).toBeGreaterThan(0);
    expect(shown).toEqual(parts.slice(0, shown.length));
    expect(shown.length).toBeLessThan(parts.length);
  });

  // [case, parts, ms each part costs]
  const bodies: Array<[string, number, number]> = [
    ['no parts', 0, 1],
    ['one part', 1, 3],
    ['parts that cost one slice of work together', 10, 3],
    ['many cheap parts', 2000, 0.05],
    ['many costly parts', 300, 2],
    ['parts that each cost more than a step', 20, 25],
  ];

  it.each(bodies)('%s: all in order, the first after a frame, the thread never held long and no frame waited for after each cheap part', async (_name, count, partMs) => {
    const doc = fresh();
    const some = Array.from({ length: count }, (_, i) => `<p>${i}</p>`);
    costly(doc, partMs);
    const start = now;
    expect(await fillInSteps(doc, some, () => true)).toBe(true);
    expect(doc.body.innerHTML).toBe('<h1>start</h1>' + some.join(''));
    if (count === 0) {
      expect(waits).toEqual([]);
      return;
    }
    // The frame shows its first part before any more goes in.
    expect(waits[0]).toBe(start);
    // Between two frames, at most a slice of steps and the one that ran over it
    // (a single part dearer than that is a step of its own).
    const held = [...waits.slice(1), now].map((t, i) => t - waits[i] - FRAME_MS);
    expect(Math.max(...held)).toBeLessThanOrEqual(Math.max(50, 2 * partMs));
    // Cheap parts go in many to a step: a frame is not waited for after each part.
    const work = count * partMs;
    expect(waits.length).toBeLessThanOrEqual(Math.ceil(work / 5) + 8);
  });

  it('a second fill started while the first is stepping ends the first and fills its own document whole', async () => {
    let shown: Document | null = null;
    const first = fresh();
    const second = fresh();
    costly(first, 2);
    costly(second, 2);
    const many = Array.from({ length: 200 }, (_, i) => `<p>${i}</p>`);
    shown = first;
    const a = fillInSteps(first, many, () => shown === first);
    // The first has its first step in before the second takes over.
    await Promise.resolve();
    await Promise.resolve();
    shown = second;
    const b = fillInSteps(second, many, () => shown === second);
    expect(await a).toBe(false);
    expect(await b).toBe(true);
    expect(second.body.innerHTML).toBe('<h1>start</h1>' + many.join(''));
    const firstParts = [...first.body.querySelectorAll('p')].map((p) => p.outerHTML);
    expect(firstParts).toEqual(many.slice(0, firstParts.length));
    expect(firstParts.length).toBeLessThan(many.length);
  });
});
