// The task table of the plan's Tasks view: a spreadsheet of the visible rows whose
// leaf cells are edited in place, with headers that reorder by dragging and resize
// by their edges. Rows outside the pane's window are left out.
import { memo, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode } from 'react';
import { formatPlanDate, formatPredecessors } from './cellText';
import { COLUMNS, EXTRA_COLUMN, columnWidth, dropIndex, resizedWidth } from './columns';
import { DatePicker } from './DatePicker';
import { engineHasDatePicker, showEnginePicker } from './engineDatePicker';
import { HEADER_HEIGHT, ROW_HEIGHT } from './gantt';
import { highlightColor } from './highlightColors';
import { PredecessorEditor } from './PredecessorEditor';
import { nextTabStop } from './rowFocus';
import { assignSlots } from './rowSlots';
import type { TaskField } from './operations';
import type { ScheduledTask } from './scheduler';
import type { ExtraColumn, PlanConfig, PlanDependency } from './types';

export { HEADER_HEIGHT, ROW_HEIGHT };

export interface PlanTableProps {
  rows: ScheduledTask[];
  /** Index of the first row drawn and how many; rows outside are left out. */
  first: number;
  count: number;
  /** How many rows tall the table is (its rows when not given). */
  extent?: number;
  config: PlanConfig;
  /** The shown columns, in order, without "#". */
  columns: string[];
  widths: Record<string, number>;
  extraColumns: ExtraColumn[];
  selected: ReadonlySet<number>;
  /** Rows whose details hold text. */
  withDetails: ReadonlySet<number>;
  predHighlight: ReadonlySet<number>;
  onRowPointerDown(id: number, e: PointerEvent): void;
  onRowMenu(id: number, e: MouseEvent): void;
  onToggleCollapse(id: number): void;
  onInsertBelow(id: number): void;
  onField(id: number, field: TaskField, text: string, computedStart: string): void;
  /** Stores a typed predecessor list; answers the text as stored. */
  onPredecessors(id: number, text: string): string;
  onOpenDetails(id: number): void;
  onPredHighlight(ids: number[] | null): void;
  onResize(key: string, width: number, done: boolean): void;
  onReorder(key: string, drop: number): void;
}

/**
 * A cell's text while it is typed: what was typed, as long as the plan's value and the
 * row the cell shows are the ones it was typed over; the plan's value otherwise. (A
 * drawn row's cells are handed to another row when it scrolls out.)
 */
function useCellText(value: string, row: number): [string, (text: string) => void] {
  const [typed, setTyped] = useState<{ text: string; value: string; row: number } | null>(null);
  const text = typed && typed.value === value && typed.row === row ? typed.text : value;
  return [text, (t: string) => setTyped({ text: t, value, row })];
}

/** How a cell hands its text to the plan: on every keystroke, or when it loses the focus. */
type CommitOn = 'key' | 'blur';

interface EditCellProps {
  row: number;
  value: string;
  /** The column's name, read out for the cell. */
  label: string;
  commitOn: CommitOn;
  /** Stores the text; may answer the text as stored. */
  onCommit(text: string): string | void;
  type?: 'text' | 'number';
  placeholder?: string;
  /** Shown after the text while it is not edited. */
  suffix?: string;
  className?: string;
  inputClassName?: string;
}

/** The offset in `el`'s text of the caret a press at the point would place; null when the point is not on its text. */
function textOffsetAt(el: HTMLElement, x: number, y: number): number | null {
  const range = typeof document.caretRangeFromPoint === 'function' ? document.caretRangeFromPoint(x, y) : null;
  if (!range || range.startContainer.parentNode !== el || el.firstChild !== range.startContainer) return null;
  return range.startOffset;
}

/**
 * A cell shown as text, with an input put in only while it has the focus: a scrolled
 * row's cells take new text as plain text, which is far cheaper to lay out than an
 * input's. Focusing it (a click, Tab, moving with Enter) turns it into the input, with
 * the caret where the text was pressed, else at the end; leaving the input turns it back. The cell belongs to one row:
 * handed to another row, it shows that row's text.
 */
function EditCell(props: EditCellProps) {
  const [text, setText] = useCellText(props.value, props.row);
  const [editing, setEditing] = useState<number | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // Where a press on the text put the caret, so that the input takes it there.
  const pressedAt = useRef<number | null>(null);
  const isEditing = editing === props.row;
  useLayoutEffect(() => {
    const el = input.current;
    if (!isEditing || !el) return;
    el.focus();
    const at = Math.min(pressedAt.current ?? el.value.length, el.value.length);
    pressedAt.current = null;
    if (el.type === 'text') el.setSelectionRange(at, at);
  }, [isEditing]);
  if (isEditing) {
    return (
      <input
        ref={input}
        className={props.inputClassName}
        type={props.type ?? 'text'}
        aria-label={props.label}
        value={text}
        placeholder={props.placeholder}
        onChange={(e) => {
          setText(e.target.value);
          if (props.commitOn === 'key') props.onCommit(e.target.value);
        }}
        onBlur={() => {
          setEditing(null);
          if (props.commitOn !== 'blur' || text === props.value) return;
          const shown = props.onCommit(text);
          if (typeof shown === 'string') setText(shown);
        }}
      />
    );
  }
  const empty = text === '';
  const classes = ['plan-cell-text'];
  if (props.className) classes.push(props.className);
  if (empty && props.placeholder) classes.push('placeholder');
  return (
    <span
      className={classes.join(' ')}
      role="textbox"
      aria-label={props.label}
      tabIndex={0}
      onPointerDown={(e) => {
        pressedAt.current = empty ? null : textOffsetAt(e.currentTarget, e.clientX, e.clientY);
      }}
      onFocus={() => setEditing(props.row)}
    >
      {(empty ? (props.placeholder ?? '') : text) + (props.suffix ?? '')}
    </span>
  );
}

const ALERTS: Record<string, string> = {
  overdue: 'Overdue: past End and not 100%',
  lateStart: 'Should have started: past Start and still 0%',
};

function focusCell(table: HTMLElement | null, pos: number, key: string) {
  const input = table?.querySelector<HTMLInputElement>(`[data-pos="${pos}"] [data-col="${key}"] input, [data-pos="${pos}"] [data-col="${key}"] [tabindex="0"]`);
  if (!input) return;
  input.focus();
  if (input instanceof HTMLInputElement && input.type === 'text') input.setSelectionRange(input.value.length, input.value.length);
}

interface PickRequest {
  id: number;
  field: 'start' | 'end';
  value: string;
  anchor: HTMLElement;
  computedStart: string;
}

interface RowActions {
  field(id: number, field: TaskField, text: string, computedStart: string): void;
  predecessors(id: number, text: string): string;
  insertBelow(id: number): void;
  toggleCollapse(id: number): void;
  openDetails(id: number): void;
  predHighlight(ids: number[] | null): void;
  rowPointerDown(id: number, e: PointerEvent): void;
  rowMenu(id: number, e: MouseEvent): void;
  pick(p: PickRequest): void;
  /** Opens the row's predecessor editor at the anchor, or closes it. */
  togglePred(id: number, anchor: HTMLElement | null): void;
  keyDown(pos: number, id: number, key: string, e: KeyboardEvent): void;
}

interface PlanRowProps {
  /** The element's id, by which the table lists its rows in order. */
  domId: string;
  row: ScheduledTask;
  pos: number;
  keys: string[];
  widths: Record<string, number>;
  dateFormat: PlanConfig['dateFormat'];
  deps: PlanDependency[] | undefined;
  color: string | undefined;
  collapsed: boolean;
  selected: boolean;
  predHighlight: boolean;
  hasDetails: boolean;
  predOpen: boolean;
  act: RowActions;
}

/** What sets the elements a row's cells hold: a summary's, a milestone's or another task's. */
type RowKind = 'summary' | 'milestone' | 'task';
const ROW_KINDS: readonly RowKind[] = ['summary', 'milestone', 'task'];
const rowKind = (r: ScheduledTask): RowKind => (r.isSummary ? 'summary' : r.isMilestone ? 'milestone' : 'task');

const NO_DEPS: PlanDependency[] = [];

/** How long the drawn rows hold still before the table's reading order is written again. */
export const READING_ORDER_DELAY_MS = 150;

/** The width of a summary's collapse button, which other tasks' names are indented by instead. */
const COLLAPSE_WIDTH = 16;

/** One row of the table, drawn again only when its task or its own marks change. */
const PlanRow = memo(function PlanRow(props: PlanRowProps) {
  const { row, pos, keys, widths, act } = props;
  // The row's element handed to another task takes the focus away, so that nothing
  // typed next lands in that task.
  const element = useRef<HTMLDivElement>(null);
  // Whether the pointer is over the row's element, which alone draws the "#" cell's
  // insert button: rows that are not pointed at hold no hidden one.
  const [hovered, setHovered] = useState(false);
  const shown = useRef(row.id);
  useLayoutEffect(() => {
    if (shown.current === row.id) return;
    shown.current = row.id;
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && element.current?.contains(focused)) focused.blur();
  }, [row.id]);
  const date = (iso: string) => formatPlanDate(iso, props.dateFormat);
  const classes = ['plan-trow'];
  if (row.isSummary) classes.push('summary');
  const hl = highlightColor(props.color);
  if (hl) classes.push(`hl-${hl.name}`);
  if (props.selected) classes.push('selected');
  if (props.predHighlight) classes.push('pred-hi');
  classes.push(`status-${row.status}`);
  // A cell is one element holding its texts and buttons; the calendar icons are drawn
  // by the buttons' and alerts' own style, so a row scrolled in brings few boxes.
  const td = (k: string, body: ReactNode, more: { className?: string; title?: string; indent?: number } = {}) => (
    <div
      key={k}
      role="cell"
      data-col={k}
      className={`plan-td plan-td-${COLUMNS[k] ? k : 'extra'}${more.className ? ` ${more.className}` : ''}`}
      title={more.title}
      style={{ width: columnWidth(widths, k), paddingLeft: more.indent }}
      onKeyDown={(e) => act.keyDown(pos, row.id, k, e)}
    >
      {body}
    </div>
  );
  const cell = (k: string) => {
    const field = (f: TaskField) => (text: string) => act.field(row.id, f, text, row.computedStart);
    const pick = (f: 'start' | 'end', value: string) => (
      <button
        type="button"
        className="plan-cell-button plan-pick"
        title="Pick a date"
        tabIndex={-1}
        onClick={(e) => act.pick({ id: row.id, field: f, value, anchor: e.currentTarget, computedStart: row.computedStart })}
      />
    );
    switch (k) {
      case 'id':
        return td(
          k,
          <>
            {row.id}
            {hovered ? (
              <button
                type="button"
                className="plan-insert-below"
                title="Insert task below"
                onPointerDown={(e) => e.stopPropagation()}
                onClick={() => act.insertBelow(row.id)}
              >
                +
              </button>
            ) : null}
          </>,
          { className: 'plan-id', title: 'Click to select · right-click for row actions' },
        );
      case 'task': {
        const alert = ALERTS[row.status];
        const has = props.hasDetails;
        // A task without a collapse button or an alert keeps their room as padding and
        // margin, so that its row holds no empty boxes. The cell's own padding comes first.
        const indent = 6 + 4 + 13 * Math.min(row.depth, 6) + (row.isSummary ? 0 : COLLAPSE_WIDTH);
        return td(
          k,
          <>
            {row.isSummary ? (
              <button
                type="button"
                className="plan-collapse"
                title={props.collapsed ? 'Expand' : 'Collapse'}
                onPointerDown={(e) => e.stopPropagation()}
                onClick={() => act.toggleCollapse(row.id)}
              >
                {props.collapsed ? '▸' : '▾'}
              </button>
            ) : null}
            <EditCell row={row.id} label="Task" commitOn="key" value={row.name} onCommit={field('name')} />
            <button
              type="button"
              className={`plan-details-button${has ? ' has' : ''}${alert ? '' : ' no-alert'}`}
              title={has ? 'Edit details (has content)' : 'Add details / output'}
              onClick={() => act.openDetails(row.id)}
            >
              ✎
            </button>
            {alert ? <span className={`plan-alert plan-alert-${row.status}`} title={alert} /> : null}
          </>,
          { className: row.isMilestone ? 'plan-task-name milestone' : 'plan-task-name', indent },
        );
      }
      case 'start': {
        if (row.isSummary) return td(k, date(row.computedStart));
        const preds = props.deps ?? NO_DEPS;
        const predText = formatPredecessors(preds);
        return td(
          k,
          <>
            <EditCell
              row={row.id}
              label="Start"
              commitOn="blur"
              value={row.start ? date(row.start) : ''}
              placeholder={date(row.computedStart)}
              onCommit={field('start')}
            />
            {pick('start', row.start ?? row.computedStart)}
            <button
              type="button"
              tabIndex={-1}
              className={preds.length > 0 ? 'plan-cell-button plan-pred-button has' : 'plan-cell-button plan-pred-button'}
              title={preds.length > 0 ? `Predecessor: ${predText}` : 'Set predecessor'}
              onPointerEnter={() => act.predHighlight(preds.map((p) => p.on))}
              onPointerLeave={() => {
                if (!props.predOpen) act.predHighlight(null);
              }}
              onClick={(e) => {
                if (props.predOpen) {
                  act.togglePred(row.id, null);
                  act.predHighlight(null);
                } else {
                  act.togglePred(row.id, e.currentTarget);
                  act.predHighlight(preds.map((p) => p.on));
                }
              }}
            >
              ⇠
            </button>
          </>,
        );
      }
      case 'end':
        if (row.isSummary || row.isMilestone) return td(k, date(row.computedEnd));
        return td(
          k,
          <>
            <EditCell row={row.id} label="End" commitOn="blur" value={date(row.computedEnd)} placeholder={date(row.computedEnd)} onCommit={field('end')} />
            {pick('end', row.computedEnd)}
          </>,
        );
      case 'days':
        if (row.isSummary) return td(k, row.rollDays, { title: 'Rolled up from subtasks (working days)' });
        return td(k, <EditCell row={row.id} label="Days" commitOn="key" type="number" value={row.days === null ? '' : String(row.days)} onCommit={field('days')} />);
      case 'percent':
        if (row.isSummary) return td(k, `${row.rollPercent}%`, { title: 'Calculated from subtasks' });
        return td(
          k,
          <EditCell
            row={row.id}
            label="%"
            commitOn="key"
            type="number"
            value={String(row.percent)}
            suffix="%"
            className="plan-pct"
            inputClassName="plan-pct-input"
            onCommit={field('percent')}
          />,
        );
      case 'predecessor':
        return td(k, <EditCell row={row.id} label="Predecessor" commitOn="blur" value={formatPredecessors(props.deps)} onCommit={(t) => act.predecessors(row.id, t)} />);
      case 'resource':
        return td(k, <EditCell row={row.id} label="Resource" commitOn="key" value={row.resource ?? ''} onCommit={field('resource')} />);
      case 'notes':
        return td(k, <EditCell row={row.id} label="Notes" commitOn="key" value={row.notes ?? ''} onCommit={field('notes')} />);
      default: {
        const text = row.extra?.[k] ?? '';
        return td(
          k,
          <span className="plan-extra" title={text}>
            {text}
          </span>,
        );
      }
    }
  };

  return (
    <div
      ref={element}
      id={props.domId}
      role="row"
      aria-rowindex={pos + 2}
      data-row-id={row.id}
      data-pos={pos}
      className={classes.join(' ')}
      aria-selected={props.selected}
      style={{ top: pos * ROW_HEIGHT, height: ROW_HEIGHT }}
      onPointerDown={(e) => {
        if (e.button === 0) act.rowPointerDown(row.id, e);
      }}
      onContextMenu={(e) => act.rowMenu(row.id, e)}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      {keys.map((k) => cell(k))}
    </div>
  );
});

export const PlanTable = memo(function PlanTable(props: PlanTableProps) {
  const { rows, config, columns, widths } = props;
  // The same column list keeps its identity, so that rows are not drawn again for it.
  const columnKey = columns.join('\u0000');
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const keys = useMemo(() => ['id', ...columns], [columnKey]);
  const total = keys.reduce((n, k) => n + columnWidth(widths, k), 16);
  const collapsed = new Set(config.view.collapsed ?? []);
  const colors = config.view.colors ?? {};
  const tableRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const rowIdPrefix = useId();
  const [predOpen, setPredOpen] = useState<{ id: number; anchor: HTMLElement } | null>(null);
  const [picker, setPicker] = useState<PickRequest | null>(null);
  // The engine's date input, when it has a picker, and the cell its picked dates go to.
  const engineInput = useRef<HTMLInputElement>(null);
  const enginePick = useRef<PickRequest | null>(null);
  const [dragging, setDragging] = useState<{ key: string; drop: number } | null>(null);
  const [guide, setGuide] = useState<number | null>(null);
  const extraName = (k: string) => props.extraColumns.find((c) => c.key === k)?.name ?? EXTRA_COLUMN.label;
  // The row holding the focus stays drawn, where it stands, when it scrolls out of the
  // window, so that the cell being edited keeps its input, its text and the focus.
  const [focusId, setFocusId] = useState<number | null>(null);
  const drawn = rows.slice(props.first, props.first + props.count);
  const drawnPos = drawn.map((_, i) => props.first + i);
  if (focusId !== null && !drawn.some((r) => r.id === focusId)) {
    const at = rows.findIndex((r) => r.id === focusId);
    // In row order, the order the rows are listed in for screen readers.
    const i = at < props.first ? 0 : drawn.length;
    if (at >= 0) {
      drawn.splice(i, 0, rows[at]);
      drawnPos.splice(i, 0, at);
    }
  }
  // Rows are keyed by slot: one scrolled in takes the elements of one scrolled out of
  // the same kind, so that only its texts change, not the elements its cells hold. A
  // drawn row whose kind changes (a milestone made by typing 0 days) keeps its slot, so
  // the cell being edited keeps its input.
  const slotsBefore = useRef<Record<RowKind, ReadonlyMap<number, number>>>({ summary: new Map(), milestone: new Map(), task: new Map() });
  const slotKind = (r: ScheduledTask) => ROW_KINDS.find((k) => slotsBefore.current[k].has(r.id)) ?? rowKind(r);
  const kinds = drawn.map(slotKind);
  const slots = {} as Record<RowKind, Map<number, number>>;
  for (const kind of ROW_KINDS) {
    slots[kind] = assignSlots(slotsBefore.current[kind], drawn.filter((_, i) => kinds[i] === kind).map((r) => r.id));
  }
  const keyOf = drawn.map((r, i) => `${kinds[i]}-${slots[kinds[i]].get(r.id)}`);
  // The rows go into the page in the order of the places their elements were made at,
  // so that an element stays where it is when it is handed to another row (first drawn,
  // that is row order); screen readers are given them in row order.
  const placesBefore = useRef<ReadonlyMap<string, number>>(new Map());
  const places = new Map(keyOf.map((k, i) => [k, placesBefore.current.get(k) ?? drawnPos[i]]));
  useLayoutEffect(() => {
    slotsBefore.current = slots;
    placesBefore.current = places;
  });
  const inRowOrder = drawn.map((_, i) => i);
  // A row's element is named by its slot, so that handing it to another row leaves its
  // name, and the reading order's references to it, as they were.
  const domIdOf = (i: number) => `${rowIdPrefix}-${keyOf[i]}`;
  const readingOrder = inRowOrder.map(domIdOf).join(' ');
  // The reading order is written when the drawn rows have held still for a moment
  // (at once when the table is first drawn), and is left out while they move: rows
  // owned through it have the engine's accessibility tree work out the page's
  // relations again whenever they change, which a scroll does every frame. Meanwhile
  // the rows are read in the order of their elements.
  const orderWritten = useRef<string | null>(null);
  useEffect(() => {
    const body = bodyRef.current;
    if (!body || orderWritten.current === readingOrder) return;
    const write = () => {
      body.setAttribute('aria-owns', readingOrder);
      orderWritten.current = readingOrder;
    };
    if (orderWritten.current === null) {
      write();
      return;
    }
    body.removeAttribute('aria-owns');
    const timer = setTimeout(write, READING_ORDER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [readingOrder]);
  const inSlotOrder = [...inRowOrder].sort((a, b) => places.get(keyOf[a])! - places.get(keyOf[b])! || (keyOf[a] < keyOf[b] ? -1 : 1));

  // What rows ask of the table and the view, through one object that keeps its identity,
  // so that a row is drawn again only when its own inputs change.
  const current = {
    field: (id: number, field: TaskField, text: string, computedStart: string) => props.onField(id, field, text, computedStart),
    predecessors: (id: number, text: string) => props.onPredecessors(id, text),
    insertBelow: (id: number) => props.onInsertBelow(id),
    toggleCollapse: (id: number) => props.onToggleCollapse(id),
    openDetails: (id: number) => props.onOpenDetails(id),
    predHighlight: (ids: number[] | null) => props.onPredHighlight(ids),
    rowPointerDown: (id: number, e: PointerEvent) => props.onRowPointerDown(id, e),
    rowMenu: (id: number, e: MouseEvent) => props.onRowMenu(id, e),
    pick: (p: PickRequest) => {
      const input = engineInput.current;
      if (input) {
        enginePick.current = p;
        if (showEnginePicker(input, p.anchor, p.value)) return;
        enginePick.current = null;
      }
      setPicker(p);
    },
    togglePred: (id: number, anchor: HTMLElement | null) => setPredOpen(anchor ? { id, anchor } : null),
    keyDown: (pos: number, id: number, key: string, e: KeyboardEvent) => {
      if (e.key === 'Tab' && !e.altKey && !e.ctrlKey && !e.metaKey) {
        const body = bodyRef.current;
        if (!body || !(e.target instanceof Element)) return;
        const next = nextTabStop(body, e.target, e.shiftKey);
        if (next) {
          e.preventDefault();
          next.focus();
        } else {
          // Out of the rows: the browser moves on from the edge of the rows' box.
          const edges = body.querySelectorAll<HTMLElement>(':scope > .plan-tab-edge');
          edges[e.shiftKey ? 0 : edges.length - 1]?.focus();
        }
        return;
      }
      if (e.key !== 'Enter' || !(e.target instanceof HTMLInputElement)) return;
      e.preventDefault();
      if (e.shiftKey || e.ctrlKey || e.metaKey) {
        props.onInsertBelow(id);
        setTimeout(() => focusCell(tableRef.current, pos + 1, key), 0);
      } else {
        (e.target as HTMLInputElement).blur();
        focusCell(tableRef.current, pos + 1, key);
      }
    },
  };
  const latest = useRef(current);
  latest.current = current;
  const act = useMemo<RowActions>(
    () => ({
      field: (...a) => latest.current.field(...a),
      predecessors: (...a) => latest.current.predecessors(...a),
      insertBelow: (...a) => latest.current.insertBelow(...a),
      toggleCollapse: (...a) => latest.current.toggleCollapse(...a),
      openDetails: (...a) => latest.current.openDetails(...a),
      predHighlight: (...a) => latest.current.predHighlight(...a),
      rowPointerDown: (...a) => latest.current.rowPointerDown(...a),
      rowMenu: (...a) => latest.current.rowMenu(...a),
      pick: (...a) => latest.current.pick(...a),
      togglePred: (...a) => latest.current.togglePred(...a),
      keyDown: (...a) => latest.current.keyDown(...a),
    }),
    [],
  );

  const startHeaderDrag = (key: string, e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || key === 'id') return;
    const heads = [...(tableRef.current?.querySelectorAll<HTMLElement>('.plan-th:not(.plan-th-id)') ?? [])];
    const middles = heads.map((h) => {
      const r = h.getBoundingClientRect();
      return r.left + r.width / 2;
    });
    const x0 = e.clientX;
    let drop: number | null = null;
    const move = (ev: globalThis.PointerEvent) => {
      if (drop === null && Math.abs(ev.clientX - x0) < 4) return;
      drop = dropIndex(middles, ev.clientX);
      setDragging({ key, drop });
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDragging(null);
      if (drop !== null) props.onReorder(key, drop);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const startResize = (key: string, e: PointerEvent<HTMLSpanElement>) => {
    e.stopPropagation();
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = columnWidth(widths, key);
    const left = tableRef.current?.getBoundingClientRect().left ?? 0;
    let w = w0;
    const move = (ev: globalThis.PointerEvent) => {
      w = resizedWidth(key, w0, ev.clientX - x0);
      setGuide(ev.clientX - left);
      props.onResize(key, w, false);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setGuide(null);
      props.onResize(key, w, true);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const predRow = predOpen ? rows.find((r) => r.id === predOpen.id) : undefined;

  return (
    <div className="plan-table" ref={tableRef} style={{ width: total }} role="table" aria-label="Tasks" aria-rowcount={rows.length + 1}>
      <div className="plan-thead" role="row" aria-rowindex={1} style={{ height: HEADER_HEIGHT }}>
        {keys.map((k) => {
          const extra = !COLUMNS[k];
          const cls = ['plan-th', `plan-th-${extra ? 'extra' : k}`];
          if (dragging?.key === k) cls.push('dragging');
          return (
            <div
              key={k}
              role="columnheader"
              data-col={k}
              className={cls.join(' ')}
              style={{ width: columnWidth(widths, k) }}
              title={extra ? `${extraName(k)}: added outside Penrik. Edit it in Source` : undefined}
              onPointerDown={(e) => startHeaderDrag(k, e)}
            >
              {extra ? `🔒 ${extraName(k)}` : COLUMNS[k].label}
              <span className="plan-col-grip" onPointerDown={(e) => startResize(k, e)} />
            </div>
          );
        })}
      </div>
      {/* The rows lie over the spacer below, which alone gives the table its height: a
          row added or removed changes only the spacer, not the box the drawn rows are
          placed in, so they are not laid out again. */}
      <div
        ref={bodyRef}
        className="plan-tbody"
        role="rowgroup"
        style={{ height: 0, position: 'relative' }}
        onFocus={(e) => {
          const id = e.target.closest('[data-row-id]')?.getAttribute('data-row-id');
          setFocusId(id ? Number(id) : null);
        }}
        onBlur={(e) => {
          if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) setFocusId(null);
        }}
      >
        <div className="plan-tab-edge" tabIndex={-1} />
        {inSlotOrder.map((i) => (
          <PlanRow
            key={keyOf[i]}
            domId={domIdOf(i)}
            row={drawn[i]}
            pos={drawnPos[i]}
            keys={keys}
            widths={widths}
            dateFormat={config.dateFormat}
            deps={config.deps[drawn[i].id]}
            color={colors[drawn[i].id]}
            collapsed={collapsed.has(drawn[i].id)}
            selected={props.selected.has(drawn[i].id)}
            predHighlight={props.predHighlight.has(drawn[i].id)}
            hasDetails={props.withDetails.has(drawn[i].id)}
            predOpen={predOpen?.id === drawn[i].id}
            act={act}
          />
        ))}
        <div className="plan-tab-edge" tabIndex={-1} />
      </div>
      <div className="plan-tbody-end" style={{ height: (props.extent ?? rows.length) * ROW_HEIGHT }} />
      {guide !== null ? <div className="plan-col-guide" style={{ left: guide }} /> : null}
      {predOpen && predRow ? (
        <PredecessorEditor
          anchor={predOpen.anchor}
          text={formatPredecessors(config.deps[predRow.id])}
          deps={config.deps[predRow.id] ?? []}
          onCommit={(t) => props.onPredecessors(predRow.id, t)}
          onClose={() => {
            setPredOpen(null);
            props.onPredHighlight(null);
          }}
        />
      ) : null}
      {picker ? (
        <DatePicker
          anchor={picker.anchor}
          value={picker.value}
          onPick={(iso) => {
            setPicker(null);
            props.onField(picker.id, picker.field, iso, picker.computedStart);
          }}
          onClose={() => setPicker(null)}
        />
      ) : null}
      {engineHasDatePicker() ? (
        <input
          ref={engineInput}
          type="date"
          className="plan-engine-date"
          tabIndex={-1}
          aria-hidden="true"
          // The engine's calendar changes the input whenever its selection moves, by a
          // day picked or by its month and year arrows: each is the date it shows picked.
          onChange={(e) => {
            const p = enginePick.current;
            const iso = e.currentTarget.value;
            if (p && iso) props.onField(p.id, p.field, iso, p.computedStart);
          }}
        />
      ) : null}
    </div>
  );
});
