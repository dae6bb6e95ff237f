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

  it('writes and reads typed cells in place as the full write and reading do', () => {
    // Runs of keystrokes on a written plan: cells growing past the widest (the column
    // widens), shrinking back (it may narrow), pipes, blanks, backticks, spaces at the
    // ends and several rows in one write.
    const cell = fc.oneof(
      fc.constantFrom('', 'x', ' y ', 'a|b', 'a`b', 'ทดสอบระบบที่ยาวมากกว่าทุกแถว', '2026-03-09', '12 Mar', '0', '15', 'zz'),
      fc.string({ maxLength: 12 }),
    );
    const keystroke = fc.record({
      rows: fc.array(fc.integer({ min: 0, max: 40 }), { minLength: 1, maxLength: 3 }),
      field: fc.constantFrom('name', 'start', 'days', 'percent', 'resource', 'notes' as const),
      text: cell,
      withDetails: fc.boolean(),
    });
    let inPlace = 0;
    fc.assert(
      fc.property(fc.array(keystroke, { minLength: 1, maxLength: 30 }), (strokes) => {
        forgetPlanMemos();
        const first = read(START);
        let text = writePlan(START, first, first.tasks, first.config, first.details);
        for (const k of strokes) {
          const p = read(text);
          let state: PlanState = { tasks: p.tasks, config: p.config };
          for (const r of k.rows) state = editTaskField(state, p.tasks[r % p.tasks.length].id, k.field, k.text, TODAY);
          const next = writePlan(text, p, state.tasks, state.config, k.withDetails ? p.details : null);
          if (planMemo.spliced?.text === next) inPlace++;
          const kept = { ...planMemo };
          forgetPlanMemos();
          const q = read(text);
          // A copy of the settings takes the full write.
          const tasks = state.tasks.map((t, i) => (t === p.tasks[i] ? q.tasks[i] : t));
          const expected = writePlan(text, q, tasks, { ...q.config }, k.withDetails ? q.details : null);
          const reread = read(expected);
          const scheduled = schedulePlan(reread.tasks, reread.config, TODAY);
          Object.assign(planMemo, kept);
          expect(next).toBe(expected);
          const got = read(next);
          expect(got).toEqual(reread);
          expect(schedulePlan(got.tasks, got.config, TODAY)).toEqual(scheduled);
          text = next;
        }
      }),
      { numRuns: 120 },
    );
    // The runs went through the in-place write, not only the full one.
    expect(inPlace).toBeGreaterThan(100);
  });

  it.each([
    ['a name with spaces at its ends', 'name', ' y '],
    ['a name with a pipe and a backslash', 'name', 'a\\|b\\'],
    ['a name longer than any other', 'name', 'ชื่องานที่ยาวกว่าทุกชื่อในตาราง'],
    ['a blank resource', 'resource', '   '],
    ['a typed date', 'start', '9/3'],
  ] as const)('writes the next keystroke in place as the full write does after %s', (_, field, typedText) => {
    forgetPlanMemos();
    const a = read(START);
    let text = writePlan(START, a, a.tasks, a.config, a.details);
    let p = read(text);
    let s = editTaskField({ tasks: p.tasks, config: p.config }, 2, field, typedText, TODAY);
    text = writePlan(text, p, s.tasks, s.config, p.details);
    p = read(text);
    s = editTaskField({ tasks: p.tasks, config: p.config }, 1, 'days', '5', TODAY);
    const next = writePlan(text, p, s.tasks, s.config, p.details);
    const got = read(next);
    forgetPlanMemos();
    const q = read(text);
    const t = editTaskField({ tasks: q.tasks, config: q.config }, 1, 'days', '5', TODAY);
    const expected = writePlan(text, q, t.tasks, { ...t.config }, q.details);
    expect(next).toBe(expected);
    forgetPlanMemos();
    expect(got).toEqual(read(expected));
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

describe('rereading only the rows that changed', () => {
  // Row lines as a hand or an undo may leave them: rows with and without ids, unreadable
  // cells, pipes escaped, lines that end the table (blank, no pipe) or could open a
  // fenced block, and a line that reads like the settings block's opening.
  const rowLine = fc.oneof(
    fc.constantFrom(
      '| 7 | Seven | 2026-03-09 | 2 | 5 | Ann |  | 1 |',
      '| 8 | ทดสอบ\\|ระบบ | 9/3 | x | half | Bo | n |  |',
      '| 9 | Nine |  | 0 |  |  |  |  |',
      '|  | no id |  | 1 |  |  |  |  |',
      '| 3 | Three again | soon | 3 |  |  |  |  |',
      '| 10 | a | b |',
      '| 11 | ```penrik-plan | | 1 |',
      '| 12 | `x` |  | 1 |',
      '',
      '   ',
      'no pipe here',
      '|---|---|',
      '| 13 | Thirteen |  | 2 |  |  |  | 9 |\r',
    ),
    fc
      .record({ id: fc.integer({ min: 1, max: 60 }), name: fc.string({ maxLength: 8 }), days: fc.integer({ min: 0, max: 9 }) })
      .map(({ id, name, days }) => `| ${id} | ${name} |  | ${days} |  |  |  |  |`),
  );
  const edit = fc.oneof(
    fc.record({ kind: fc.constant('replace' as const), at: fc.nat(), line: rowLine }),
    fc.record({ kind: fc.constant('insert' as const), at: fc.nat(), line: rowLine }),
    fc.record({ kind: fc.constant('remove' as const), at: fc.nat(), line: rowLine }),
    fc.record({ kind: fc.constant('move' as const), at: fc.nat(), line: rowLine }),
  );

  /** The text with one row line of its task table replaced, added, removed or moved. */
  function editRows(text: string, p: ParsedPlanOk, e: { kind: 'replace' | 'insert' | 'remove' | 'move'; at: number; line: string }): string {
    const [start, end] = p.tableRange!;
    const lines = text.slice(start, end).split('\n');
    const rows = lines.length - 2;
    const at = 2 + (rows > 0 ? e.at % (e.kind === 'insert' ? rows + 1 : rows) : 0);
    if (e.kind === 'insert' || rows === 0) lines.splice(at, 0, e.line);
    else if (e.kind === 'replace') lines[at] = e.line;
    else if (e.kind === 'remove') lines.splice(at, 1);
    else lines.splice(2 + ((e.at >> 3) % rows), 0, ...lines.splice(at, 1));
    return text.slice(0, start) + lines.join('\n') + text.slice(end);
  }

  it('reads a text whose rows were typed, added, removed or moved as a fresh reading does', () => {
    let rowsOnly = 0;
    fc.assert(
      fc.property(fc.array(edit, { minLength: 1, maxLength: 20 }), (edits) => {
        forgetPlanMemos();
        const first = read(START);
        let text = writePlan(START, first, first.tasks, first.config, first.details);
        let p = read(text);
        for (const e of edits) {
          if (p.tableRange === null) break;
          const next = editRows(text, p, e);
          const got = parsePlan(next);
          if (got.ok && planMemo.lastRead?.parsed === got && planMemo.lastRead.rowLines !== null) rowsOnly++;
          const kept = { ...planMemo };
          forgetPlanMemos();
          const expected = parsePlan(next);
          Object.assign(planMemo, kept);
          expect(got).toEqual(expected);
          if (!got.ok) break;
          expect(schedulePlan(got.tasks, got.config, TODAY)).toEqual((() => {
            const k = { ...planMemo };
            forgetPlanMemos();
            const s = schedulePlan(expected.ok ? expected.tasks : [], got.config, TODAY);
            Object.assign(planMemo, k);
            return s;
          })());
          text = next;
          p = got;
        }
      }),
      { numRuns: 200 },
    );
    // Many of the texts were read by their changed rows alone.
    expect(rowsOnly).toBeGreaterThan(200);
  });

  it('reads an undone and redone "Add task", removal and typed cell by their rows', () => {
    forgetPlanMemos();
    const first = read(START);
    const written = writePlan(START, first, first.tasks, first.config, first.details);
    const p = read(written);
    const state: PlanState = { tasks: p.tasks, config: p.config };
    const added = writePlan(written, p, addTaskAfter(state, null).tasks, p.config, p.details);
    const typed = writePlan(written, p, editTaskField(state, 4, 'name', 'Test it all', TODAY).tasks, p.config, p.details);
    const last = p.tasks[p.tasks.length - 1].id;
    const removed = writePlan(written, p, deleteTask(state, last).tasks, p.config, p.details);
    for (const after of [added, typed, removed]) {
      // There and back, as Ctrl+Z and Ctrl+Y go.
      for (const [from, to] of [
        [written, after],
        [after, written],
      ]) {
        forgetPlanMemos();
        const before = read(from);
        const got = read(to);
        expect(planMemo.lastRead?.rowLines).not.toBeNull();
        // The rows the change did not touch keep their objects.
        expect(got.tasks.filter((t) => before.tasks.includes(t)).length).toBeGreaterThanOrEqual(Math.min(got.tasks.length, before.tasks.length) - 1);
        forgetPlanMemos();
        expect(got).toEqual(read(to));
      }
    }
  });
});

describe('rows added, removed and moved in place', () => {
  // Changes of whole rows as the view makes them (renumbered), some at the end (kept
  // in place) and some in the middle (renumbering the rows after them), with and
  // without the details written along.
  const rowChange = fc.record({
    kind: fc.constantFrom('append', 'add', 'delete', 'deleteLast', 'move', 'type', 'details'),
    row: fc.integer({ min: 0, max: 40 }),
    text: fc.constantFrom('', 'x', 'ชื่องานที่ยาวกว่าทุกชื่อในตาราง', '3', 'a|b'),
    withDetails: fc.boolean(),
  });

  function change(p: ParsedPlanOk, c: { kind: string; row: number; text: string }) {
    const state: PlanState = { tasks: p.tasks, config: p.config };
    const id = p.tasks[c.row % p.tasks.length].id;
    switch (c.kind) {
      case 'append':
        return renumberTasks(addTaskAfter(state, null), p.details);
      case 'add':
        return renumberTasks(addTaskAfter(state, id), p.details);
      case 'delete':
        return p.tasks.length > 1 ? renumberTasks(deleteTask(state, id), p.details) : { ...state, details: p.details };
      case 'deleteLast':
        // Taken from the list only, as an undo of "Add task" leaves the rows.
        return { tasks: p.tasks.slice(0, Math.max(1, p.tasks.length - 1)), config: p.config, details: p.details };
      case 'move': {
        const tasks = [...p.tasks];
        const [t] = tasks.splice(c.row % tasks.length, 1);
        tasks.splice((c.row >> 2) % (tasks.length + 1), 0, t);
        return { tasks, config: p.config, details: p.details };
      }
      case 'details':
        return { ...state, details: { ...p.details, [id]: { description: c.text || 'd', output: '', acceptance: '', risk: '' } } };
      default:
        return { ...editTaskField(state, id, 'name', c.text, TODAY), details: p.details };
    }
  }

  it('writes and reads them as the full write and reading do', () => {
    let inPlace = 0;
    fc.assert(
      fc.property(fc.array(rowChange, { minLength: 1, maxLength: 25 }), (changes) => {
        forgetPlanMemos();
        const first = read(START);
        let text = writePlan(START, first, first.tasks, first.config, first.details);
        for (const c of changes) {
          const p = read(text);
          const out = change(p, c);
          const det = c.withDetails ? out.details : null;
          const next = writePlan(text, p, out.tasks, out.config, det);
          if (planMemo.spliced?.text === next) inPlace++;
          const kept = { ...planMemo };
          forgetPlanMemos();
          const q = read(text);
          // The same change on a fresh reading, written the full way (a copy of the settings).
          const tasks = out.tasks.map((t) => (p.tasks.includes(t) ? q.tasks[p.tasks.indexOf(t)] : t));
          const expected = writePlan(text, q, tasks, { ...out.config }, c.withDetails ? (out.details === p.details ? q.details : out.details) : null);
          const reread = read(expected);
          const scheduled = schedulePlan(reread.tasks, reread.config, TODAY);
          Object.assign(planMemo, kept);
          expect(next).toBe(expected);
          const got = read(next);
          expect(got).toEqual(reread);
          expect(schedulePlan(got.tasks, got.config, TODAY)).toEqual(scheduled);
          text = next;
        }
      }),
      {
        numRuns: 150,
        // A row with details moved while the notes were not written, then a keystroke
        // written with them: the notes follow the rows' new order.
        examples: [
          [
            [
              { kind: 'append', row: 0, text: '', withDetails: false },
              { kind: 'append', row: 0, text: '', withDetails: false },
              { kind: 'details', row: 1, text: '', withDetails: true },
              { kind: 'move', row: 9, text: '', withDetails: false },
              { kind: 'type', row: 0, text: '', withDetails: true },
              { kind: 'append', row: 0, text: '', withDetails: false },
            ],
          ],
        ],
      },
    );
    expect(inPlace).toBeGreaterThan(150);
  });
});
