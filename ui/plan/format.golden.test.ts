// @vitest-environment node
/// <reference types="node" />
// Round trips over hand-made plans: one write without change gives the stored
// golden text, a second write gives the same text, and every character outside the
// plan's three ranges is kept. Set PLAN_GOLDEN_UPDATE=1 to rewrite the goldens.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { toLf } from '../documents/documents';
import { parsePlan, writePlan } from './format';
import type { ParsedPlanOk, PlanTask, Range } from './types';

const DIR = join(__dirname, 'fixtures');
const inputs = readdirSync(DIR).filter((f) => f.endsWith('.md') && !f.endsWith('.out.md'));

function read(text: string): ParsedPlanOk {
  const p = parsePlan(text);
  if (!p.ok) throw new Error(p.error);
  return p;
}

function rewrite(text: string): string {
  const p = read(text);
  return writePlan(text, p, p.tasks, p.config, p.details);
}

function byName(t: PlanTask, plan: ParsedPlanOk) {
  const extra = Object.entries(t.extra ?? {}).map(([k, v]) => [plan.extraColumns.find((c) => c.key === k)?.name, v]);
  return { ...t, extra };
}

/** The text outside the given ranges, as the pieces between them. */
function outside(text: string, ranges: Array<Range | null>): string[] {
  const sorted = ranges.filter((r): r is Range => r !== null).sort((a, b) => a[0] - b[0]);
  const out: string[] = [];
  let at = 0;
  for (const [s, e] of sorted) {
    out.push(text.slice(at, s));
    at = e;
  }
  out.push(text.slice(at));
  return out;
}

describe.each(inputs)('the plan %s', (file) => {
  const text = toLf(readFileSync(join(DIR, file), 'utf8'));
  const goldenPath = join(DIR, file.replace(/\.md$/, '.out.md'));
  const once = rewrite(text);
  if (process.env.PLAN_GOLDEN_UPDATE) writeFileSync(goldenPath, once);

  it('writes the golden text, and the same text again', () => {
    expect(once).toBe(readFileSync(goldenPath, 'utf8'));
    expect(rewrite(once)).toBe(once);
  });

  it('keeps every character outside the three ranges', () => {
    const before = read(text);
    const after = read(once);
    const piecesBefore = outside(text, [before.tableRange, before.blockRange, before.notesRange]);
    const piecesAfter = outside(once, [after.tableRange, after.blockRange, after.notesRange]);
    // A plan without a table gets one, and an empty line, right above its block.
    if (before.tableRange) expect(piecesAfter).toEqual(piecesBefore);
    else expect(piecesAfter).toEqual([piecesBefore[0], '\n\n', ...piecesBefore.slice(1)]);
  });

  it('reads back the same tasks, settings and details', () => {
    const before = read(text);
    const after = read(once);
    // Hidden columns are keyed by their place in the header, which the write may move.
    expect(after.tasks.map((t) => byName(t, after))).toEqual(before.tasks.map((t) => byName(t, before)));
    expect(after.config).toEqual(before.config);
    expect(after.details).toEqual(before.details);
    expect(after.extraColumns.map((c) => [c.name, c.shown])).toEqual(before.extraColumns.map((c) => [c.name, c.shown]));
  });
});
