import { describe, expect, it } from 'vitest';
import { nextTabStop, tabStops } from './rowFocus';

// Rows in the page out of their table order, as recycled rows stand: each row lists
// its stops (a button left out of Tab with tabindex -1 is never one).
function rows(): HTMLElement {
  const body = document.createElement('div');
  body.innerHTML = [
    '<div class="plan-tab-edge" tabindex="-1"></div>',
    '<div data-pos="7"><span id="c7a" tabindex="0"></span><button id="b7" tabindex="-1"></button><input id="c7b"></div>',
    '<div data-pos="5"><button id="c5a"></button><span id="c5b" tabindex="0"></span></div>',
    '<div data-pos="6"><span id="x6">no stop</span></div>',
    '<div data-pos="10"><input id="c10a"></div>',
    '<div class="plan-tab-edge" tabindex="-1"></div>',
  ].join('');
  document.body.replaceChildren(body);
  return body;
}

describe('Tab across recycled rows', () => {
  it('walks the stops by row place, then page order within a row', () => {
    expect(tabStops(rows()).map((e) => e.id)).toEqual(['c5a', 'c5b', 'c7a', 'c7b', 'c10a']);
  });

  const cases: [from: string, back: boolean, to: string | null][] = [
    ['c5a', false, 'c5b'],
    ['c5b', false, 'c7a'], // over a row with no stop
    ['c7a', false, 'c7b'], // past a button out of Tab
    ['c7b', false, 'c10a'],
    ['c10a', false, null], // the last: the focus leaves the rows
    ['c10a', true, 'c7b'],
    ['c7a', true, 'c5b'],
    ['c5a', true, null], // the first, backwards
    ['b7', false, null], // not a stop
    ['x6', true, null],
  ];
  it.each(cases)('from %s (back: %s) to %s', (from, back, to) => {
    const body = rows();
    expect(nextTabStop(body, document.getElementById(from)!, back)?.id ?? null).toBe(to);
  });
});
