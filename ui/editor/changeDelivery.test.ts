import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BURST_GAP_MS, ChangeDelivery, installChangeDelivery } from './changeDelivery';

// The clock, the frames and the timers are all fake: a frame comes every 16 ms.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
});
afterEach(() => vi.useRealTimers());

/** A delivery whose hand-overs are recorded with the fake clock's time. */
function recorder() {
  const at: number[] = [];
  const d = new ChangeDelivery(() => at.push(performance.now()));
  return { d, at };
}

describe('handing the text over', () => {
  it('hands the first change over after the frame that paints it, and changes of one frame together', () => {
    const { d, at } = recorder();
    d.schedule();
    d.schedule();
    expect(at).toEqual([]);
    vi.advanceTimersByTime(16);
    expect(at).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(at).toHaveLength(1);
    expect(at[0]).toBeLessThanOrEqual(17);
    vi.advanceTimersByTime(1000);
    expect(at).toHaveLength(1);
  });

  // Keys 60 ms apart, as a typist's: during the burst the text goes over at most once
  // per gap, each time after a paint; the last key's text always arrives.
  it.each([
    ['a burst of keys', 60, 20],
    ['keys a frame apart', 16, 40],
    ['keys slower than the gap', BURST_GAP_MS + 40, 5],
  ])('%s: hand-overs at least the gap apart, the last text delivered', (_name, gap, keys) => {
    const { d, at } = recorder();
    for (let i = 0; i < keys; i++) {
      d.schedule();
      vi.advanceTimersByTime(gap);
    }
    vi.advanceTimersByTime(BURST_GAP_MS + 200);
    expect(d.pending).toBe(false);
    for (let i = 1; i < at.length; i++) expect(at[i] - at[i - 1]).toBeGreaterThanOrEqual(BURST_GAP_MS);
    const span = keys * gap;
    // No more hand-overs than the gap allows, and no fewer than one per gap.
    expect(at.length).toBeLessThanOrEqual(Math.ceil(span / Math.max(gap, BURST_GAP_MS)) + 1);
    expect(at.length).toBeGreaterThanOrEqual(Math.floor(span / (BURST_GAP_MS + 2 * 17 + gap)));
  });

  it('a shortcut or a click hands a waiting change over at once; plain typing does not', () => {
    const stop = installChangeDelivery();
    try {
      const { d, at } = recorder();
      d.schedule();
      vi.advanceTimersByTime(20);
      expect(at).toHaveLength(1);
      d.schedule(); // within the gap: waits
      vi.advanceTimersByTime(50);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'x' }));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace' }));
      expect(at).toHaveLength(1);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }));
      expect(at).toHaveLength(2);
      d.schedule();
      vi.advanceTimersByTime(10);
      window.dispatchEvent(new MouseEvent('mousedown'));
      expect(at).toHaveLength(3);
      vi.advanceTimersByTime(1000);
      expect(at).toHaveLength(3);
    } finally {
      stop();
    }
  });

  it('a page that paints no frames still gets the text, after the gap and the fallback', () => {
    vi.stubGlobal('requestAnimationFrame', () => 0);
    vi.stubGlobal('cancelAnimationFrame', () => {});
    try {
      const { d, at } = recorder();
      d.schedule();
      vi.advanceTimersByTime(100);
      expect(at).toEqual([100]);
      d.schedule();
      vi.advanceTimersByTime(BURST_GAP_MS + 99);
      expect(at).toHaveLength(1);
      vi.advanceTimersByTime(1);
      expect(at).toEqual([100, 100 + BURST_GAP_MS + 100]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a cancelled change is never handed over, waiting or not', () => {
    const { d, at } = recorder();
    d.schedule();
    expect(d.cancel()).toBe(true);
    vi.advanceTimersByTime(20);
    d.schedule();
    vi.advanceTimersByTime(20);
    expect(at).toHaveLength(1);
    d.schedule();
    expect(d.cancel()).toBe(true);
    expect(d.cancel()).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(at).toHaveLength(1);
  });
});
