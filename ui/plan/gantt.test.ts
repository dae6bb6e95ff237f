import { describe, expect, it } from 'vitest';
import { isoToDay, makeWorkdayTest } from './calendar';
import { dropIndex, reorderColumns, resizedWidth } from './columns';
import { exportColumnOrder } from './exportColumns';
import { barShape, dayColumns, dragPreview, linkPoints, paneRows, roundedPath, ROOM_FROM_ROWS, SPARE_ROWS, type DragRecord } from './gantt';
import { placePopup } from './popupPlace';
import { planTimeline } from './timeline';
import type { DependencyType } from './types';

const MON_FRI = makeWorkdayTest([1, 2, 3, 4, 5], []);

describe('column order', () => {
  it.each([
    // full order, hidden, dragged key, drop index among shown headers, result
    [['task', 'days', 'start'], ['days'], 'start', 0, ['start', 'days', 'task']],
    [['task', 'days', 'start', 'end'], [], 'task', 4, ['days', 'start', 'end', 'task']],
    [['task', 'days', 'start', 'end'], [], 'end', 1, ['task', 'end', 'days', 'start']],
    [['task', 'days', 'start', 'end'], ['start'], 'end', 1, ['task', 'end', 'start', 'days']],
    [['task', 'days', 'start'], [], 'days', 1, ['task', 'days', 'start']],
    [['task', 'days', 'start'], [], 'days', 2, ['task', 'days', 'start']],
  ])('%j hiding %j, dragging %s to %i', (full, hidden, key, drop, want) => {
    expect(reorderColumns(full, hidden, key, drop)).toEqual(want);
  });

  it('drops before the first header whose middle lies right of the pointer', () => {
    expect(dropIndex([50, 150, 250], 10)).toBe(0);
    expect(dropIndex([50, 150, 250], 151)).toBe(2);
    expect(dropIndex([50, 150, 250], 900)).toBe(3);
  });

  it('stops a column at its minimum width', () => {
    expect(resizedWidth('notes', 160, -200)).toBe(60);
    expect(resizedWidth('x_Cost', 120, -100)).toBe(60);
    expect(resizedWidth('task', 200, 35)).toBe(235);
  });

  it.each([
    [undefined, null, ['id', 'task', 'days', 'start', 'end', 'percent', 'predecessor', 'resource', 'notes', 'x_Cost']],
    [['resource', 'bogus', 'task'], null, ['id', 'resource', 'task', 'days', 'start', 'end', 'percent', 'predecessor', 'notes', 'x_Cost']],
    ['not a list', ['notes', 'x_Cost'], ['id', 'task', 'notes', 'x_Cost']],
    [['x_Cost', 'x_Hidden', 'days'], ['days'], ['id', 'days', 'task']],
  ])('exports the order %j with the choice %j', (stored, chosen, want) => {
    const extras = [
      { key: 'x_Cost', name: 'Cost', shown: true },
      { key: 'x_Hidden', name: 'Hidden', shown: false },
    ];
    expect(exportColumnOrder(stored, extras, chosen)).toEqual(want);
  });
});

describe('day columns', () => {
  const tl = { start: isoToDay('2026-03-28'), days: 10, dayWidth: 16 };
  it('shades weekends and holidays, ticks Mondays and the first day in week zoom', () => {
    const c = dayColumns(tl, 'week', [1, 2, 3, 4, 5], ['2026-04-01']);
    expect(c.shades).toEqual([
      { index: 0, kind: 'weekend' },
      { index: 1, kind: 'weekend' },
      { index: 4, kind: 'holiday' },
      { index: 7, kind: 'weekend' },
      { index: 8, kind: 'weekend' },
    ]);
    expect(c.ticks).toEqual([
      { index: 0, label: '28' },
      { index: 2, label: '30' },
      { index: 9, label: '6' },
    ]);
    expect(c.months).toEqual([
      { index: 0, label: 'Mar 2026' },
      { index: 4, label: 'Apr 2026' },
    ]);
  });
  it('has only month lines in month zoom', () => {
    const c = dayColumns({ ...tl, dayWidth: 5 }, 'month', [1, 2, 3, 4, 5], ['2026-04-01']);
    expect(c.shades).toEqual([]);
    expect(c.ticks).toEqual([]);
    expect(c.months.map((m) => m.index)).toEqual([0, 4]);
  });
  it('ticks every day in day zoom and looks only at the columns asked for', () => {
    const c = dayColumns({ ...tl, dayWidth: 30 }, 'day', [1, 2, 3, 4, 5], [], 3, 6);
    expect(c.ticks.map((t) => t.label)).toEqual(['31', '1', '2']);
    expect(c.months).toEqual([{ index: 4, label: 'Apr 2026' }]);
  });
  it('answers at once for a timeline of centuries', () => {
    const rows = [{ computedStart: '0202-01-05', computedEnd: '2026-06-01' }];
    const wide = planTimeline(rows, '0202-01-05', 'day', '2026-03-02');
    expect(wide.days).toBeGreaterThan(600_000);
    const t0 = performance.now();
    const c = dayColumns(wide, 'day', [1, 2, 3, 4, 5], [], 300_000, 300_080);
    expect(c.ticks).toHaveLength(80);
    expect(performance.now() - t0).toBeLessThan(200);
  });
});

describe('bars', () => {
  const tl = { start: isoToDay('2026-03-02'), days: 60, dayWidth: 16 };
  const task = (start: string, days: number | null) => ({
    isSummary: false,
    isMilestone: false,
    computedStart: start,
    computedEnd: start,
    days,
  });
  it('draws a task of unknown days one day wide', () => {
    expect(barShape(task('2026-03-03', null), tl, MON_FRI)).toEqual({ kind: 'task', x: 16, width: 16 });
  });
  it('spans a Saturday start of 2 days to Monday', () => {
    expect(barShape(task('2026-03-07', 2), tl, MON_FRI)).toEqual({ kind: 'task', x: 5 * 16, width: 3 * 16 });
  });
  it('centres a milestone on its day', () => {
    expect(barShape({ ...task('2026-03-04', 0), isMilestone: true }, tl, MON_FRI).x).toBe(2 * 16 + 8);
  });
});

describe('dragging a bar', () => {
  const week: DragRecord = { kind: 'end', start: '2026-03-02', end: '2026-03-06', days: 5 };
  it.each([
    ['end', 7, 0, '2026-03-02', 5],
    ['end', 16, 1, '2026-03-02', 5],
    ['end', 48, 3, '2026-03-02', 6],
    ['end', -64, -4, '2026-03-02', 1],
    ['move', 40, 3, '2026-03-05', 5],
    ['move', -7.9, 0, '2026-03-02', 5],
    ['start', 32, 2, '2026-03-04', 3],
    ['start', -48, -3, '2026-02-27', 6],
  ] as const)('%s by %i px: change %i, start %s, %i days', (kind, dx, change, start, days) => {
    expect(dragPreview({ ...week, kind }, dx, 16, MON_FRI)).toEqual({ change, start, days });
  });
});

describe('dependency lines', () => {
  const at = (left: number, right: number, y: number) => ({ left, right, y });
  it.each([
    // An FS line from a bar ending on the 10th to one starting on the 11th goes straight.
    ['FS', at(0, 160, 16), at(160, 200, 48), [[160, 16], [160, 48], [160, 48]]],
    ['FS', at(0, 160, 16), at(128, 200, 48), [[160, 16], [169, 16], [169, 32], [119, 32], [119, 48], [128, 48]]],
    ['SS', at(40, 160, 16), at(80, 200, 48), [[40, 16], [40, 48], [80, 48]]],
    ['FF', at(0, 160, 16), at(10, 120, 48), [[160, 16], [160, 48], [120, 48]]],
    ['SF', at(100, 160, 80), at(10, 300, 16), [[100, 80], [91, 80], [91, 32], [309, 32], [309, 16], [300, 16]]],
  ] as const)('%s %j → %j', (type, from, to, want) => {
    expect(linkPoints(type as DependencyType, from, to)).toEqual(want);
  });
  it('rounds inner corners by at most 5 px and half of each segment', () => {
    expect(roundedPath([[0, 0], [0, 0], [10, 0]])).toBe('M0,0 L10,0');
    expect(roundedPath([[0, 0], [0, 20], [30, 20]])).toBe('M0,0 L0,15 Q0,20 5,20 L30,20');
    expect(roundedPath([[0, 0], [4, 0], [4, 20]])).toBe('M0,0 L2,0 Q4,0 4,2 L4,20');
  });
});

describe('pop-up placement', () => {
  const win = { width: 1000, height: 700 };
  it('opens under its button, right-aligned and kept inside the window', () => {
    expect(placePopup({ left: 300, right: 320, top: 100, bottom: 120 }, { width: 256, height: 150 }, win)).toEqual({ left: 64, top: 124 });
    expect(placePopup({ left: 10, right: 30, top: 100, bottom: 120 }, { width: 256, height: 150 }, win)).toEqual({ left: 8, top: 124 });
  });
  it('opens above its button near the bottom of the window', () => {
    expect(placePopup({ left: 300, right: 320, top: 600, bottom: 620 }, { width: 256, height: 150 }, win)).toEqual({ left: 64, top: 446 });
    expect(placePopup({ left: 300, right: 320, top: 100, bottom: 620 }, { width: 256, height: 150 }, win).top).toBe(8);
  });
});

describe('pane height in rows', () => {
  const S = SPARE_ROWS;
  const R = ROOM_FROM_ROWS;
  it.each([
    // height before, rows shown, height after
    [0, 6, 6], // a small plan: exactly its rows
    [6, 7, 7],
    [R + 2 * S, R - 1, R - 1], // shrunk below the size that gets room
    [0, R, R + S], // first drawing of a large plan: room below the rows
    [R + S, R + 1, R + S], // a row added within the room keeps the height
    [R + S, R + S, R + S], // the room filled to the last row
    [R + S, R + S + 1, R + 2 * S + 1], // one row more grows it
    [R + 100, R + 100 - 2 * S, R + 100], // rows taken away within twice the room keep it
    [R + 100, R + 99 - 2 * S, R + 99 - S], // one more shrinks it
    [R + 100, 0, 0], // a plan emptied
  ])('%i rows tall with %i rows gives %i', (before, rows, want) => {
    expect(paneRows(before, rows)).toBe(want);
  });

  it('never leaves a row outside the panes, nor more than twice the room below them', () => {
    let height = 0;
    // Rows added one at a time, then taken away one at a time, then a jump.
    const counts = [...Array.from({ length: 80 }, (_, i) => R - 10 + i), ...Array.from({ length: 80 }, (_, i) => R + 69 - i), 5000, 3];
    for (const rows of counts) {
      height = paneRows(height, rows);
      expect(height).toBeGreaterThanOrEqual(rows);
      expect(height - rows).toBeLessThanOrEqual(2 * S);
    }
  });

  it('changes only once every SPARE_ROWS rows added one at a time', () => {
    let height = paneRows(0, 5000);
    let changes = 0;
    for (let rows = 5001; rows <= 5000 + 4 * S; rows++) {
      const next = paneRows(height, rows);
      if (next !== height) changes++;
      height = next;
    }
    // The first SPARE_ROWS rows fill the room left at the start; each SPARE_ROWS after it grow the panes once.
    expect(changes).toBe(3);
  });
});
