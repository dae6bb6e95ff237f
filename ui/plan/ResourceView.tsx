// The Resources view: every task under the people or teams of its Resource cell,
// beside a read-only chart that hatches the days one resource has two tasks at once.
import { useMemo, useState, type PointerEvent, type RefObject } from 'react';
import { HEADER_HEIGHT, ROW_HEIGHT, windowRange } from './gantt';
import { PlanGantt, type ConflictRange } from './PlanGantt';
import { groupResources, parentNames, resourceRows, resourceTaskTitle, type ResourceRow } from './resources';
import type { ScheduledTask } from './scheduler';
import type { Timeline } from './timeline';
import type { PlanConfig, Zoom } from './types';

export interface ResourceViewProps {
  rows: ScheduledTask[];
  config: PlanConfig;
  zoom: Zoom;
  timeline: Timeline;
  today: string;
  /** The chart pane, which "Today" scrolls. */
  chartRef: RefObject<HTMLDivElement | null>;
}

const OVERSCAN = 10;

/** The chart rows of the Resources view: headings as summaries, tasks at depth 1, ids of their own. */
export function resourceChartRows(list: ResourceRow[]): { rows: ScheduledTask[]; conflicts: ConflictRange[] } {
  const rows: ScheduledTask[] = [];
  const conflicts: ConflictRange[] = [];
  list.forEach((r, i) => {
    if (r.kind === 'resource') {
      const g = r.group;
      rows.push({
        id: i + 1,
        name: g.name,
        start: null,
        days: null,
        percent: 0,
        resource: null,
        notes: null,
        computedStart: g.start,
        computedEnd: g.end,
        rollPercent: 0,
        rollDays: g.totalDays,
        status: 'notStarted',
        isSummary: true,
        isMilestone: false,
        depth: 0,
      });
    } else {
      rows.push({ ...r.task, id: i + 1, depth: 1 });
      for (const [from, to] of r.group.conflicts.get(r.index) ?? []) conflicts.push({ row: i, from, to });
    }
  });
  return { rows, conflicts };
}

export function ResourceView(props: ResourceViewProps) {
  const { rows, config } = props;
  const list = useMemo(() => resourceRows(groupResources(rows), parentNames(rows, config.tree)), [rows, config.tree]);
  const chart = useMemo(() => resourceChartRows(list), [list]);
  const [paneW, setPaneW] = useState(280);
  const [selected, setSelected] = useState<number | null>(null);
  const [win, setWin] = useState({ top: 0, left: 0, width: 1200, height: 800 });
  const [listEl, setListEl] = useState<HTMLDivElement | null>(null);

  const [first, last] = windowRange(Math.max(0, win.top - HEADER_HEIGHT), win.height, ROW_HEIGHT, list.length, OVERSCAN);
  const sync = (from: HTMLDivElement, to: HTMLDivElement | null | undefined) => {
    if (to && to.scrollTop !== from.scrollTop) to.scrollTop = from.scrollTop;
    const chartEl = props.chartRef.current;
    setWin({
      top: from.scrollTop,
      left: chartEl?.scrollLeft ?? 0,
      width: chartEl?.clientWidth || 1200,
      height: from.clientHeight || 800,
    });
  };
  const startDivider = (e: PointerEvent<HTMLDivElement>) => {
    const x0 = e.clientX;
    const w0 = paneW;
    const move = (ev: globalThis.PointerEvent) => setPaneW(Math.min(640, Math.max(140, w0 + ev.clientX - x0)));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const selectedIds = useMemo(() => new Set(selected === null ? [] : [selected + 1]), [selected]);

  return (
    <div className="plan-body plan-resources">
      <div
        className="plan-table-pane plan-resource-pane"
        ref={setListEl}
        style={{ width: paneW }}
        onScroll={(e) => sync(e.currentTarget, props.chartRef.current)}
        onWheel={(e) => {
          if (props.chartRef.current) props.chartRef.current.scrollTop += e.deltaY;
        }}
      >
        <div className="plan-resource-list" role="list" aria-label="Resources">
          <div className="plan-thead plan-resource-head" style={{ height: HEADER_HEIGHT }}>
            Resource / Task
          </div>
          <div className="plan-tbody" style={{ height: list.length * ROW_HEIGHT, position: 'relative' }}>
            {list.slice(first, last).map((r, k) => {
              const i = first + k;
              const cls = ['plan-resource-row', r.kind === 'resource' ? 'resource' : 'task'];
              if (selected === i) cls.push('selected');
              return (
                <div
                  key={i}
                  role="listitem"
                  data-row={i}
                  className={cls.join(' ')}
                  style={{ top: i * ROW_HEIGHT, height: ROW_HEIGHT }}
                  title={r.kind === 'task' ? resourceTaskTitle(r) : undefined}
                  onClick={() => setSelected(i)}
                >
                  {r.kind === 'resource' ? (
                    <>
                      <span className="plan-resource-name">{r.group.name}</span>
                      <span className="plan-resource-total">
                        {r.group.totalDays}d · {r.group.tasks.length}
                        {r.group.conflicts.size > 0 ? ' · ⚠' : ''}
                      </span>
                    </>
                  ) : (
                    <span className="plan-resource-task">
                      {r.parent !== null ? <span className="plan-muted">{r.parent} › </span> : null}
                      {r.task.isMilestone ? '◆ ' : ''}
                      {r.task.name}
                    </span>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      </div>
      <div className="plan-pane-divider" title="Drag to resize" onPointerDown={startDivider} />
      <div className="plan-chart-pane" ref={props.chartRef} onScroll={(e) => sync(e.currentTarget, listEl)}>
        <PlanGantt
          rows={chart.rows}
          config={config}
          zoom={props.zoom}
          timeline={props.timeline}
          today={props.today}
          view={{ first, count: last - first, left: win.left, width: win.width }}
          selected={selectedIds}
          readOnly
          showLinks={false}
          conflicts={chart.conflicts}
          onSelect={(id) => setSelected(id - 1)}
        />
      </div>
    </div>
  );
}
