// The Gantt chart beside the task table: a header with months and days and a body
// with one row per visible task. Only the rows, day columns, lines and links inside
// the pane's window are drawn, so a plan spanning centuries stays light.
import { memo, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { isoToDay, makeWorkdayTest, type WorkdayTest } from './calendar';
import {
  HEADER_HEIGHT,
  ROW_HEIGHT,
  barShape,
  dayColumns,
  dayX,
  dragPreview,
  linkAnchors,
  linkPoints,
  roundedPath,
  todayX,
  type DayColumns,
  type DragKind,
  type DragRecord,
} from './gantt';
import { assignSlots } from './rowSlots';
import type { ScheduledTask } from './scheduler';
import type { Timeline } from './timeline';
import type { PlanConfig, Zoom } from './types';

export interface ConflictRange {
  row: number;
  from: string;
  to: string;
}

export interface ChartWindow {
  /** First row drawn and how many. */
  first: number;
  count: number;
  /** Horizontal window in px. */
  left: number;
  width: number;
}

export interface PlanGanttProps {
  rows: ScheduledTask[];
  config: PlanConfig;
  zoom: Zoom;
  timeline: Timeline;
  today: string;
  view: ChartWindow;
  /** How many rows tall the chart is (its rows when not given). */
  extent?: number;
  selected: ReadonlySet<number>;
  predHighlight?: ReadonlySet<number>;
  readOnly?: boolean;
  conflicts?: ConflictRange[];
  /** Links between rows; off in the Resources view. */
  showLinks?: boolean;
  onSelect(id: number): void;
  onBarChange?(id: number, change: { start?: string | null; days?: number }): void;
}

interface Drag {
  id: number;
  rec: DragRecord;
  x0: number;
  start: string;
  days: number;
  change: number;
}

const MARGIN_DAYS = 40;

interface BarProps {
  row: ScheduledTask;
  pos: number;
  tl: Timeline;
  test: WorkdayTest;
  pct: boolean;
  res: boolean;
  readOnly?: boolean;
  onDrag(row: ScheduledTask, kind: DragKind, e: React.PointerEvent): void;
}

const rowCentre = (i: number) => i * ROW_HEIGHT + ROW_HEIGHT / 2;

/** What elements a bar is drawn with, as `barShape` tells them apart. */
type BarKind = 'milestone' | 'summary' | 'task';
const BAR_KINDS: readonly BarKind[] = ['milestone', 'summary', 'task'];
const barKind = (r: ScheduledTask): BarKind => (r.isMilestone ? 'milestone' : r.isSummary ? 'summary' : 'task');
/** The share of a task's bar drawn as done, in whole percent. */
const barPercent = (r: ScheduledTask) => Math.round(Math.min(100, Math.max(0, r.percent)));

/** One row's bar, drawn again only when its task, place or the chart's span change. */
const GanttBar = memo(function GanttBar(props: BarProps) {
  const { row: r, pos: i, tl, test, readOnly } = props;
  const startDrag = props.onDrag;
  const config = { view: { pct: props.pct, res: props.res } };
  const centre = rowCentre;
  const c = centre(i);
  const s = barShape(r, tl, test);
  if (s.kind === 'milestone') {
    return (
      <path
        data-row-id={r.id}
        className="plan-milestone"
        d={`M${s.x},${c - 7} L${s.x + 7},${c} L${s.x},${c + 7} L${s.x - 7},${c} Z`}
        onPointerDown={(e) => startDrag(r, 'move', e)}
      />
    );
  }
  if (s.kind === 'summary') {
    const x2 = s.x + s.width;
    return (
      <path
        data-row-id={r.id}
        className="plan-summary-bar"
        d={`M${s.x},${c - 3} L${x2},${c - 3} L${x2},${c + 5} L${x2 - 5},${c + 3} L${s.x + 5},${c + 3} L${s.x},${c + 5} Z`}
        onPointerDown={(e) => startDrag(r, 'move', e)}
      />
    );
  }
  const pct = barPercent(r);
  const end = s.x + s.width;
  const pctLabel = config.view.pct && pct > 0 && pct < 100;
  return (
    <g data-row-id={r.id} className="plan-bar-group">
      <rect
        x={s.x}
        y={c - 8}
        width={s.width}
        height={16}
        rx={4}
        className={`plan-bar plan-bar-${r.status}`}
        onPointerDown={(e) => startDrag(r, 'move', e)}
      />
      <rect x={s.x} y={c - 8} width={(s.width * pct) / 100} height={16} rx={4} className="plan-bar-progress" />
      {readOnly ? null : (
        <>
          <rect x={s.x} y={c - 8} width={6} height={16} className="plan-bar-handle" data-handle="start" onPointerDown={(e) => startDrag(r, 'start', e)} />
          <rect x={end - 6} y={c - 8} width={6} height={16} className="plan-bar-handle" data-handle="end" onPointerDown={(e) => startDrag(r, 'end', e)} />
        </>
      )}
      {pctLabel ? (
        <text x={end + 6} y={c + 4} className="plan-bar-label">
          {pct}%
        </text>
      ) : null}
      {config.view.res && r.resource ? (
        <text x={end + (pctLabel ? 36 : 6)} y={c + 4} className="plan-bar-label">
          {r.resource}
        </text>
      ) : null}
    </g>
  );
});

/**
 * The chart's header: months, day ticks and the today mark. Drawn again only when the
 * columns in view change, not when rows do.
 */
const GanttHead = memo(function GanttHead(props: {
  cols: DayColumns;
  dw: number;
  zoom: Zoom;
  width: number;
  tx: number | null;
  xMin: number;
  xMax: number;
}) {
  const { cols, dw, zoom, width, tx, xMin, xMax } = props;
  return (
    <svg className="plan-gantt-head" width={width} height={HEADER_HEIGHT} aria-hidden="true">
      {cols.shades.map((s) => (
        <rect key={s.index} x={s.index * dw} y={23} width={dw} height={23} className={`plan-${s.kind}`} />
      ))}
      {cols.months.map((m) => (
        <g key={`m${m.index}`}>
          <line x1={m.index * dw} x2={m.index * dw} y1={0} y2={HEADER_HEIGHT} className="plan-grid-strong" />
          <text x={m.index * dw + 6} y={zoom === 'month' ? 28 : 15} className="plan-month-label">
            {m.label}
          </text>
        </g>
      ))}
      {cols.ticks.map((t) => (
        <text key={`t${t.index}`} x={t.index * dw + 3} y={39} className="plan-tick-label">
          {t.label}
        </text>
      ))}
      <line x1={xMin} x2={xMax} y1={45.5} y2={45.5} className="plan-grid-base" />
      {tx !== null ? <path d={`M${tx - 4},45 L${tx + 4},45 L${tx},40 Z`} className="plan-today-mark" /> : null}
    </svg>
  );
});

/** The body's day shades, grid lines and today line, drawn again only when the columns in view change. */
const GanttGrid = memo(function GanttGrid(props: { cols: DayColumns; dw: number; tx: number | null }) {
  const { cols, dw, tx } = props;
  return (
    <>
      {/* Full-height shades and lines take the body's height as 100%, so a row added or
          removed changes the body's height alone, not each of them. */}
      {cols.shades.map((s) => (
        <rect key={`c${s.index}`} x={s.index * dw} y={0} width={dw} height="100%" className={`plan-${s.kind}`} />
      ))}
      {cols.ticks.map((t) => (
        <line key={`g${t.index}`} x1={t.index * dw} x2={t.index * dw} y1={0} y2="100%" className="plan-grid" />
      ))}
      {cols.months.map((m) => (
        <line key={`G${m.index}`} x1={m.index * dw} x2={m.index * dw} y1={0} y2="100%" className="plan-grid-strong" />
      ))}
      {tx !== null ? <line x1={tx} x2={tx} y1={0} y2="100%" className="plan-today" /> : null}
    </>
  );
});

export const PlanGantt = memo(function PlanGantt(props: PlanGanttProps) {
  const { rows, config, zoom, timeline: tl, today, view } = props;
  const dw = tl.dayWidth;
  const width = tl.days * dw;
  const height = Math.max(ROW_HEIGHT, (props.extent ?? rows.length) * ROW_HEIGHT);
  // The calendar is keyed by its days, not by the arrays holding them: a plan read again
  // after a change of its settings brings new arrays with the same days, and the bars and
  // columns need not be drawn again for them.
  const workKey = config.workdays.join(',');
  const holidayKey = config.holidays.join(',');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const test = useMemo(() => makeWorkdayTest(config.workdays, config.holidays), [workKey, holidayKey]);
  // A drag moves its bar's elements directly, once per pointer move, and hands the
  // change over only when the pointer is released: the chart is not drawn again
  // while the bar follows the pointer.
  const dragRef = useRef<Drag | null>(null);
  const bodyRef = useRef<SVGSVGElement>(null);
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);
  // A scroll during a drag can hand the dragged bar's elements to another row: they are
  // then put where that row's bar goes, and the drag goes on unseen.
  const handedOver = useRef<(() => void) | null>(null);
  useLayoutEffect(() => handedOver.current?.());
  const fromCol = Math.max(0, Math.floor(view.left / dw) - MARGIN_DAYS);
  const toCol = Math.min(tl.days, Math.ceil((view.left + view.width) / dw) + MARGIN_DAYS);
  const cols = useMemo(
    () => dayColumns(tl, zoom, config.workdays, config.holidays, fromCol, toCol),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tl, zoom, workKey, holidayKey, fromCol, toCol],
  );
  const first = Math.max(0, Math.min(view.first, rows.length));
  const drawn = rows.slice(first, first + view.count);
  // Bars are keyed by slot: a row scrolled in takes the elements of a bar of its kind
  // scrolled out, so that only their places and texts change. They stay in the order of
  // their slots, so no element is moved either.
  const slotsBefore = useRef<Record<BarKind, ReadonlyMap<number, number>>>({ milestone: new Map(), summary: new Map(), task: new Map() });
  const kinds = drawn.map(barKind);
  const slots = {} as Record<BarKind, Map<number, number>>;
  for (const kind of BAR_KINDS) {
    slots[kind] = assignSlots(slotsBefore.current[kind], drawn.filter((_, k) => kinds[k] === kind).map((r) => r.id));
  }
  useLayoutEffect(() => {
    slotsBefore.current = slots;
  });
  const barSlot = (k: number) => slots[kinds[k]].get(drawn[k].id)!;
  const inSlotOrder = drawn
    .map((_, k) => k)
    .sort((a, b) => BAR_KINDS.indexOf(kinds[a]) - BAR_KINDS.indexOf(kinds[b]) || barSlot(a) - barSlot(b));
  const tx = todayX(tl, today);
  const xMin = fromCol * dw;
  const xMax = toCol * dw;

  /** Puts a bar group's elements where a shape says. */
  const placeBar = (group: Element, x: number, width: number, pct: number) => {
    const set = (sel: string, attr: string, value: number) => group.querySelector(sel)?.setAttribute(attr, String(value));
    set('.plan-bar', 'x', x);
    set('.plan-bar', 'width', width);
    set('.plan-bar-progress', 'x', x);
    set('.plan-bar-progress', 'width', (width * pct) / 100);
    set('[data-handle="start"]', 'x', x);
    set('[data-handle="end"]', 'x', x + width - 6);
    const labels = group.querySelectorAll('.plan-bar-label');
    labels.forEach((label, n) => label.setAttribute('x', String(x + width + (n === 0 ? 6 : labels.length > 1 ? 36 : 6))));
  };

  const startDrag = (row: ScheduledTask, kind: DragKind, e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    props.onSelect(row.id);
    if (props.readOnly || row.isSummary || row.isMilestone) return;
    endDrag.current?.();
    const days = row.days ?? 1;
    const d: Drag = {
      id: row.id,
      rec: { kind, start: row.computedStart, end: row.computedEnd, days },
      x0: e.clientX,
      start: row.computedStart,
      days,
      change: 0,
    };
    dragRef.current = d;
    let group = bodyRef.current?.querySelector(`g[data-row-id="${row.id}"]`) ?? null;
    group?.classList.add('dragging');
    const pct = barPercent(row);
    const home = barShape(row, tl, test);
    handedOver.current = () => {
      const shown = group?.getAttribute('data-row-id');
      if (!group || shown === String(row.id)) return;
      group.classList.remove('dragging');
      const other = rows.find((r) => String(r.id) === shown);
      if (other) {
        const s = barShape(other, tl, test);
        placeBar(group, s.x, s.width, barPercent(other));
      }
      group = null;
    };
    const move = (ev: PointerEvent) => {
      const p = dragPreview(d.rec, ev.clientX - d.x0, dw, test);
      if (p.change === d.change && p.start === d.start && p.days === d.days) return;
      Object.assign(d, p);
      if (!group) return;
      const s = barShape(row, tl, test, { start: d.start, days: d.days });
      placeBar(group, s.x, s.width, pct);
    };
    const finish = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      endDrag.current = null;
      handedOver.current = null;
      dragRef.current = null;
      // Back where the plan puts it; the change, if any, draws it anew.
      if (group) {
        group.classList.remove('dragging');
        placeBar(group, home.x, home.width, pct);
      }
    };
    const up = () => {
      finish();
      if (d.change === 0) return;
      if (d.rec.kind === 'move') props.onBarChange?.(d.id, { start: d.start });
      // An end change keeps the task's own start, so the bar only grows or shrinks.
      else if (d.rec.kind === 'end') props.onBarChange?.(d.id, { start: row.start ?? null, days: d.days });
      else props.onBarChange?.(d.id, { start: d.start, days: d.days });
    };
    endDrag.current = finish;
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const latestDrag = useRef(startDrag);
  latestDrag.current = startDrag;
  const onDrag = useMemo<BarProps['onDrag']>(() => (row, kind, e) => latestDrag.current(row, kind, e), []);

  const centre = (i: number) => i * ROW_HEIGHT + ROW_HEIGHT / 2;
  const selectedRows: number[] = [];
  const predRows: number[] = [];
  drawn.forEach((r, k) => {
    if (props.selected.has(r.id)) selectedRows.push(first + k);
    else if (props.predHighlight?.has(r.id)) predRows.push(first + k);
  });

  // Links whose two rows are both drawn; the active ones on top.
  const links: Array<{ d: string; active: boolean; key: string }> = [];
  if (props.showLinks !== false && config.view.links) {
    const at = new Map<number, number>();
    drawn.forEach((r, k) => at.set(r.id, first + k));
    for (const [k, r] of drawn.entries()) {
      for (const dep of config.deps[r.id] ?? []) {
        const j = at.get(dep.on);
        if (j === undefined) continue;
        const from = rows[j];
        const a = linkAnchors(from, tl);
        const b = linkAnchors(r, tl);
        const pts = linkPoints(dep.type, { ...a, y: centre(j) }, { ...b, y: centre(first + k) });
        links.push({
          d: roundedPath(pts),
          active: props.selected.has(r.id) || props.selected.has(dep.on),
          key: `${dep.on}-${r.id}`,
        });
      }
    }
    links.sort((p, q) => Number(p.active) - Number(q.active));
  }

  return (
    <div className="plan-gantt" style={{ width, height: height + HEADER_HEIGHT }}>
      <GanttHead cols={cols} dw={dw} zoom={zoom} width={width} tx={tx} xMin={xMin} xMax={xMax} />
      <svg ref={bodyRef} className="plan-gantt-body" width={width} height={height} role="img" aria-label="Gantt chart">
        <defs>
          <linearGradient id="plan-progress" x1="0" x2="1" y1="0" y2="0">
            <stop offset="0" stopColor="#5BA0E8" />
            <stop offset="1" stopColor="#0C447C" />
          </linearGradient>
          <marker id="plan-arrow" markerWidth="7" markerHeight="7" refX="5" refY="3" orient="auto">
            <path d="M0,0 L5,3 L0,6 Z" className="plan-arrow" />
          </marker>
          <marker id="plan-arrow-active" markerWidth="8" markerHeight="8" refX="5" refY="3" orient="auto">
            <path d="M0,0 L5,3 L0,6 Z" className="plan-arrow-active" />
          </marker>
          <pattern id="plan-conflict" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
            <rect width="6" height="6" fill="rgba(226,80,74,0.18)" />
            <line x1="0" y1="0" x2="0" y2="6" stroke="#E2504A" strokeWidth="1.4" />
          </pattern>
        </defs>
        {predRows.map((i) => (
          <rect key={`p${i}`} x={xMin} width={xMax - xMin} y={i * ROW_HEIGHT} height={ROW_HEIGHT} className="plan-row-pred" />
        ))}
        {selectedRows.map((i) => (
          <rect key={`s${i}`} x={xMin} width={xMax - xMin} y={i * ROW_HEIGHT} height={ROW_HEIGHT} className="plan-row-selected" />
        ))}
        <GanttGrid cols={cols} dw={dw} tx={tx} />
        {inSlotOrder.map((k) => (
          <GanttBar
            key={`${kinds[k]}-${barSlot(k)}`}
            row={drawn[k]}
            pos={first + k}
            tl={tl}
            test={test}
            pct={config.view.pct}
            res={config.view.res}
            readOnly={props.readOnly}
            onDrag={onDrag}
          />
        ))}
        {links.map((l) => (
          <path
            key={l.key}
            d={l.d}
            className={l.active ? 'plan-dep-link active' : 'plan-dep-link'}
            markerEnd={l.active ? 'url(#plan-arrow-active)' : 'url(#plan-arrow)'}
          />
        ))}
        {(props.conflicts ?? [])
          .filter((c) => c.row >= first && c.row < first + view.count)
          .map((c, n) => {
            const x = dayX(tl, c.from);
            const w = (isoToDay(c.to) - isoToDay(c.from) + 1) * dw;
            return (
              <rect key={`x${n}`} x={x} y={centre(c.row) - 9} width={w} height={18} className="plan-conflict" fill="url(#plan-conflict)" />
            );
          })}
      </svg>
    </div>
  );
});
