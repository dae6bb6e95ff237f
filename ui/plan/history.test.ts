// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MAX_STEPS, newPlanHistory, planRedo, planUndo, recordPlanChange } from './history';

describe('the plan history of a tab', () => {
  it('joins changes within 450 ms of the step start and undoes them in one step', () => {
    const h = newPlanHistory();
    let text = 'abc';
    const type = (next: string, at: number) => {
      recordPlanChange(h, text, next, at);
      text = next;
    };
    type('abcd', 1000);
    type('abcde', 1200);
    type('abcdef', 1450);
    type('abcdefg', 1451);
    expect(planUndo(h, text)).toBe('abcdef');
    expect(planUndo(h, 'abcdef')).toBe('abc');
    expect(planUndo(h, 'abc')).toBeNull();
    expect(planRedo(h, 'abc')).toBe('abcdef');
    expect(planRedo(h, 'abcdef')).toBe('abcdefg');
    expect(planRedo(h, 'abcdefg')).toBeNull();
  });

  it('starts a new step after an undo, and a new change empties the redo list', () => {
    const h = newPlanHistory();
    recordPlanChange(h, 'a', 'ab', 0);
    expect(planUndo(h, 'ab')).toBe('a');
    recordPlanChange(h, 'a', 'ax', 10);
    recordPlanChange(h, 'ax', 'axy', 20);
    expect(planRedo(h, 'axy')).toBeNull();
    expect(planUndo(h, 'axy')).toBe('a');
  });

  it('keeps 200 steps as spans, dropping the oldest', () => {
    const h = newPlanHistory();
    const big = 'x'.repeat(200_000);
    let text = big;
    for (let i = 0; i <= MAX_STEPS; i++) {
      const next = `${text.slice(0, 1000)}${i}${text.slice(1000)}`;
      recordPlanChange(h, text, next, i * 1000);
      text = next;
    }
    expect(h.past).toHaveLength(MAX_STEPS);
    expect(h.past.reduce((n, s) => n + s.text.length, 0)).toBeLessThan(1000);
    for (let i = 0; i < MAX_STEPS; i++) text = planUndo(h, text)!;
    expect(text).toBe(`${big.slice(0, 1000)}0${big.slice(1000)}`);
    expect(planUndo(h, text)).toBeNull();
  });

  it('starts afresh when the text was changed outside the plan view', () => {
    const h = newPlanHistory();
    recordPlanChange(h, 'plan', 'plan 1', 0);
    expect(planUndo(h, 'edited in source')).toBeNull();
    expect(planRedo(h, 'edited in source')).toBeNull();
  });

  it('undoes Thai text and surrogate pairs exactly', () => {
    const h = newPlanHistory();
    recordPlanChange(h, 'งาน🚀a', 'งาน🚁a', 0);
    expect(planUndo(h, 'งาน🚁a')).toBe('งาน🚀a');
  });

  it.each([
    // where a large text changes: at, characters taken away, text put in
    [0, 0, 'ก'],
    [0, 3, ''],
    [2047, 1, 'x'],
    [2048, 0, 'y'],
    [2049, 2, 'zz'],
    [4095, 2, ''],
    [6000, 0, 'งาน'],
    [9999, 1, ''],
    [10_000, 0, 'end'],
    [3000, 4000, 'a long run replaced'],
  ])('keeps a change at %i (%i taken, %j put) as the span that differs, and undoes it exactly', (at, len, put) => {
    // A repeating text, so that a prefix or suffix could match past the change by chance.
    const before = 'ab|งาน\n'.repeat(1429).slice(0, 10_000);
    const after = before.slice(0, at) + put + before.slice(at + len);
    const h = newPlanHistory();
    recordPlanChange(h, before, after, 0);
    // The step turns the text after back into the one before.
    const [span] = h.past;
    expect(after.slice(0, span.at) + span.text + after.slice(span.at + span.len)).toBe(before);
    expect(span.text.length).toBeLessThanOrEqual(Math.max(len, put.length) + 10);
    expect(planUndo(h, after)).toBe(before);
    expect(planRedo(h, before)).toBe(after);
  });
});
