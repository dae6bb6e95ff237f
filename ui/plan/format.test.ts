// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatPlanDate, formatPredecessors, parseDateInput, parsePredecessors } from './cellText';
import { hasPlanBlock, isPlanText, parsePlan, writePlan } from './format';
import { parsePlanConfig, parsePlanValue, writePlanConfig } from './planConfig';
import { parsePlanNotes, writePlanNotes } from './planNotes';
import { newPlanTemplate } from './template';
import { writeTaskTable } from './taskTable';
import { defaultPlanConfig, type ParsedPlanOk, type PlanDetails } from './types';

const F = '```';

function plan(table: string, block = 'start: 2026-03-02', tail = ''): string {
  return `${table}\n\n${F}penrik-plan\n${block}\n${F}\n${tail}`;
}

function ok(text: string): ParsedPlanOk {
  const p = parsePlan(text);
  if (!p.ok) throw new Error(p.error);
  return p;
}

function rewrite(text: string, edit?: (p: ParsedPlanOk) => Partial<Pick<ParsedPlanOk, 'tasks' | 'details'>>): string {
  const p = ok(text);
  const e = edit?.(p) ?? {};
  return writePlan(text, p, e.tasks ?? p.tasks, p.config, e.details ?? p.details);
}

describe('finding the plan', () => {
  it.each([
    [`${F}penrik-plan\nstart: x\n${F}`, true],
    [`${F}penrik-plan extra words\n\n${F}`, true],
    [`${F}penrik-plan-notes\n## 1\n${F}`, false],
    [`${F}penrik-planning\n\n${F}`, false],
    [`${F}penrik-plan\nno closing fence`, false],
  ])('%j has a plan block: %s', (text, want) => {
    expect(hasPlanBlock(text)).toBe(want);
    expect(isPlanText(text)).toBe(want);
  });

  it('fails without a block, and without a Task column', () => {
    expect(parsePlan('# nothing')).toEqual({ ok: false, error: 'No ```penrik-plan block found' });
    expect(parsePlan(plan('| # | Name | |\n|---|---|---|\n| 1 | a | |'))).toEqual({
      ok: false,
      error: 'the task table has no "Task" column (its header row reads "#", "name")',
    });
    expect(parsePlan(plan('| |\n|---|\n| a |'))).toEqual({ ok: false, error: 'the task table has no "Task" column' });
  });

  it('takes the nearest table above the block, else the first below', () => {
    const two = `| Task |\n|---|\n| far |\n\n| Task |\n|---|\n| near |\n\n${F}penrik-plan\n\n${F}\n\n| Task |\n|---|\n| below |\n`;
    expect(ok(two).tasks.map((t) => t.name)).toEqual(['near']);
    const below = `${F}penrik-plan\n\n${F}\n\n| Task |\n|---|\n| below |\n\n| Task |\n|---|\n| later |\n`;
    expect(ok(below).tasks.map((t) => t.name)).toEqual(['below']);
  });

  it('never takes a table inside the notes block as the plan table', () => {
    const notes = `${F}penrik-plan-notes\n## 1\n### Output\n| Task |\n|---|\n| inside |\n${F}\n\n`;
    const alone = ok(`${notes}${F}penrik-plan\n\n${F}\n`);
    expect(alone.tableRange).toBeNull();
    expect(alone.tasks).toEqual([]);
    const text = `${notes}${F}penrik-plan\n\n${F}\n\n| Task |\n|---|\n| below |\n`;
    const p = ok(text);
    expect(p.tasks.map((t) => t.name)).toEqual(['below']);
    expect(p.details[1].output).toContain('| inside |');
    const out = rewrite(text);
    expect(ok(out).tasks.map((t) => t.name)).toEqual(['below']);
    expect(ok(out).details).toEqual(p.details);
  });
});

describe('reading the settings block', () => {
  it.each([
    ['[a, "b,c", \'d\']', ['a', 'b,c', 'd']],
    ['{ a: 1, b: [true, false], c: -2.5, d: }', { a: 1, b: [true, false], c: -2.5, d: null }],
    ['2026-01-01, 2026-01-02', '2026-01-01'],
    ['[1, 2', [1, 2]],
    ['{ "x y": .5 }', { 'x y': 0.5 }],
    ['', null],
  ])('reads %j', (text, want) => {
    expect(parsePlanValue(text)).toEqual(want);
  });

  it('reads each key by its own rules', () => {
    const warnings: string[] = [];
    const c = parsePlanConfig(
      [
        'version: 1',
        'start: 2026-03-02  # planned kickoff',
        'workdays: [Monday, Tue, fri, xyz]',
        'holidays: 2026-01-01, 2026-01-02',
        'dateFormat: dmy',
        'view: { zoom: month, critical: yes, cols: { task: 300, days: wide }, collapsed: [1, x, 3], colors: { 2: teal, 3: "" }, links: false, res: true }',
        'tree: { 1: [2, 3], x: [4] }',
        'tree: { 5: [6] }',
        'deps: { 3: [{ on: 2, type: ss, lag: x }, { on: 1, type: FF, lag: -1 }, { type: SS }] }',
        'not a setting',
        'other: ignored',
      ].join('\n'),
      warnings,
    );
    expect(warnings).toEqual([]);
    expect(c.start).toBe('2026-03-02');
    expect(c.workdays).toEqual([1, 2, 5]);
    expect(c.holidays).toEqual([]);
    expect(c.dateFormat).toBe('dmy');
    expect(c.view).toEqual({
      zoom: 'month',
      critical: false,
      cols: { task: 300 },
      collapsed: [1, 3],
      colors: { 2: 'teal' },
      links: false,
      pct: true,
      res: true,
    });
    expect(c.tree).toEqual({ 1: [2, 3], 5: [6] });
    expect(c.deps).toEqual({
      3: [
        { on: 2, type: 'FS', lag: 0 },
        { on: 1, type: 'FF', lag: -1 },
      ],
    });
  });

  // The tree and links as written are read by a short road; every other form of them
  // by the general reader. Both must give the same lists.
  it.each([
    ['tree: { 1: [2, 3], 4: [], 10: [11] }', { 1: [2, 3], 4: [], 10: [11] }, {}],
    ['tree: {}', {}, {}],
    ['tree:{1:[2,3]}', { 1: [2, 3] }, {}],
    ['tree: { 1: [2], 1: [4] }', { 1: [4] }, {}],
    ['tree: { 01: [2, 007, -5] }', { 1: [2, 7, -5] }, {}],
    ['tree: { 1: [2, 3.0, x, 4,], 2: [5] 3: [6], }', { 1: [2, 3, 4], 2: [5], 3: [6] }, {}],
    ['tree: { 1: [2] } and more', { 1: [2] }, {}],
    ['tree: { 1234567890: [1], "7": [8] }', { 1234567890: [1], 7: [8] }, {}],
    ['tree: { 1: [12345678901234] }', { 1: [12345678901234] }, {}],
    [
      'deps: { 3: [{ on: 2, type: SF, lag: -3 }, { on: 1, type: ss, lag: 0 }], 9: [{ on: 8, type: XYZ, lag: 2 }] }',
      {},
      { 3: [{ on: 2, type: 'SF', lag: -3 }, { on: 1, type: 'FS', lag: 0 }], 9: [{ on: 8, type: 'FS', lag: 2 }] },
    ],
    [
      'deps: { 3: [{ lag: 1, on: 2, type: FF }, { on: 4, type: SS }, { on: x, type: FF, lag: 1 }, 5, { on: 6, type: F F, lag: 1 }] }',
      {},
      { 3: [{ on: 2, type: 'FF', lag: 1 }, { on: 4, type: 'SS', lag: 0 }, { on: 6, type: 'FS', lag: 1 }] },
    ],
    ['deps: { 3: [] }\ndeps: { 4: [{ on: 3, type: FF, lag: 1 }] }', {}, { 3: [], 4: [{ on: 3, type: 'FF', lag: 1 }] }],
  ])('reads the tree and links in %j', (body, tree, deps) => {
    const c = parsePlanConfig(body, []);
    expect(c.tree).toEqual(tree);
    expect(c.deps).toEqual(deps);
  });

  it.each([
    ['start: 2026', ['No start date in the plan block, so today is used']],
    ['start: 2026-01-05\nversion: 3', ['This plan was made with a newer Penrik (format v3). Saving over it may drop fields this version does not know']],
    ['start: 2026-01-05\nworkdays: []', []],
  ])('warns about %j', (body, want) => {
    const warnings: string[] = [];
    const c = parsePlanConfig(body, warnings);
    expect(warnings).toEqual(want);
    expect(c.version).toBe(1);
  });

  it('writes the block line by line, id maps ascending', () => {
    const c = defaultPlanConfig();
    c.start = '2026-03-02';
    c.workdays = [5, 1];
    c.holidays = ['2026-04-13', '2026-1-1'];
    c.view = {
      ...c.view,
      cols: { task: 240.6, days: 40 },
      colOrder: ['task', 'days'],
      hidden: ['notes'],
      taskW: 0,
      links: false,
      pct: false,
      res: true,
      collapsed: [4],
      colors: { 9: 'teal', 2: 'orange' },
    };
    c.tree = { 10: [11], 4: [5, 6], 7: [] };
    c.deps = { 12: [{ on: 3, type: 'SS', lag: -2 }], 3: [{ on: 2, type: 'FS', lag: 0 }] };
    c.dateFormat = 'dmy';
    expect(writePlanConfig(c).split('\n')).toEqual([
      'version: 1',
      'start: 2026-03-02',
      'workdays: [fri, mon]',
      'holidays: [2026-04-13, 2026-1-1]',
      'view: { zoom: week, critical: false, cols: { task: 241, days: 40 }, colOrder: [task, days], hidden: [notes], links: false, pct: false, res: true, collapsed: [4], colors: { 2: orange, 9: teal } }',
      'tree: { 4: [5, 6], 10: [11] }',
      'deps: { 3: [{ on: 2, type: FS, lag: 0 }], 12: [{ on: 3, type: SS, lag: -2 }] }',
      'dateFormat: dmy',
    ]);
  });
});

describe('reading the task table', () => {
  const read = (table: string) => ok(plan(table));

  it('reads ids, numbers and cells the forgiving way', () => {
    const p = read(
      '| # | Task | Start | Days | % | Owner | Notes |\n|---|---|---|---|---|---|---|\n| 1 | a | 7 apr | 3d | 50% | Ann | n |\n| 5 | b | | 2.5 | 150 | | |\n|  | c | | -4 | -3 |\n| x | d |',
    );
    expect(p.tasks.map((t) => [t.id, t.name, t.start, t.days, t.percent, t.resource, t.notes])).toEqual([
      [1, 'a', '2026-04-07', 3, 50, 'Ann', 'n'],
      [5, 'b', null, 2, 100, null, null],
      [6, 'c', null, 0, 0, null, null],
      [7, 'd', null, null, 0, null, null],
    ]);
    expect(p.warnings).toEqual([]);
  });

  it('warns in its own words about unreadable cells and columns it keeps hidden', () => {
    const p = read(
      '| # | Task | Start | Resource | Owner | Cost | cost | | Pred. |\n|---|---|---|---|---|---|---|---|---|\n| 1 | a | soon | r | o | 1 | 2 | z | 3 |\n| 2 | b | | | | | | | |',
    );
    expect(p.warnings).toEqual([
      'Column "Owner" is kept but not shown, because Penrik already has a column by that name. Rename it in Source to see it here',
      'Column "cost" is kept but not shown, because another column has the same name. Rename it in Source to see it here',
      'A column is kept but not shown, because it has no name. Rename it in Source to see it here',
      'Column "Pred." is kept but not shown, because Penrik already has a column by that name. Rename it in Source to see it here',
      'The table has no "Days" column, so it is worked out automatically. "Cost" is shown as read-only instead. If one of those is meant to be "Days", rename it in Source',
      'Unreadable date: "soon" (#1)',
    ]);
    expect(p.extraColumns).toEqual([
      { key: 'xi_4', name: 'Owner', shown: false },
      { key: 'x_Cost', name: 'Cost', shown: true },
      { key: 'xi_6', name: 'cost', shown: false },
      { key: 'xi_7', name: '', shown: false },
      { key: 'xi_8', name: 'Pred.', shown: false },
    ]);
  });

  it('says "they are" and "are" when both columns are missing and several stand in', () => {
    const p = read('| Task | Ünit price | Due |\n|---|---|---|\n| a | 1 | 2 |');
    expect(p.warnings[0]).toBe(
      'The table has no "Start" or "Days" column, so they are worked out automatically. "Ünit price", "Due" are shown as read-only instead. If one of those is meant to be "Start" or "Days", rename it in Source',
    );
    expect(p.extraColumns[0].key).toBe('x_%C3%9Cnit%20price');
  });

  it('drops an unnamed empty column', () => {
    const p = read('| Task | | Days |\n|---|---|---|\n| a | | 1 |');
    expect(p.extraColumns).toEqual([]);
    expect(rewrite(plan('| Task | | Days |\n|---|---|---|\n| a | | 1 |'))).not.toContain('|     |     |');
  });
});

describe('cells the reader cannot read', () => {
  const text = plan(
    '| # | Task | Start | Days | % |\n|---|---|---|---|---|\n| 1 | a | next week | about 3 | lots |\n| 2 | b | 2026-03-05 | 2 | 10 |',
  );

  it('are written back as they were, with the warning kept and the fallback used', () => {
    const p = ok(text);
    expect(p.warnings).toEqual(['Unreadable date: "next week" (#1)', 'Unreadable Days value: "about 3" (#1)']);
    expect(p.tasks[0]).toMatchObject({ start: null, days: 0, percent: 0 });
    const out = rewrite(text);
    expect(out).toContain('| 1   | a    | next week  | about 3 | lots |');
    expect(rewrite(out)).toBe(out);
    expect(ok(out).warnings).toEqual(p.warnings);
  });

  it('are written from the value once the cell is edited', () => {
    const out = rewrite(text, (p) => ({
      tasks: p.tasks.map((t) => (t.id === 1 ? { ...t, days: 4, raw: { start: t.raw!.start, percent: t.raw!.percent } } : t)),
    }));
    expect(out).toContain('| next week  | 4    | lots |');
  });
});

describe('writing the task table', () => {
  it('pads in UTF-16 units, escapes pipes and leaves empty what is empty', () => {
    const table = writeTaskTable(
      [
        { id: 1, name: 'ออกแบบ | 🚀', start: '2026-03-05', days: null, percent: 0, resource: null, notes: 'a|b' },
        { id: 12, name: 'x', start: null, days: 0, percent: 100, resource: 'Ann', notes: null, extra: { x_Cost: '9' } },
      ],
      'dmy',
      [{ key: 'x_Cost', name: 'Co|st', shown: true }],
    );
    expect(table.split('\n')).toEqual([
      '| #   | Task         | Start      | Days | %   | Resource | Notes | Co\\|st |',
      '| --- | ------------ | ---------- | ---- | --- | -------- | ----- | ------ |',
      '| 1   | ออกแบบ \\| 🚀 | 5 Mar 2026 |      |     |          | a\\|b  |        |',
      '| 12  | x            |            | 0    | 100 | Ann      |       | 9      |',
    ]);
  });
});

describe('the notes block', () => {
  const d = (over: Partial<PlanDetails>): PlanDetails => ({ description: '', output: '', acceptance: '', risk: '', ...over });

  it('writes sections in table order, fields in their order, and drops empty ones', () => {
    const body = writePlanNotes({ 2: d({ risk: ' r ', description: 'x\ny' }), 1: d({ output: '  ' }), 9: d({ risk: 'gone' }) }, [2, 1]);
    expect(body).toBe('## 2\n\n### Description\nx\ny\n\n### Risk\nr');
    expect(writePlanNotes({}, [1])).toBe('');
  });

  it('reads fields, later ones winning, unknown titles dropped', () => {
    expect(parsePlanNotes('## 4\nlost\n### Risk\n\n\nfirst\n### Acceptance\nok  \n### Notes\nno\n### risk\nsecond\n## 5\n### Bogus\nx')).toEqual({
      4: d({ acceptance: 'ok', risk: 'second' }),
    });
  });

  // Bodies as a user may type them: the field's own run of lines is taken as it is
  // unless a line needs its escape taken off.
  it.each([
    ['## 1\n### Risk\n  \n\t\n  late data  \n  twice\n\n', { 1: d({ risk: '  late data  \n  twice' }) }],
    ['## 1\r\n### Risk\r\nr\r\n\r\n### Output\r\n', { 1: d({ risk: 'r' }) }],
    ['## 1\n### Risk\n#tag\n#### deeper\n# top\n##x', { 1: d({ risk: '#tag\n#### deeper\n# top\n##x' }) }],
    ['## 1\n### Risk\na\n  \\## b\n\\```\n\\plain', { 1: d({ risk: 'a\n  ## b\n```\n\\plain' }) }],
    ['### Risk\norphan\n## 2\n###  Output \n\u00a0x\u3000', { 2: d({ output: '\u00a0x' }) }],
    ['## 3\n### Risk\n\n## 4\n### Risk', {}],
    ['', {}],
  ])('reads %j', (body, want) => {
    expect(parsePlanNotes(body)).toEqual(want);
  });

  it('keeps detail lines that look like sections, fields or fences in their own task', () => {
    const tricky = d({
      description: '## 3\n### Risk\n```\n  ```js\n\\## already escaped\n#hashtag',
      risk: 'real risk',
    });
    const text = plan('| # | Task |\n|---|---|\n| 1 | a |\n| 2 | b |\n| 3 | c |');
    const once = rewrite(text, () => ({ details: { 1: tricky } }));
    const twice = rewrite(once);
    expect(twice).toBe(once);
    expect(ok(twice).details).toEqual({ 1: tricky });
    // The block still closes where it should: the text after it is untouched.
    expect(ok(once).notesRange![1]).toBe(once.length - 1);
  });

  it('removes the block, and the blank lines stay, when the last details go', () => {
    const text = plan('| # | Task |\n|---|---|\n| 1 | a |', 'start: 2026-03-02', `\n${F}penrik-plan-notes\n## 1\n### Risk\nr\n${F}\ntail\n`);
    const out = rewrite(text, () => ({ details: {} }));
    expect(out.endsWith(`${F}\n\n\ntail\n`)).toBe(true);
    expect(ok(out).notesRange).toBeNull();
  });
});

describe('writing a plan back', () => {
  it('leaves the text as it is outside the ranges and drops the fence words', () => {
    const text = `before\n\n| Task |\n|---|\n| a |\n\n${F}penrik-plan  draft\nstart: 2026-03-02\n${F}\nafter`;
    const out = rewrite(text);
    expect(out.startsWith('before\n\n| #')).toBe(true);
    expect(out).toContain(`${F}penrik-plan\nversion: 1`);
    expect(out.endsWith(`${F}\nafter`)).toBe(true);
  });

  it('puts a new notes block right after the settings block', () => {
    const text = plan('| # | Task |\n|---|---|\n| 1 | a |', 'start: 2026-03-02', 'rest\n');
    const out = rewrite(text, () => ({ details: { 1: { description: 'd', output: '', acceptance: '', risk: '' } } }));
    expect(out.endsWith(`${F}\n\n${F}penrik-plan-notes\n## 1\n\n### Description\nd\n${F}\nrest\n`)).toBe(true);
  });
});

describe('dates and predecessors as typed', () => {
  it.each([
    ['2026-3-5', '2026-03-05'],
    ['2026/03/05', '2026-03-05'],
    ['5/3', '2025-03-05'],
    ['5 Mar', '2025-03-05'],
    ['05March 2026', '2026-03-05'],
    ['Mar 5', '2025-03-05'],
    ['march 5 2027', '2027-03-05'],
    ['7 apr', '2025-04-07'],
    ['5/3/2026', null],
    ['5 Xyz', null],
    ['  ', null],
    ['0050-1-2', '0050-01-02'],
  ])('%j reads as %j', (text, want) => {
    expect(parseDateInput(text, '2025-11-03')).toBe(want);
  });

  it('takes the current year without a year source', () => {
    expect(parseDateInput('5 Mar', '', new Date(2031, 5, 1))).toBe('2031-03-05');
  });

  it.each([
    ['2026-03-05', 'iso', '2026-03-05'],
    ['2026-03-05', 'dmy', '5 Mar 2026'],
    ['2026-13-05', 'dmy', '5 13 2026'],
  ] as const)('shows %s as %s: %s', (iso, format, want) => {
    expect(formatPlanDate(iso, format)).toBe(want);
    if (format === 'dmy' && want.includes('Mar')) expect(parseDateInput(want)).toBe(iso);
  });

  it('reads and writes predecessor lists', () => {
    const list = parsePredecessors('3, 3ss, 3 FS + 2, 4ff-1, x, 5SF, 7FS+0');
    expect(list).toEqual([
      { on: 3, type: 'FS', lag: 0 },
      { on: 3, type: 'SS', lag: 0 },
      { on: 3, type: 'FS', lag: 2 },
      { on: 4, type: 'FF', lag: -1 },
      { on: 5, type: 'SF', lag: 0 },
      { on: 7, type: 'FS', lag: 0 },
    ]);
    expect(formatPredecessors(list)).toBe('3, 3SS, 3FS+2, 4FF-1, 5SF, 7');
    expect(formatPredecessors(undefined)).toBe('');
  });
});

describe('the template', () => {
  it('is the twenty lines of a new plan with today and the holidays', () => {
    const text = newPlanTemplate('2026-03-02', ['2026-04-13', '2026-04-14']);
    const lines = text.split('\n');
    expect(lines).toHaveLength(21);
    expect(lines[20]).toBe('');
    expect(lines[5]).toBe('| 2 | Kickoff        | 2026-03-02 | 0 |   |       |       |');
    expect(lines[15]).toBe('holidays: [2026-04-13, 2026-04-14]');
    const p = ok(text);
    expect(p.warnings).toEqual([]);
    expect(p.tasks.map((t) => [t.id, t.name, t.days])).toEqual([
      [1, 'Phase 1', null],
      [2, 'Kickoff', 0],
      [3, 'Define scope', 3],
      [4, 'Phase 2', null],
      [5, 'Implementation', 10],
      [6, 'Go-live', 0],
    ]);
    expect(p.config.tree).toEqual({ 1: [2, 3], 4: [5, 6] });
    expect(newPlanTemplate('2026-03-02', [])).toContain('\nholidays: []\n');
  });
});
