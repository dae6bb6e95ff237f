import { describe, expect, it } from 'vitest';
import { fillInSteps } from './fillInSteps';

const parts = Array.from({ length: 30 }, (_, i) => `<p>${i}</p>`);
const fresh = () => {
  const doc = document.implementation.createHTMLDocument('');
  doc.body.innerHTML = '<h1>start</h1>';
  return doc;
};

describe('fillInSteps', () => {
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
});
