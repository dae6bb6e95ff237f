import { describe, expect, it } from 'vitest';
import { readFrameMessage, stepZoom, zoomOf } from './previewMessages';

describe('preview zoom', () => {
  it.each([
    [1, 1, 1.1],
    [3, 1, 3],
    [0.5, -1, 0.5],
    [1.25, -1, 1.1],
    [2, 0, 1],
    [1.3, 1, 1.1],
  ])('from %s by %s is %s', (zoom, dir, next) => expect(stepZoom(zoom, dir)).toBe(next));

  it('a stored zoom that is no step reads as 1', () => {
    expect(zoomOf(1.3)).toBe(1);
    expect(zoomOf('2')).toBe(1);
    expect(zoomOf(0.67)).toBe(0.67);
  });
});

describe('messages from the preview frame', () => {
  it.each<[string, unknown, unknown]>([
    ['ready', { type: 'penrik-zoom-ready' }, { type: 'ready' }],
    ['gesture', { type: 'penrik-zoom-gesture', dir: -1 }, { type: 'gesture', dir: -1 }],
    ['gesture with a bad direction', { type: 'penrik-zoom-gesture', dir: 2 }, null],
    ['headings', { type: 'penrik-outline', headings: [{ level: 2, text: 'x' }] }, { type: 'headings', headings: [{ level: 2, text: 'x' }] }],
    ['a level of 7 drops the whole list', { type: 'penrik-outline', headings: [{ level: 1, text: 'a' }, { level: 7, text: 'b' }] }, null],
    ['a text that is no string', { type: 'penrik-outline', headings: [{ level: 1, text: 3 }] }, null],
    ['no list', { type: 'penrik-outline', headings: 'x' }, null],
    ['active', { type: 'penrik-outline-active', index: -1 }, { type: 'active', index: -1 }],
    ['active out of range', { type: 'penrik-outline-active', index: 5000 }, null],
    ['active not an integer', { type: 'penrik-outline-active', index: 1.5 }, null],
    ['user', { type: 'penrik-outline-user' }, { type: 'user' }],
    ['a text message', 'penrik-zoom-ready', null],
    ['an array', [{ type: 'penrik-zoom-ready' }], null],
    ['unknown', { type: 'penrik-save' }, null],
  ])('%s', (_name, data, expected) => expect(readFrameMessage(data)).toEqual(expected));

  it('reads only the first 5,000 headings and cuts texts to 500 characters', () => {
    const headings = Array.from({ length: 6000 }, (_, i) => ({ level: 1, text: i === 0 ? 'x'.repeat(900) : `h${i}` }));
    const m = readFrameMessage({ type: 'penrik-outline', headings });
    expect(m?.type === 'headings' && m.headings.length).toBe(5000);
    expect(m?.type === 'headings' && m.headings[0].text.length).toBe(500);
  });
});
