import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prefetchAfterStart } from './prefetch';

// Loads that record when they start and finish only when the test lets them.
function loads(n: number, failing: number[] = []) {
  const started: number[] = [];
  const finish: (() => void)[] = [];
  const list = Array.from({ length: n }, (_, i) => () => {
    started.push(i);
    return new Promise<void>((resolve, reject) => {
      finish[i] = () => (failing.includes(i) ? reject(new Error('not found')) : resolve());
    });
  });
  return { list, started, finish };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('prefetchAfterStart', () => {
  it.each([
    ['all load', []],
    ['a failed load does not stop the rest', [0, 1]],
  ])('nothing before the delay, then one part after another: %s', async (_, failing) => {
    const l = loads(3, failing);
    prefetchAfterStart(l.list, 1000);
    await vi.advanceTimersByTimeAsync(999);
    expect(l.started).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(l.started).toEqual([0]);
    l.finish[0]();
    await settle();
    expect(l.started).toEqual([0, 1]);
    l.finish[1]();
    await settle();
    expect(l.started).toEqual([0, 1, 2]);
  });

  it('a stop before the delay loads nothing; a stop midway begins no further part', async () => {
    const early = loads(2);
    prefetchAfterStart(early.list, 1000)();
    await vi.advanceTimersByTimeAsync(5000);
    expect(early.started).toEqual([]);

    const midway = loads(3);
    const stop = prefetchAfterStart(midway.list, 1000);
    await vi.advanceTimersByTimeAsync(1000);
    stop();
    midway.finish[0]();
    await settle();
    expect(midway.started).toEqual([0]);
  });
});
