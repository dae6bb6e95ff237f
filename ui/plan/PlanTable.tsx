// The task table pane of the plan's Tasks view, in its first form: the rows with
// their computed values, selection and the row menu. Cells are shown, not edited,
// until the editable table takes this pane's place.
import { memo, type MouseEvent, type PointerEvent } from 'react';
import { formatPlanDate, formatPredecessors } from './cellText';
import { COLUMNS, EXTRA_COLUMN, columnWidth } from './columns';
import type { ScheduledTask } from './scheduler';
import type { ExtraColumn, PlanConfig } from './types';

export const ROW_HEIGHT = 32;
export const HEADER_HEIGHT = 46;

export interface PlanTableProps {
  rows: ScheduledTask[];
  /** Index of the first row drawn and how many; rows outside are left out. */
  first: number;
  count: number;
  config: PlanConfig;
  columns: string[];
  widths: Record<string, number>;
  extraColumns: ExtraColumn[];
  selected: ReadonlySet<number>;
  onRowPointerDown(id: number, e: PointerEvent): void;
  onRowMenu(id: number, e: MouseEvent): void;
  onToggleCollapse(id: number): void;
}

function cellText(row: ScheduledTask, key: string, config: PlanConfig): string {
  const date = (iso: string) => formatPlanDate(iso, config.dateFormat);
  switch (key) {
    case 'task':
      return row.name;
    case 'start':
      return date(row.computedStart);
    case 'end':
      return date(row.computedEnd);
    case 'days':
      return row.isSummary ? String(row.rollDays) : row.days === null ? '' : String(row.days);
    case 'percent':
      return `${row.isSummary ? row.rollPercent : row.percent}%`;
    case 'predecessor':
      return formatPredecessors(config.deps[row.id]);
    case 'resource':
      return row.resource ?? '';
    case 'notes':
      return row.notes ?? '';
    default:
      return row.extra?.[key] ?? '';
  }
}

export const PlanTable = memo(function PlanTable(props: PlanTableProps) {
  const { rows, config, columns, widths } = props;
  const keys = ['id', ...columns];
  const total = keys.reduce((n, k) => n + columnWidth(widths, k), 16);
  const collapsed = new Set(config.view.collapsed ?? []);
  const colors = config.view.colors ?? {};
  const label = (k: string) => COLUMNS[k]?.label ?? props.extraColumns.find((c) => c.key === k)?.name ?? EXTRA_COLUMN.label;
  const drawn = rows.slice(props.first, props.first + props.count);
  return (
    <div className="plan-table" style={{ width: total }} role="table" aria-label="Tasks">
      <div className="plan-thead" role="row" style={{ height: HEADER_HEIGHT }}>
        {keys.map((k) => (
          <div key={k} role="columnheader" className={`plan-th plan-th-${k}`} style={{ width: columnWidth(widths, k) }}>
            {label(k)}
          </div>
        ))}
      </div>
      <div className="plan-tbody" style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
        {drawn.map((row, i) => {
          const classes = ['plan-trow'];
          if (row.isSummary) classes.push('summary');
          if (colors[row.id]) classes.push(`hl-${colors[row.id]}`);
          if (props.selected.has(row.id)) classes.push('selected');
          classes.push(`status-${row.status}`);
          return (
            <div
              key={row.id}
              role="row"
              data-row-id={row.id}
              className={classes.join(' ')}
              aria-selected={props.selected.has(row.id)}
              style={{ top: (props.first + i) * ROW_HEIGHT, height: ROW_HEIGHT }}
              onPointerDown={(e) => {
                if (e.button === 0) props.onRowPointerDown(row.id, e);
              }}
              onContextMenu={(e) => props.onRowMenu(row.id, e)}
            >
              {keys.map((k) => (
                <div key={k} role="cell" className={`plan-td plan-td-${k}`} style={{ width: columnWidth(widths, k) }}>
                  {k === 'id' ? (
                    <span title="Click to select · right-click for row actions">{row.id}</span>
                  ) : k === 'task' ? (
                    <span className="plan-task-name" style={{ paddingLeft: 4 + 13 * Math.min(row.depth, 6) }}>
                      {row.isSummary ? (
                        <button
                          type="button"
                          className="plan-collapse"
                          title={collapsed.has(row.id) ? 'Expand' : 'Collapse'}
                          onPointerDown={(e) => e.stopPropagation()}
                          onClick={() => props.onToggleCollapse(row.id)}
                        >
                          {collapsed.has(row.id) ? '▸' : '▾'}
                        </button>
                      ) : (
                        <span className="plan-collapse-spacer" />
                      )}
                      {row.name}
                    </span>
                  ) : (
                    cellText(row, k, config)
                  )}
                </div>
              ))}
            </div>
          );
        })}
      </div>
    </div>
  );
});
