// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { parsePredecessors } from './cellText';
import { parsePlan } from './format';
import { hasDependencyCycle, orderTasks, schedulePlan, taskStatus } from './scheduler';
import { newPlanTemplate } from './template';
import { defaultPlanConfig, type PlanConfig, type PlanTask } from './types';

// 2026-03-02 is a Monday.
const MON = '2026-03-02';

function task(id: number, over: Partial<PlanTask> = {}): PlanTask {
  return { id, name: `T${id}`, start: null, days: 1, percent: 0, resource: null, notes: null, ...over };
}

function config(over: Partial<PlanConfig> = {}): PlanConfig {
  return { ...defaultPlanConfig(), start: MON, ...over };
}

const dates = (s: ReturnType<typeof schedulePlan>) =>
  Object.fromEntries(s.tasks.map((t) => [t.id, [t.computedStart, t.computedEnd]]));

describe('the scheduler', () => {
  it('schedules the template made on a Monday', () => {
    const p = parsePlan(newPlanTemplate(MON, []));
    if (!p.ok) throw new Error(p.error);
    const s = schedulePlan(p.tasks, p.config, MON);
    expect(s.warnings).toEqual([]);
    expect(dates(s)).toEqual({
      1: ['2026-03-02', '2026-03-05'],
      2: ['2026-03-02', '2026-03-02'],
      3: ['2026-03-03', '2026-03-05'],
      4: ['2026-03-06', '2026-03-20'],
      5: ['2026-03-06', '2026-03-19'],
      6: ['2026-03-20', '2026-03-20'],
    });
    const byId = Object.fromEntries(s.tasks.map((t) => [t.id, t]));
    expect([byId[1].rollDays, byId[1].isSummary, byId[2].isMilestone, byId[2].status, byId[3].depth]).toEqual([
      4,
      true,
      true,
      'milestone',
      1,
    ]);
  });

  it.each([
    ['2FS+2 after a task ending on Wednesday', task(2, { start: MON, days: 3 }), task(3, { days: 1 }), '2FS+2', ['2026-03-09', '2026-03-09']],
    ['2SS behind a task starting on a Saturday', task(2, { start: '2026-03-07', days: 2 }), task(3, { days: 2 }), '2SS', ['2026-03-07', '2026-03-09']],
    ['2FF with three days', task(2, { start: MON, days: 3 }), task(3, { days: 3 }), '2FF', ['2026-03-02', '2026-03-04']],
    ['2SF+1 with two days', task(2, { start: '2026-03-04', days: 3 }), task(3, { days: 2 }), '2SF+1', ['2026-03-04', '2026-03-05']],
    ['an explicit start beside a predecessor', task(2, { start: MON, days: 3 }), task(3, { start: '2026-03-03' }), '2', ['2026-03-03', '2026-03-03']],
    ['FS-1 overlapping its predecessor', task(2, { start: MON, days: 3 }), task(3, { days: 1 }), '2FS-1', ['2026-03-04', '2026-03-04']],
  ])('%s', (_name, first, second, pred, want) => {
    const s = schedulePlan([first, second], config({ deps: { 3: parsePredecessors(pred) } }), MON);
    expect(dates(s)[3]).toEqual(want);
  });

  it('drops the looping edge of a cycle and names it in table order', () => {
    const deps = { 2: parsePredecessors('1'), 1: parsePredecessors('2') };
    const s = schedulePlan([task(1, { days: 2 }), task(2)], config({ deps }), MON);
    expect(s.warnings).toEqual(['Circular dependency found (the looping edge was dropped): #1, #2']);
    expect(dates(s)).toEqual({ 1: ['2026-03-02', '2026-03-03'], 2: ['2026-03-04', '2026-03-04'] });
  });

  it('ignores links within one branch of the tree', () => {
    const tree = { 1: [2] };
    const deps = { 2: parsePredecessors('1'), 1: parsePredecessors('2') };
    const s = schedulePlan([task(1), task(2, { days: 2 })], config({ tree, deps }), MON);
    expect(s.warnings).toEqual([]);
    expect(dates(s)).toEqual({ 1: ['2026-03-02', '2026-03-03'], 2: ['2026-03-02', '2026-03-03'] });
  });

  it('skips a second row with the same id', () => {
    const s = schedulePlan([task(3), task(3, { name: 'again' }), task(4)], config(), MON);
    expect(s.tasks.map((t) => [t.id, t.name])).toEqual([
      [3, 'T3'],
      [4, 'T4'],
    ]);
    expect(s.warnings).toEqual(['Skipped a row with a duplicate id: #3']);
  });

  it.each([
    ['weighted by working days', [task(2, { days: 2, percent: 100 }), task(3, { days: 6 })], 25],
    ['all milestones', [task(2, { days: 0 }), task(3, { days: 0, percent: 100 })], 50],
  ])('rolls up progress %s', (_name, kids, want) => {
    const s = schedulePlan([task(1), ...kids], config({ tree: { 1: [2, 3] } }), MON);
    expect(s.tasks[0].rollPercent).toBe(want);
  });

  it('gives a summary without existing children the plan start and nothing rolled up', () => {
    const s = schedulePlan([task(1, { days: 5, start: '2026-01-01' })], config({ tree: { 1: [9] } }), MON);
    expect(s.tasks[0]).toMatchObject({ computedStart: MON, computedEnd: MON, rollDays: 0, rollPercent: 0, isSummary: true });
  });

  it.each([
    [0, MON, '2026-03-04', '2026-03-02', false, 'notStarted'],
    [0, MON, '2026-03-04', '2026-03-03', false, 'lateStart'],
    [10, MON, '2026-03-04', '2026-03-05', false, 'overdue'],
    [10, MON, '2026-03-04', '2026-03-03', false, 'inProgress'],
    [100, MON, '2026-03-04', '2026-03-09', false, 'done'],
    [0, MON, MON, '2026-03-09', true, 'milestone'],
  ] as const)('status of %i%% from %s to %s on %s', (pct, start, end, today, ms, want) => {
    expect(taskStatus(pct, start, end, today, ms)).toBe(want);
  });

  it('never hangs on loops in the tree, a task that is its own child, or a plan without working days', () => {
    const t0 = performance.now();
    const loop = schedulePlan([task(1), task(2)], config({ tree: { 1: [2], 2: [1] } }), MON);
    expect(loop.warnings).toEqual(['Circular dependency found (the looping edge was dropped): #1, #2']);
    const self = schedulePlan([task(1), task(2)], config({ tree: { 1: [1, 2] } }), MON);
    expect(self.tasks[1].computedStart).toBe(MON);
    const none = schedulePlan([task(1, { days: 20 }), task(2)], config({ workdays: [], deps: { 2: parsePredecessors('1') } }), MON);
    expect(none.tasks[0].computedStart).toBe('2036-03-09');
    expect(none.tasks[0].rollDays).toBe(1);
    const far = schedulePlan(
      [task(1, { start: '0202-01-01', days: 100000 }), task(2, { start: '9999-01-01', days: 200 })],
      config({ start: '0202-01-01' }),
      MON,
    );
    expect(far.tasks[1].computedEnd).toBe('9999-10-07');
    expect(performance.now() - t0).toBeLessThan(2000);
  });

  it('takes today in place of a start that is no date', () => {
    const s = schedulePlan([task(1)], config({ start: 'soon' }), '2026-03-07');
    expect(s.tasks[0].computedStart).toBe('2026-03-09');
  });
});

describe('ordering', () => {
  it('places each task after the ones it waits for, first in first out', () => {
    expect(orderTasks([1, 2, 3, 4], { 1: [{ on: 3 }], 2: [{ on: 3 }, { on: 9 }], 4: [{ on: 4 }] })).toEqual({
      order: [3, 4, 1, 2],
      cycle: [],
    });
    expect(orderTasks([1, 2, 3], { 1: [{ on: 2 }], 2: [{ on: 1 }] })).toEqual({ order: [3, 1, 2], cycle: [1, 2] });
    expect(hasDependencyCycle([1, 2], { 1: [{ on: 2, type: 'FS', lag: 0 }] })).toBe(false);
  });
});
