// @vitest-environment node
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parsePredecessors } from './cellText';
import { findHolidayProfile } from './holidays';
import {
  addSubtask,
  addTaskAfter,
  applyBarChange,
  applyHolidays,
  copyRows,
  deleteTask,
  editPredecessors,
  editTaskField,
  indentTask,
  insertTaskAbove,
  outdentTask,
  pasteRows,
  renumberTasks,
  setRowColors,
  setZoom,
  taskDepths,
  toggleCollapsed,
  toggleGanttSwitch,
  toggleHiddenColumn,
  treeFromDepths,
  type PlanState,
} from './operations';
import { defaultPlanConfig, type PlanDetails, type PlanTask } from './types';

function task(id: number, over: Partial<PlanTask> = {}): PlanTask {
  return { id, name: `T${id}`, start: null, days: 1, percent: 0, resource: null, notes: null, ...over };
}

function state(n: number, tree: Record<number, number[]> = {}, deps: Record<number, string> = {}): PlanState {
  const config = { ...defaultPlanConfig(), start: '2026-03-02', tree };
  config.deps = Object.fromEntries(Object.entries(deps).map(([k, v]) => [Number(k), parsePredecessors(v)]));
  return { tasks: Array.from({ length: n }, (_, i) => task(i + 1)), config };
}

const names = (s: PlanState) => s.tasks.map((t) => t.name);
const details = (text: string): PlanDetails => ({ description: text, output: '', acceptance: '', risk: '' });

describe('inserting rows', () => {
  it.each([
    ['after a leaf in a branch, as its sibling', state(4, { 1: [2, 3] }), 2, ['T1', 'T2', 'New task', 'T3', 'T4'], { 1: [2, 5, 3] }],
    ['after a summary, past its whole branch', state(4, { 1: [2, 3] }), 1, ['T1', 'T2', 'T3', 'New task', 'T4'], { 1: [2, 3] }],
    ['at the end without a row', state(2, { 1: [2] }), null, ['T1', 'T2', 'New task'], { 1: [2] }],
  ])('addTaskAfter %s', (_name, s, id, wantNames, wantTree) => {
    const next = addTaskAfter(s, id);
    expect(names(next)).toEqual(wantNames);
    expect(next.config.tree).toEqual(wantTree);
    expect(next.tasks.find((t) => t.name === 'New task')).toMatchObject({ days: 1, percent: 0, start: null });
    // Table order and tree agree, so a later indent or paste, which rebuild the tree
    // from the rows' order and depths, moves no child to another parent.
    const r = renumberTasks(next);
    expect(treeFromDepths(r.tasks, taskDepths(r.tasks, r.config.tree))).toEqual(r.config.tree);
  });

  it('insertTaskAbove takes the row place within its parent; an unknown row changes nothing', () => {
    const s = state(3, { 1: [2, 3] });
    const next = insertTaskAbove(s, 3);
    expect(names(next)).toEqual(['T1', 'T2', 'New task', 'T3']);
    expect(next.config.tree).toEqual({ 1: [2, 4, 3] });
    expect(insertTaskAbove(s, 42)).toBe(s);
  });

  it('addSubtask puts a first child under the row and expands it', () => {
    const s = state(3, { 1: [2] });
    s.config.view.collapsed = [1];
    const next = addSubtask(s, 1);
    expect(names(next)).toEqual(['T1', 'New subtask', 'T2', 'T3']);
    expect(next.config.tree).toEqual({ 1: [4, 2] });
    expect(next.config.view.collapsed).toEqual([]);
  });
});

describe('indent and outdent', () => {
  it.each([
    ['the first row', state(3), 1, {}],
    ['a row under a shallower one', state(3, { 1: [2] }), 2, { 1: [2] }],
    ['row 3 under a row 2 of the same depth', state(3, { 1: [2, 3] }), 3, { 1: [2], 2: [3] }],
    ['a row with children, which move along', state(4, { 2: [3] }), 2, { 1: [2], 2: [3] }],
  ])('indent %s', (_name, s, id, want) => {
    expect(indentTask(s, id).config.tree).toEqual(want);
  });

  it('outdents a row with its children and leaves a top-level row alone', () => {
    const s = state(4, { 1: [2], 2: [3] });
    expect(outdentTask(s, 2).config.tree).toEqual({ 2: [3] });
    expect(outdentTask(s, 1)).toBe(s);
  });
});

describe('deleting and renumbering', () => {
  it('renumbers what names the rows after deleting row 2 of 5', () => {
    const s = state(5, {}, { 4: '3SS+1', 5: '2, 4' });
    s.config.view.colors = { 3: 'teal', 2: 'pink' };
    s.config.view.collapsed = [3, 2];
    const d = { 3: details('three'), 2: details('two') };
    const r = renumberTasks(deleteTask(s, 2), d);
    expect(names(r)).toEqual(['T1', 'T3', 'T4', 'T5']);
    expect(r.tasks.map((t) => t.id)).toEqual([1, 2, 3, 4]);
    expect(r.config.deps).toEqual({ 3: parsePredecessors('2SS+1'), 4: parsePredecessors('3') });
    expect(r.config.view.colors).toEqual({ 2: 'teal' });
    expect(r.config.view.collapsed).toEqual([2]);
    expect(r.details).toEqual({ 2: details('three') });
  });

  it('moves the children of a deleted summary into its place in the parent', () => {
    const s = state(5, { 1: [2, 5], 2: [3, 4] });
    expect(deleteTask(s, 2).config.tree).toEqual({ 1: [3, 4, 5] });
    expect(deleteTask(state(3, { 1: [2, 3] }), 1).config.tree).toEqual({});
  });

  it('drops emptied structures when renumbering', () => {
    const s = state(2, { 1: [2] });
    s.config.view.colors = { 2: 'teal' };
    s.config.view.collapsed = [1];
    const r = renumberTasks(deleteTask(deleteTask(s, 2), 1));
    expect(r.config.tree).toEqual({});
    expect(r.config.view).not.toHaveProperty('colors');
    expect(r.config.view).not.toHaveProperty('collapsed');
  });
});

describe('copy and paste', () => {
  it('copies a branch and pastes it after the whole branch of the target, without links or colours', () => {
    const s = state(5, { 1: [2], 3: [4] }, { 2: '1' });
    s.config.view.colors = { 1: 'teal' };
    const copies = copyRows(s, [1]);
    expect(copies.map((c) => [c.name, c.depth])).toEqual([
      ['T1', 0],
      ['T2', 1],
    ]);
    const { state: next, index } = pasteRows(s, 3, copies);
    expect(index).toBe(4);
    expect(names(next)).toEqual(['T1', 'T2', 'T3', 'T4', 'T1', 'T2', 'T5']);
    expect(next.config.tree).toEqual({ 1: [2], 3: [4], 6: [7] });
    expect(next.config.deps).toEqual(s.config.deps);
    expect(next.config.view.colors).toEqual({ 1: 'teal' });
  });

  it('pastes at the end without a row, and nothing from an empty clipboard', () => {
    const s = state(2);
    expect(names(pasteRows(s, null, copyRows(s, [1])).state)).toEqual(['T1', 'T2', 'T1']);
    expect(pasteRows(s, 1, [])).toEqual({ state: s, index: -1 });
    expect(copyRows(s, [9])).toEqual([]);
  });
});

describe('field edits', () => {
  const s = state(2);
  s.tasks[1] = task(2, { start: '2026-03-05', raw: { days: 'lots', percent: 'many' } });

  it.each([
    ['name', '  spaced  ', { name: '  spaced  ' }],
    ['resource', '  Ann ', { resource: 'Ann' }],
    ['notes', '   ', { notes: null }],
    ['start', '', { start: null }],
    ['start', '7 apr', { start: '2026-04-07' }],
    ['days', 'abc', { days: 0 }],
    ['days', '', { days: null }],
    ['days', '-3', { days: 0 }],
    ['days', '4d', { days: 4 }],
    ['percent', '150', { percent: 100 }],
    ['percent', '', { percent: 0 }],
    ['end', '2026-03-10', { days: 5 }],
    ['end', '2026-02-01', { days: 1 }],
  ] as const)('%s typed as %j', (field, text, want) => {
    const next = editTaskField(s, 1, field, text, '2026-03-04');
    expect(next.tasks[0]).toMatchObject(want);
  });

  it('leaves the row as it was on an unreadable date', () => {
    expect(editTaskField(s, 1, 'start', 'soon')).toBe(s);
    expect(editTaskField(s, 1, 'end', 'later')).toBe(s);
  });

  it('forgets the kept text of an unreadable cell only when that cell is edited', () => {
    const a = editTaskField(s, 2, 'days', '3');
    expect(a.tasks[1].raw).toEqual({ percent: 'many' });
    expect(editTaskField(a, 2, 'percent', '5').tasks[1]).not.toHaveProperty('raw');
    expect(applyBarChange(s, 2, { start: '2026-03-09', days: 2 }).tasks[1]).toMatchObject({ start: '2026-03-09', days: 2, raw: { percent: 'many' } });
    expect(applyBarChange(s, 2, { days: 3 }).tasks[1].start).toBeNull();
  });
});

describe('predecessor edits', () => {
  it('drops self and unknown ids, and keeps one entry per predecessor with the last values', () => {
    const s = state(4);
    s.tasks[2] = task(3, { start: '2026-03-09' });
    const r = editPredecessors(s, 3, '3, 9, 1, 2SS, 1FF+2');
    expect(r.text).toBe('1FF+2, 2SS');
    expect(r.message).toBeNull();
    expect(r.state.tasks[2].start).toBeNull();
    expect(editPredecessors(r.state, 3, '').state.config.deps).toEqual({});
    expect(editPredecessors(s, 3, '3').text).toBe('');
  });

  it('undoes a list that would close a cycle through the task', () => {
    const s = state(3, {}, { 2: '3', 3: '1' });
    const r = editPredecessors(s, 3, '2');
    expect(r.message).toBe('Predecessor of #3 would create a dependency cycle, so it was undone');
    expect(r.text).toBe('1');
    expect(r.state.config.deps[3]).toEqual(parsePredecessors('1'));
  });

  it('clears a list that cycles when the previous one did too', () => {
    const s = state(3, {}, { 2: '3', 3: '2' });
    const r = editPredecessors(s, 3, '1, 2');
    expect(r.message).toBe('Predecessor of #3 cycles, and so did the previous value, so it was cleared');
    expect(r.state.config.deps).toEqual({ 2: parsePredecessors('3') });
  });

  it('accepts an edit while a hand-written cycle elsewhere stays', () => {
    const s = state(4, {}, { 1: '2', 2: '1' });
    const r = editPredecessors(s, 4, '3');
    expect(r.message).toBeNull();
    expect(r.text).toBe('3');
  });
});

describe('settings changes', () => {
  const c = state(3).config;

  it('sets and removes colours, collapsed rows and hidden columns, dropping emptied fields', () => {
    const coloured = setRowColors(c, [1, 2], 'teal');
    expect(coloured.view.colors).toEqual({ 1: 'teal', 2: 'teal' });
    expect(setRowColors(coloured, [1, 2], null).view).not.toHaveProperty('colors');
    expect(toggleCollapsed(toggleCollapsed(c, 1), 1).view).not.toHaveProperty('collapsed');
    expect(toggleHiddenColumn(c, 'notes').view.hidden).toEqual(['notes']);
    expect(toggleHiddenColumn(c, 'task')).toBe(c);
  });

  it('writes zoom only when it changes, and flips the Gantt switches', () => {
    expect(setZoom(c, 'week')).toBe(c);
    expect(setZoom(c, 'day').view.zoom).toBe('day');
    const off = toggleGanttSwitch(toggleGanttSwitch(c, 'links'), 'res');
    expect([off.view.links, off.view.res]).toEqual([false, true]);
  });

  it('applies a holiday set, or clears the holidays and keeps the working days', () => {
    const thai = applyHolidays({ ...c, workdays: [0, 1] }, findHolidayProfile('th-bot-2569')!);
    expect(thai.workdays).toEqual([1, 2, 3, 4, 5]);
    expect(thai.holidays).toHaveLength(19);
    expect(applyHolidays({ ...thai, workdays: [2] }, null)).toMatchObject({ workdays: [2], holidays: [] });
  });
});

describe('renumbering a plan already numbered in order', () => {
  // Settings and details naming rows in and out of 1..n, with empty lists among them.
  // The same plan with every id moved up by n takes the renumbering's long way; both
  // must end the same, and the already numbered one must keep its objects when nothing
  // would change.
  const plan = fc.integer({ min: 0, max: 6 }).chain((n) => {
    const id = fc.integer({ min: 0, max: n + 2 });
    const map = <T>(value: fc.Arbitrary<T>) =>
      fc.array(fc.tuple(id, value), { maxLength: 4 }).map((pairs) => Object.fromEntries(pairs) as Record<number, T>);
    return fc.record({
      n: fc.constant(n),
      tree: map(fc.array(id, { maxLength: 3 })),
      deps: map(fc.array(fc.record({ on: id, type: fc.constantFrom('FS', 'SS', 'FF', 'SF' as const), lag: fc.integer({ min: -2, max: 2 }) }), { maxLength: 2 })),
      collapsed: fc.option(fc.array(id, { maxLength: 3 }), { nil: undefined }),
      colors: fc.option(map(fc.constant('teal')), { nil: undefined }),
      details: map(fc.constant({ description: 'd', output: '', acceptance: '', risk: '' })),
    });
  });
  const moved = <T>(m: Record<number, T>, by: number, value: (v: T) => T = (v) => v) =>
    Object.fromEntries(Object.entries(m).map(([k, v]) => [Number(k) + by, value(v)])) as Record<number, T>;

  it('ends as the renumbering of the same plan under other ids does', () => {
    fc.assert(
      fc.property(plan, ({ n, tree, deps, collapsed, colors, details }) => {
        const view = { ...defaultPlanConfig().view, ...(collapsed ? { collapsed } : {}), ...(colors ? { colors } : {}) };
        const config = { ...defaultPlanConfig(), tree, deps, view };
        const tasks = Array.from({ length: n }, (_, i) => task(i + 1));
        const got = renumberTasks({ tasks, config }, details);
        const up = {
          ...config,
          tree: moved(tree, n, (kids) => kids.map((k) => k + n)),
          deps: moved(deps, n, (list) => list.map((d) => ({ ...d, on: d.on + n }))),
          view: {
            ...view,
            ...(collapsed ? { collapsed: collapsed.map((k) => k + n) } : {}),
            ...(colors ? { colors: moved(colors, n) } : {}),
          },
        };
        const expected = renumberTasks({ tasks: tasks.map((t) => ({ ...t, id: t.id + n })), config: up }, moved(details, n));
        expect(got).toEqual(expected);
        // Nothing to change: the same objects come back.
        const again = renumberTasks({ tasks: got.tasks, config: got.config }, got.details);
        expect(again.config).toBe(got.config);
        expect(again.details).toBe(got.details);
      }),
      { numRuns: 300 },
    );
  });
});
