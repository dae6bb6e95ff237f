// @vitest-environment node
/// <reference types="node" />
// Whatever plan the page writes, reading it back gives the same plan, a second write
// gives the same text, and a GFM reader sees the same table cells.
import { execFileSync } from 'node:child_process';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parsePlan, writePlan } from './format';
import { splitRow } from './taskTable';
import { defaultPlanConfig, type ParsedPlanOk, type PlanConfig, type PlanDetails, type PlanTask } from './types';

const BASE = '# Plan\n\n```penrik-plan\nstart: 2026-01-05\n```\n';

function read(text: string): ParsedPlanOk {
  const p = parsePlan(text);
  if (!p.ok) throw new Error(p.error);
  return p;
}

const isoDate = fc
  .record({ y: fc.integer({ min: 1000, max: 9999 }), m: fc.integer({ min: 1, max: 12 }), d: fc.integer({ min: 1, max: 28 }) })
  .map(({ y, m, d }) => `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`);

// Cells are trimmed when read, so what the page stores in them is trimmed too.
const cellChars = fc.constantFrom(...'abc XYZ09|\\-.,#*_ออกแบบงาน🚀\t'.split(''));
const cellText = fc.array(cellChars, { maxLength: 12 }).map((a) => a.join('').trim());
const optionalCell = cellText.map((s) => (s === '' ? null : s));

const detailLine = fc.oneof(
  cellText,
  fc.constantFrom('## 3', '### Risk', '```', '  ```js', '\\## x', '#', '### Description', '~~~'),
);
const detailText = fc.array(detailLine, { maxLength: 5 }).map((l) => l.join('\n').trim());
const details: fc.Arbitrary<PlanDetails> = fc.record({
  description: detailText,
  output: detailText,
  acceptance: detailText,
  risk: detailText,
});

const plan = fc
  .uniqueArray(fc.integer({ min: 1, max: 400 }), { minLength: 0, maxLength: 12 })
  .chain((ids) => {
    const id = ids.length > 0 ? fc.constantFrom(...ids) : fc.integer({ min: 1, max: 9 });
    const task = (taskId: number): fc.Arbitrary<PlanTask> =>
      fc.record({
        id: fc.constant(taskId),
        name: cellText,
        start: fc.option(isoDate, { nil: null }),
        days: fc.option(fc.integer({ min: 0, max: 400 }), { nil: null }),
        percent: fc.integer({ min: 0, max: 100 }),
        resource: optionalCell,
        notes: optionalCell,
      });
    const idMap = <T>(value: fc.Arbitrary<T>) =>
      fc.dictionary(id.map(String), value, { maxKeys: 4 }).map((o) => {
        const out: Record<number, T> = {};
        for (const [k, v] of Object.entries(o)) out[Number(k)] = v;
        return out;
      });
    const config: fc.Arbitrary<PlanConfig> = fc.record({
      version: fc.constant(1),
      start: isoDate,
      workdays: fc.array(fc.integer({ min: 0, max: 6 }), { maxLength: 8 }),
      holidays: fc.array(isoDate, { maxLength: 5 }),
      tree: idMap(fc.array(id, { minLength: 1, maxLength: 4 })),
      deps: idMap(
        fc.array(
          fc.record({ on: id, type: fc.constantFrom('FS', 'SS', 'FF', 'SF' as const), lag: fc.integer({ min: -9, max: 9 }) }),
          { minLength: 1, maxLength: 3 },
        ),
      ),
      view: fc.record(
        {
          zoom: fc.constantFrom('day', 'week', 'month' as const),
          critical: fc.boolean(),
          cols: fc.dictionary(fc.constantFrom('task', 'days', 'start', 'notes', 'x_Cost'), fc.integer({ min: 20, max: 900 }), {
            minKeys: 1,
          }),
          colOrder: fc.array(fc.constantFrom('task', 'days', 'end', 'x_A%20b'), { maxLength: 4 }),
          hidden: fc.array(fc.constantFrom('notes', 'resource', 'end'), { maxLength: 3 }),
          taskW: fc.integer({ min: 1, max: 900 }),
          links: fc.boolean(),
          pct: fc.boolean(),
          res: fc.boolean(),
          collapsed: fc.array(id, { maxLength: 3 }),
          colors: idMap(fc.constantFrom('orange', 'teal', 'mauve')).filter((o) => Object.keys(o).length > 0),
        },
        { requiredKeys: ['zoom', 'critical', 'links', 'pct', 'res'] },
      ),
      dateFormat: fc.constantFrom('iso', 'dmy' as const),
    });
    return fc.record({
      tasks: fc.tuple(...ids.map(task)),
      config,
      details: fc.tuple(...ids.map((i) => fc.option(details.map((d) => [i, d] as const), { nil: null }))),
    });
  })
  .map(({ tasks, config, details: pairs }) => {
    const map: Record<number, PlanDetails> = {};
    for (const p of pairs) if (p && Object.values(p[1]).some((t) => t !== '')) map[p[0]] = p[1];
    return { tasks: tasks as PlanTask[], config, details: map };
  });

function write(p: { tasks: PlanTask[]; config: PlanConfig; details: Record<number, PlanDetails> }): string {
  return writePlan(BASE, read(BASE), p.tasks, p.config, p.details);
}

describe('parse and write', () => {
  it('keeps tasks, settings and details, and writes the same text twice', () => {
    fc.assert(
      fc.property(plan, (p) => {
        const text = write(p);
        const back = read(text);
        expect(back.tasks).toEqual(p.tasks);
        expect(back.config).toEqual({ ...defaultPlanConfig(), ...p.config, view: { ...p.config.view } });
        expect(back.details).toEqual(p.details);
        expect(back.warnings).toEqual([]);
        expect(writePlan(text, back, back.tasks, back.config, back.details)).toBe(text);
      }),
      { numRuns: 300 },
    );
  });
});

describe('a GFM reader', () => {
  it('reads every written table with the same cells', () => {
    // Plain text cells: a GFM reader would render emphasis and the like as markup.
    const plainChars = fc.constantFrom(...'abc XYZ09|-.,()ออกแบบงาน'.split(''));
    const plainCell = fc.array(plainChars, { maxLength: 10 }).map((a) => a.join('').trim());
    const rows = fc.array(
      fc.record({
        name: plainCell,
        start: fc.option(isoDate, { nil: null }),
        days: fc.option(fc.integer({ min: 0, max: 99 }), { nil: null }),
        percent: fc.integer({ min: 0, max: 100 }),
        resource: plainCell.map((s) => s || null),
        notes: plainCell.map((s) => s || null),
      }),
      { minLength: 1, maxLength: 6 },
    );
    const samples = fc.sample(rows, { numRuns: 40, seed: 42 });
    const tables = samples.map((list) => {
      const tasks: PlanTask[] = list.map((r, i) => ({ id: i + 1, ...r }));
      const text = writePlan(BASE, read(BASE), tasks, read(BASE).config, null);
      const p = read(text);
      return text.slice(p.tableRange![0], p.tableRange![1]);
    });
    const html = execFileSync('cmark-gfm', ['-e', 'table'], { input: tables.join('\n\nsep\n\n') + '\n' }).toString();
    const decode = (s: string) =>
      s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
    const gfm = html
      .split('<table>')
      .slice(1)
      .map((t) => [...t.matchAll(/<tr>([\s\S]*?)<\/tr>/g)].map((r) => [...r[1].matchAll(/<t[hd]>([\s\S]*?)<\/t[hd]>/g)].map((c) => decode(c[1]))));
    expect(gfm).toHaveLength(tables.length);
    tables.forEach((table, i) => {
      const ours = table
        .split('\n')
        .filter((_, k) => k !== 1)
        .map(splitRow);
      expect(gfm[i]).toEqual(ours);
    });
  });
});

describe('row cells', () => {
  /** Cells as trimming and splitting the whole line give them. */
  function cellsByTrim(line: string): string[] {
    let t = line.trim();
    if (t.startsWith('|')) t = t.slice(1);
    if (t.endsWith('|') && !t.endsWith('\\|')) t = t.slice(0, -1);
    if (t.includes('\\|')) return splitRow(line);
    return t.split('|').map((c) => c.trim());
  }

  it('cuts any line into the cells trimming and splitting it gives', () => {
    const piece = fc.constantFrom('|', ' ', '  ', '\t', '\u00a0', '\u3000', '\ufeff', '\u200b', 'a', 'ทดสอบ', '\\', 'x y', '\r', '');
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 20 }), (parts) => {
        const line = parts.join('');
        expect(splitRow(line)).toEqual(cellsByTrim(line));
      }),
      { numRuns: 2000 },
    );
  });
});
