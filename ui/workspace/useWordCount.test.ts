import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWordCountWorker as W } from './test-support/fakeWordCountWorker';
import { SYNC_COUNT_LIMIT } from './wordCount';
import type { WordCountRequest } from './wordCountWorker';

const LONG = 'word '.repeat(SYNC_COUNT_LIMIT / 5 + 1);

// The worker answers only when a test says so, in the order the test picks.
async function mount(initial: { id: string; text: string }) {
  vi.resetModules();
  const { useWordCount, WORD_COUNT_DELAY_MS } = await import('./useWordCount');
  const hook = renderHook((p: { id: string; text: string }) => useWordCount(p.id, p.text, true), { initialProps: initial });
  const requests = (): WordCountRequest[] => W.made.flatMap((w) => w.requests);
  const asked = (text: string) => requests().find((r) => r.text === text)!;
  const reply = (text: string, words: number) =>
    act(async () => {
      W.made[0].reply(asked(text).id, words);
      await Promise.resolve();
    });
  const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
  return { ...hook, requests, asked, reply, wait, delay: WORD_COUNT_DELAY_MS };
}

describe('the status bar word count of a long note, counted beside the page', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    W.reset();
    W.real = false;
    vi.stubGlobal('Worker', W);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('hands the text over once typing has stopped for the delay, and never shows the count of an older text', async () => {
    const h = await mount({ id: 'a', text: LONG });
    await h.wait(0);
    await h.reply(LONG, 100);
    expect(h.result.current).toBe(100);

    const typed = [`${LONG} one`, `${LONG} one two`];
    h.rerender({ id: 'a', text: typed[0] });
    await h.wait(h.delay);
    h.rerender({ id: 'a', text: typed[1] });
    await h.wait(h.delay - 1);
    // Nothing of the newest text has gone over before the delay ends.
    expect(h.requests().map((r) => r.text)).toEqual([LONG, typed[0], undefined]);
    await h.wait(1);
    expect(h.asked(typed[1])).toBeDefined();
    // The answer for the older text comes late: the count so far stays.
    await h.reply(typed[0], 101);
    expect(h.result.current).toBe(100);
    await h.reply(typed[1], 102);
    expect(h.result.current).toBe(102);
  });

  it('counts another tab at once, and shows nothing of the tab left behind', async () => {
    const other = `${LONG} and more`;
    const h = await mount({ id: 'a', text: LONG });
    await h.wait(0);
    await h.reply(LONG, 100);
    h.rerender({ id: 'b', text: other });
    expect(h.result.current).toBeNull();
    await h.wait(0);
    expect(h.asked(other)).toBeDefined();
    // Back to the first tab before the second's count came: its text is known and shown at once.
    h.rerender({ id: 'a', text: LONG });
    await h.wait(0);
    expect(h.result.current).toBe(100);
    await h.reply(other, 103);
    expect(h.result.current).toBe(100);
    expect(h.requests().filter((r) => r.text === LONG)).toHaveLength(1);
  });
});
