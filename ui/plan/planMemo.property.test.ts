// @vitest-environment node
// Reading, writing and scheduling again after a change start from what the previous
// round remembered. Whatever the changes, each answer must equal the one made from
// nothing remembered.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parsePlan, writePlan } from './format';
import {
  addTaskAfter,
  applyBarChange,
  deleteTask,
  editPredecessors,
  editTaskField,
  indentTask,
  renumberTasks,
  setRowColors,
  type PlanState,
} from './operations';
import { forgetPlanMemos, planMemo } from './planMemo';
import { schedulePlan } from './scheduler';
import type { ParsedPlanOk, PlanDetails } from './types';

const TODAY = '2026-03-02';

// A hand-written plan: uneven padding, a row without an id, unreadable cells, a
// repeated row, Thai names, an extra column, summaries and links of each type.
const START = [
  '# แผน',
  '',
  '| # | Task | Start | Days | % | Resource | Notes | Cost |',
  '|---|---|---|---|---|---|---|---|',
  '| 1 | ออกแบบ |  | 3 | 10 | Ann |  | 5 |',
  '| 2 |   Build  | 2026-03-04 | 5 |  | Ann, Bo | x | |',
  '|  | no id | soon | two | half | | | 7 |',
  '| 4 | Test |  | 2 | 100 | Bo |  |  |',
  '| 5 | Ship | 6 Mar | 0 |  |  |  |  |',
  '| 5 | Ship | 6 Mar | 0 |  |  |  |  |',
  '| 6 | ทดสอบ\\|ระบบ |  | 4 | 50 | Cy |  |  |',
  '',
  '```penrik-plan',
  'start: 2026-03-02',
  'workdays: [mon, tue, wed, thu, fri]',
  'holidays: [2026-03-05, 2026-03-12]',
  'view: { zoom: week, critical: false }',
  'tree: { 2: [3, 4] }',
  'deps: { 4: [{ on: 1, type: FS, lag: 1 }], 5: [{ on: 4, type: SS, lag: 0 }, { on: 3, type: FF, lag: -1 }], 6: [{ on: 5, type: SF, lag: 2 }] }',
  '```',
  '',
  '```penrik-plan-notes',
  '## 1',
  '### Description',
  'Plan it',
  '```',
  '',
].join('\n');

type Change =
  | { kind: 'field'; row: number; field: 'name' | 'start' | 'days' | 'percent' | 'resource' | 'notes'; text: string }
  | { kind: 'bar'; row: number; days: number }
  | { kind: 'pred'; row: number; text: string }
  | { kind: 'add'; row: number }
  | { kind: 'delete'; row: number }
  | { kind: 'indent'; row: number }
  | { kind: 'color'; row: number }
  | { kind: 'details'; row: number; text: string };

const row = fc.integer({ min: 0, max: 40 });
const typed = fc.oneof(
  fc.constantFrom('', 'x', 'ออกแบบระบบงานที่ยาวมาก', '2026-03-09', '9/3', '12 Mar', 'abc', '0', '7', '100', ' 3 ', 'a|b'),
  fc.string({ maxLength: 30 }),
);
const change: fc.Arbitrary<Change> = fc.oneof(
  { weight: 6, arbitrary: fc.record({ kind: fc.constant('field' as const), row, field: fc.constantFrom('name', 'start', 'days', 'percent', 'resource', 'notes' as const), text: typed }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('bar' as const), row, days: fc.integer({ min: 0, max: 30 }) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('pred' as const), row, text: fc.constantFrom('', '1', '2FS+2', '1SS, 4FF-1', '6SF+3', '3') }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('add' as const), row }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('delete' as const), row }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('indent' as const), row }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('color' as const), row }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('details' as const), row, text: typed }) },
);

/** The next text after a change, written as the plan view writes it. */
function apply(text: string, p: ParsedPlanOk, c: Change): string {
  const state: PlanState = { tasks: p.tasks, config: p.config };
  if (p.tasks.length === 0) return writePlan(text, p, addTaskAfter(state, null).tasks, p.config, p.details);
  const id = p.tasks[c.row % p.tasks.length].id;
  const structural = (next: PlanState) => {
    const r = renumberTasks(next, p.details);
    return writePlan(text, p, r.tasks, r.config, r.details);
  };
  switch (c.kind) {
    case 'field': {
      const next = editTaskField(state, id, c.field, c.text, TODAY);
      return writePlan(text, p, next.tasks, next.config, p.details);
    }
    case 'bar': {
      const next = applyBarChange(state, id, { days: c.days });
      return writePlan(text, p, next.tasks, next.config, p.details);
    }
    case 'pred': {
      const next = editPredecessors(state, id, c.text).state;
      return writePlan(text, p, next.tasks, next.config, p.details);
    }
    case 'add':
      return structural(addTaskAfter(state, id));
    case 'delete':
      return structural(deleteTask(state, id));
    case 'indent':
      return structural(indentTask(state, id));
    case 'color':
      return writePlan(text, p, p.tasks, setRowColors(p.config, [id], 'teal'), p.details);
    case 'details': {
      const details: Record<number, PlanDetails> = { ...p.details, [id]: { description: c.text, output: '', acceptance: '', risk: '' } };
      return writePlan(text, p, p.tasks, p.config, details);
    }
  }
}

function read(text: string): ParsedPlanOk {
  const p = parsePlan(text);
  if (!p.ok) throw new Error(p.error);
  return p;
}

/** The answers for a text and a change made from nothing remembered, leaving the memos as they were. */
function fresh(text: string, c: Change) {
  const kept = { ...planMemo };
  forgetPlanMemos();
  const p = read(text);
  const out = { parsed: p, schedule: schedulePlan(p.tasks, p.config, TODAY), next: apply(text, p, c) };
  Object.assign(planMemo, kept);
  return out;
}

describe('remembered readings', () => {
  it('read, write and schedule after any run of changes as they do from nothing', () => {
    fc.assert(
      fc.property(fc.array(change, { minLength: 1, maxLength: 25 }), (changes) => {
        forgetPlanMemos();
        let text = START;
        for (const c of changes) {
          const p = read(text);
          const schedule = schedulePlan(p.tasks, p.config, TODAY);
          const expected = fresh(text, c);
          expect(p).toEqual(expected.parsed);
          expect(schedule).toEqual(expected.schedule);
          text = apply(text, p, c);
          expect(text).toBe(expected.next);
        }
      }),
      { numRuns: 150 },
    );
  });

  it('keeps the rows and scheduled rows a keystroke did not touch', () => {
    forgetPlanMemos();
    const first = read(START);
    const written = writePlan(START, first, first.tasks, first.config, first.details);
    const p = read(written);
    const s = schedulePlan(p.tasks, p.config, TODAY);
    // A name typed longer than any other pads the whole Task column anew.
    const next = editTaskField({ tasks: p.tasks, config: p.config }, 4, 'name', 'A much longer name than the others');
    const text = writePlan(written, p, next.tasks, next.config, p.details);
    const q = read(text);
    const t = schedulePlan(q.tasks, q.config, TODAY);
    expect(q.config).toBe(p.config);
    // A repeated row is read anew each time, so the two never share one object.
    const repeat = (i: number) => q.tasks.findIndex((t) => t.id === q.tasks[i].id) !== i;
    q.tasks.forEach((task, i) => {
      if (task.id === 4) expect(task).not.toBe(p.tasks[i]);
      else if (!repeat(i)) expect(task).toBe(p.tasks[i]);
    });
    t.tasks.forEach((task, i) => (task.id === 4 ? expect(task.name).toBe('A much longer name than the others') : expect(task).toBe(s.tasks[i])));
  });
});
