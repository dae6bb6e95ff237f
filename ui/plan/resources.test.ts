import { describe, expect, it } from 'vitest';
import { parsePlan } from './format';
import { groupResources, parentNames, resourceNames, resourceRows, UNASSIGNED } from './resources';
import { schedulePlan } from './scheduler';

function rowsOf(table: string[], extra = '') {
  const text = [
    '| # | Task | Start | Days | Resource |',
    '| --- | --- | --- | --- | --- |',
    ...table,
    '',
    '```penrik-plan',
    'start: 2026-06-01',
    'workdays: [mon, tue, wed, thu, fri, sat, sun]',
    extra,
    '```',
    '',
  ].join('\n');
  const p = parsePlan(text);
  if (!p.ok) throw new Error(p.error);
  return { rows: schedulePlan(p.tasks, p.config, '2026-06-01').tasks, plan: p };
}

describe('resources', () => {
  it('splits at commas, lists "(Unassigned)" last and the rest in locale order', () => {
    expect(resourceNames(' Ann , ,Bob,')).toEqual(['Ann', 'Bob']);
    const { rows } = rowsOf([
      '| 1 | A | 2026-06-01 | 2 | Ann, Bob |',
      '| 2 | B | 2026-06-01 | 2 | |',
      '| 3 | C | 2026-06-01 | 2 | ชาย |',
      '| 4 | D | 2026-06-01 | 2 | bob |',
      '| 5 | E | 2026-06-01 | 2 | Émile |',
    ]);
    const names = groupResources(rows).map((g) => g.name);
    expect(names[names.length - 1]).toBe(UNASSIGNED);
    expect(names.slice(0, -1)).toEqual(['Ann', 'Bob', 'bob', 'Émile', 'ชาย'].sort((a, b) => a.localeCompare(b)));
    const ann = groupResources(rows).find((g) => g.name === 'Ann')!;
    const bob = groupResources(rows).find((g) => g.name === 'Bob')!;
    expect(ann.tasks.map((t) => t.name)).toEqual(['A']);
    expect(bob.tasks.map((t) => t.name)).toEqual(['A']);
  });

  it('marks the common days of two tasks of one resource on both rows, milestones aside', () => {
    const { rows } = rowsOf([
      '| 1 | Later | 2026-06-04 | 5 | Ann |',
      '| 2 | First | 2026-06-01 | 5 | Ann |',
      '| 3 | Gate | 2026-06-04 | 0 | Ann |',
      '| 4 | Alone | 2026-06-01 | 9 | Bob |',
    ]);
    const [ann, bob] = groupResources(rows);
    expect(ann.tasks.map((t) => t.name)).toEqual(['First', 'Later', 'Gate']);
    expect(ann.totalDays).toBe(10);
    expect([...ann.conflicts.entries()]).toEqual([
      [0, [['2026-06-04', '2026-06-05']]],
      [1, [['2026-06-04', '2026-06-05']]],
    ]);
    expect(ann.overlapDays.size).toBe(2);
    expect(bob.conflicts.size).toBe(0);
  });

  it('lists a heading row per resource, then its tasks with their parents', () => {
    const { rows, plan } = rowsOf(['| 1 | Phase | | | |', '| 2 | Build | 2026-06-01 | 2 | Ann |'], 'tree: { 1: [2] }');
    const list = resourceRows(groupResources(rows), parentNames(rows, plan.config.tree));
    expect(list.map((r) => (r.kind === 'resource' ? `R ${r.group.name}` : `T ${r.parent} › ${r.task.name}`))).toEqual(['R Ann', 'T Phase › Build']);
  });
});
