// The plan view: a plan document shown in its tab as a toolbar, a warnings line and
// the Tasks or Resources view. The tab's text is the only model: every edit writes
// the plan back into the text, and the view reads it again from there (a typed cell
// touches only its row's line both ways).
import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import { shortcutLetter } from '../editor/layoutKeys';
import { todayIso } from './calendar';
import { COLUMN_MENU_LABELS, columnOrderInUse, columnWidths, hiddenColumns, reorderColumns } from './columns';
import { parsePlan, writePlan } from './format';
import { HIGHLIGHT_COLORS, highlightColor } from './highlightColors';
import { listHolidayProfiles, matchHolidayProfile, type HolidayProfile } from './holidays';
import {
  addSubtask,
  addTaskAfter,
  applyBarChange,
  applyHolidays,
  copyRows,
  editPredecessors,
  editTaskField,
  deleteTask,
  indentTask,
  insertTaskAbove,
  nextTaskId,
  outdentTask,
  pasteRows,
  renumberTasks,
  setRowColors,
  setView,
  setZoom,
  toggleCollapsed,
  toggleGanttSwitch,
  toggleHiddenColumn,
  type GanttSwitch,
  type PlanState,
  type TaskField,
} from './operations';
import { PlanGantt } from './PlanGantt';
import { detailsAreEmpty } from './planNotes';
import { ResourceView } from './ResourceView';
import { TaskDetailsDialog } from './TaskDetailsDialog';
import { readPlanClipboard, writePlanClipboard } from './planClipboard';
import { PlanTable, ROW_HEIGHT } from './PlanTable';
import { schedulePlan } from './scheduler';
import { paneRows, visibleRows } from './gantt';
import { planTimeline, todayScrollLeft } from './timeline';

export { visibleRows };
import type { ParsedPlanOk, PlanConfig, PlanDetails, PlanTask, Zoom } from './types';
import './plan.css';

export type PlanMode = 'tasks' | 'resources';

export interface PlanViewProps {
  content: string;
  onChange(text: string): void;
  onSwitchToSource?: () => void;
  onModeChange?: (mode: PlanMode) => void;
  fileActions?: ReactNode;
}

export const TOAST_MS = 2200;
const DEFAULT_TASK_PANE = 480;
const MIN_TASK_PANE = 220;
const MAX_TASK_PANE = 900;
/** Rows drawn beyond the visible ones, above and below. */
const OVERSCAN = 10;

type Menu = 'palette' | 'holidays' | 'columns' | 'gantt';

interface Selection {
  ids: number[];
  anchor: number | null;
}

const NO_SELECTION: Selection = { ids: [], anchor: null };

/** Where a click leaves the selection: a range with Shift, a toggle with Ctrl or Cmd. */
export function clickSelection(
  sel: Selection,
  order: number[],
  id: number,
  mods: { shift: boolean; toggle: boolean },
): Selection {
  if (mods.shift && sel.anchor !== null) {
    const a = order.indexOf(sel.anchor);
    const b = order.indexOf(id);
    if (a >= 0 && b >= 0) {
      return { ids: order.slice(Math.min(a, b), Math.max(a, b) + 1), anchor: sel.anchor };
    }
  }
  if (mods.toggle) {
    const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    return { ids, anchor: id };
  }
  return { ids: [id], anchor: id };
}

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, select, [contenteditable="true"], .plan-cell-text') !== null;
}

/** A toolbar button shown as an icon, named by its title. */
function iconButton(title: string, icon: string, onClick: () => void, disabled = false) {
  return (
    <button type="button" title={title} aria-label={title} disabled={disabled} onClick={onClick}>
      {icon}
    </button>
  );
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** The plan view; drawn again only when its text or its own state changes, not with the frame around it. */
export const PlanView = memo(function PlanView(props: PlanViewProps) {
  const { content, onChange, onModeChange } = props;
  const [today] = useState(() => todayIso());
  const parsed = useMemo(() => parsePlan(content), [content]);
  const [recalc, setRecalc] = useState(0);
  const schedule = useMemo(
    () => (parsed.ok ? schedulePlan(parsed.tasks, parsed.config, today) : null),
    // The counter asks for a fresh schedule with the same inputs.
    [parsed, today, recalc],
  );

  // Local state starts from the plan when the view is shown and is not read again.
  const initial = parsed.ok ? parsed.config.view : null;
  const [zoom, setZoomLocal] = useState<Zoom>(initial?.zoom ?? 'week');
  const [widths, setWidths] = useState(() => columnWidths(initial?.cols));
  const [storedOrder, setStoredOrder] = useState(() => initial?.colOrder);
  const [taskW, setTaskW] = useState(() => initial?.taskW || DEFAULT_TASK_PANE);
  const [mode, setMode] = useState<PlanMode>('tasks');
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [color, setColor] = useState('orange');
  const [toast, setToast] = useState<{ text: string; n: number } | null>(null);
  const [predMessage, setPredMessage] = useState<string | null>(null);
  const [predHighlight, setPredHighlight] = useState<ReadonlySet<number>>(() => new Set());
  const [detailsRow, setDetailsRow] = useState<number | null>(null);
  const [scrollLeft, setScrollLeft] = useState(0);
  const [paneWidth, setPaneWidth] = useState(1200);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [rowMenu, setRowMenu] = useState<{ x: number; y: number; id: number } | null>(null);
  // The row at the top of the panes: the view is drawn again only when it changes.
  const [topRow, setTopRow] = useState(0);
  const [paneHeight, setPaneHeight] = useState(800);
  const tablePane = useRef<HTMLDivElement>(null);
  const chartPane = useRef<HTMLDivElement>(null);
  // The scroll offset each pane was last given to keep level with the other.
  const levelled = useRef(new WeakMap<HTMLDivElement, number>());

  useEffect(() => {
    onModeChange?.(mode);
  }, [mode, onModeChange]);

  const showToast = useCallback((text: string) => setToast((t) => ({ text, n: (t?.n ?? 0) + 1 })), []);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const plan = parsed.ok ? parsed : null;
  const rows = schedule?.tasks ?? [];
  const shown = useMemo(() => visibleRows(rows, plan?.config.view.collapsed), [rows, plan]);
  // The panes' height in rows, kept while rows come and go one at a time.
  const [extentBefore, setExtent] = useState(() => paneRows(0, shown.length));
  const extent = paneRows(extentBefore, shown.length);
  if (extent !== extentBefore) setExtent(extent);
  // The same span keeps its object, so that the chart's bars are not drawn again for it.
  const lastTimeline = useRef<ReturnType<typeof planTimeline> | null>(null);
  const timeline = useMemo(() => {
    const next = planTimeline(rows, plan?.config.start ?? '', zoom, today);
    const last = lastTimeline.current;
    if (last && last.start === next.start && last.days === next.days && last.dayWidth === next.dayWidth) return last;
    lastTimeline.current = next;
    return next;
  }, [rows, plan, zoom, today]);
  const details = plan?.details;
  const withDetails = useMemo(
    () => new Set(Object.keys(details ?? {}).map(Number).filter((id) => !detailsAreEmpty(details![id]))),
    [details],
  );
  const selectedSet = useMemo(() => new Set(selection.ids), [selection]);
  const workdays = plan?.config.workdays;
  const holidays = plan?.config.holidays;
  // The sets are read again when a menu opens or closes, so a set saved meanwhile shows.
  const matched = useMemo(
    () => (workdays && holidays ? matchHolidayProfile({ workdays, holidays }) : undefined),
    [workdays, holidays, menu],
  );
  const matchedName = useMemo(
    () => (matched ? (listHolidayProfiles().find((p) => p.id === matched)?.name ?? 'None') : 'None'),
    [matched],
  );

  // --- write-back -------------------------------------------------------------------

  const writeBack = useCallback(
    (p: ParsedPlanOk, tasks: PlanTask[], config?: PlanConfig, details?: Record<number, PlanDetails>) => {
      let c = config ?? p.config;
      // The first write of a plan without a start stores the day it was edited.
      if (!c.start) c = { ...c, start: today };
      onChange(writePlan(content, p, tasks, c, details ?? p.details));
    },
    [content, onChange, today],
  );

  const setConfig = (fn: (c: PlanConfig) => PlanConfig) => {
    if (plan) writeBack(plan, plan.tasks, fn(plan.config));
  };

  /** A change of rows: renumbered, written back, and the selection set by position. */
  const changeRows = (fn: (s: PlanState) => PlanState | { state: PlanState; select: number | null | 'keep' }) => {
    if (!plan) return;
    const out = fn({ tasks: plan.tasks, config: plan.config });
    const { state, select } = 'select' in out ? out : { state: out, select: 'keep' as const };
    const r = renumberTasks(state, plan.details);
    writeBack(plan, r.tasks, r.config, r.details);
    if (select === null) setSelection(NO_SELECTION);
    else if (select !== 'keep') setSelection({ ids: [select + 1], anchor: select + 1 });
  };

  const tableOrder = useMemo(() => (plan ? plan.tasks.map((t) => t.id) : []), [plan]);
  const selectedInOrder = useMemo(() => tableOrder.filter((id) => selectedSet.has(id)), [tableOrder, selectedSet]);
  const last = selection.ids.length > 0 ? selection.ids[selection.ids.length - 1] : null;
  const hasSelection = selection.ids.length > 0;

  /** A row added by `op`, selected at its place once the rows are renumbered. */
  const addRow = (op: (s: PlanState) => PlanState) =>
    changeRows((s) => {
      const id = nextTaskId(s.tasks);
      const next = op(s);
      return { state: next, select: next.tasks.findIndex((t) => t.id === id) };
    });
  const addTask = (after: number | null) => addRow((s) => addTaskAfter(s, after));
  const insertAbove = (id: number) => addRow((s) => insertTaskAbove(s, id));
  const addChild = () => {
    if (last !== null) addRow((s) => addSubtask(s, last));
  };
  const indent = () => changeRows((s) => selectedInOrder.reduce((st, id) => indentTask(st, id), s));
  const outdent = () => changeRows((s) => [...selectedInOrder].reverse().reduce((st, id) => outdentTask(st, id), s));
  const remove = () => {
    if (!hasSelection) return;
    changeRows((s) => ({ state: [...selectedInOrder].reverse().reduce((st, id) => deleteTask(st, id), s), select: null }));
  };
  const copy = () => {
    if (!plan || !hasSelection) return;
    const copies = copyRows(plan, selectedInOrder);
    writePlanClipboard(copies);
    showToast(`Copied ${plural(copies.length, 'row')}`);
  };
  const paste = () => {
    const copies = readPlanClipboard();
    if (copies.length === 0) {
      showToast('Nothing to paste');
      return;
    }
    changeRows((s) => {
      const { state, index } = pasteRows(s, last, copies);
      return { state, select: index };
    });
    showToast(`Pasted ${plural(copies.length, 'row')}`);
  };
  const paint = (name: string | null) => {
    if (name) setColor(name);
    setConfig((c) => setRowColors(c, selection.ids, name));
    setMenu(null);
  };

  const scrollToToday = useCallback(() => {
    const pane = chartPane.current;
    if (pane) pane.scrollLeft = todayScrollLeft(timeline, today, pane.clientWidth);
  }, [timeline, today]);

  // The chart first shows today, once the plan can be read.
  const scrolledOnce = useRef(false);
  useEffect(() => {
    if (plan && !scrolledOnce.current) {
      scrolledOnce.current = true;
      scrollToToday();
    }
  }, [plan, scrollToToday]);

  // --- keys -------------------------------------------------------------------------

  const keyActions = useRef({ copy, paste, remove, hasSelection });
  keyActions.current = { copy, paste, remove, hasSelection };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      const k = shortcutLetter(e);
      if (mod && k === 's') {
        e.preventDefault();
        window.dispatchEvent(new CustomEvent('penrik-save', { detail: { shift: e.shiftKey } }));
        return;
      }
      if (isTypingTarget(e.target)) return;
      const a = keyActions.current;
      if (mod && k === 'c') {
        if (a.hasSelection) {
          e.preventDefault();
          a.copy();
        }
      } else if (mod && k === 'v') {
        e.preventDefault();
        a.paste();
      } else if (e.key === 'Delete' && a.hasSelection) {
        e.preventDefault();
        a.remove();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // --- failure ----------------------------------------------------------------------

  if (!parsed.ok) {
    return (
      <div className="plan-view plan-error">
        <p>Can&apos;t open as a plan: {parsed.error}</p>
        {props.onSwitchToSource ? (
          <button type="button" onClick={props.onSwitchToSource}>
            Edit the source
          </button>
        ) : null}
      </div>
    );
  }

  const config = parsed.config;
  const order = columnOrderInUse(storedOrder, parsed.extraColumns);
  const hidden = hiddenColumns(config.view.hidden);
  const columns = order.filter((k) => !hidden.includes(k));
  const profiles: HolidayProfile[] = menu === 'holidays' ? listHolidayProfiles() : [];
  const current = highlightColor(color) ?? HIGHLIGHT_COLORS[0];
  const selectedColors = selection.ids.map((id) => config.view.colors?.[id]);
  const warnings = [...parsed.warnings, ...(schedule?.warnings ?? []), ...(predMessage ? [predMessage] : [])];
  const first = Math.max(0, topRow - OVERSCAN);
  const count = Math.ceil(paneHeight / ROW_HEIGHT) + 2 * OVERSCAN;

  const writeTasks = (fn: (s: PlanState) => PlanState) => {
    const out = fn({ tasks: parsed.tasks, config });
    if (out.tasks !== parsed.tasks || out.config !== config) writeBack(parsed, out.tasks, out.config);
  };
  const onField = (id: number, field: TaskField, text: string, computedStart: string) =>
    writeTasks((s) => editTaskField(s, id, field, text, computedStart));
  const onPredecessors = (id: number, text: string): string => {
    const out = editPredecessors({ tasks: parsed.tasks, config }, id, text);
    setPredMessage(out.message);
    writeBack(parsed, out.state.tasks, out.state.config);
    return out.text;
  };
  const onBarChange = (id: number, change: { start?: string | null; days?: number }) =>
    writeTasks((s) => applyBarChange(s, id, change));
  const onBarSelect = (id: number) => setSelection({ ids: [id], anchor: id });
  const onToggleCollapse = (id: number) => setConfig((c) => toggleCollapsed(c, id));
  const onPredHighlight = (ids: number[] | null) => setPredHighlight(new Set(ids ?? []));
  const onResize = (key: string, width: number, done: boolean) => {
    const next = { ...widths, [key]: width };
    setWidths(next);
    if (done) setConfig((c) => setView(c, { cols: next }));
  };
  const onReorder = (key: string, drop: number) => {
    const next = reorderColumns(order, hidden, key, drop);
    if (next.join('\u0000') === order.join('\u0000')) return;
    setStoredOrder(next);
    setConfig((c) => setView(c, { colOrder: next }));
  };
  const commitDetails = (id: number, d: PlanDetails) => {
    const details = { ...parsed.details };
    if (detailsAreEmpty(d)) delete details[id];
    else details[id] = d;
    const before = parsed.details[id];
    const same = before ? JSON.stringify(before) === JSON.stringify(d) : detailsAreEmpty(d);
    if (!same) writeBack(parsed, parsed.tasks, config, details);
  };

  const onRowPointerDown = (id: number, e: PointerEvent) => {
    setSelection((sel) => clickSelection(sel, tableOrder, id, { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey }));
  };
  const onRowMenu = (id: number, e: MouseEvent) => {
    if (isTypingTarget(e.target)) return;
    e.preventDefault();
    if (!selection.ids.includes(id)) setSelection({ ids: [id], anchor: id });
    setRowMenu({ x: e.clientX, y: e.clientY, id });
  };
  const rowMenuItem = (label: string, run: () => void, opts: { disabled?: boolean; danger?: boolean } = {}) => (
    <button
      type="button"
      role="menuitem"
      className={opts.danger ? 'danger' : undefined}
      disabled={opts.disabled}
      onClick={() => {
        setRowMenu(null);
        run();
      }}
    >
      {label}
    </button>
  );
  const many = selection.ids.length > 1 ? ` ${selection.ids.length} rows` : '';
  const chooseZoom = (z: Zoom) => {
    setZoomLocal(z);
    if (z !== config.view.zoom) setConfig((c) => setZoom(c, z));
  };
  const onScroll = (from: HTMLDivElement | null, to: HTMLDivElement | null) => {
    if (!from) return;
    // A pane set here to keep level with the other reports that as a scroll of its own
    // a frame later, when the other may have moved on: it is not passed back, or it
    // would pull the other pane back to where it was.
    const echo = levelled.current.get(from);
    levelled.current.delete(from);
    if (echo !== from.scrollTop) {
      if (to && to.scrollTop !== from.scrollTop) {
        to.scrollTop = from.scrollTop;
        levelled.current.set(to, to.scrollTop);
      }
      setTopRow(Math.floor(from.scrollTop / ROW_HEIGHT));
      if (from.clientHeight > 0 && from.clientHeight !== paneHeight) setPaneHeight(from.clientHeight);
    }
    const chart = chartPane.current;
    if (chart) {
      setScrollLeft(chart.scrollLeft);
      if (chart.clientWidth > 0) setPaneWidth(chart.clientWidth);
    }
  };
  const startDividerDrag = (e: PointerEvent<HTMLDivElement>) => {
    const x0 = e.clientX;
    const w0 = taskW;
    let w = w0;
    const move = (ev: globalThis.PointerEvent) => {
      w = Math.min(MAX_TASK_PANE, Math.max(MIN_TASK_PANE, w0 + ev.clientX - x0));
      setTaskW(w);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (w !== w0) setConfig((c) => setView(c, { taskW: w }));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div className="plan-view">
      <div className="plan-toolbar" role="toolbar" aria-label="Plan">
        {props.fileActions ? (
          <>
            {props.fileActions}
            <span className="plan-divider" />
          </>
        ) : null}
        {mode === 'tasks' ? (
          <>
            {iconButton('Add task', '+', () => addTask(last))}
            {iconButton('Add subtask under selection', '↳', addChild, !hasSelection)}
            {iconButton('Outdent (←)', '⇤', outdent, !hasSelection)}
            {iconButton('Indent (→)', '⇥', indent, !hasSelection)}
            {iconButton('Copy selected (Ctrl+C, without predecessors)', '⧉', copy, !hasSelection)}
            {iconButton('Paste below (Ctrl+V)', '📋', paste)}
            {iconButton('Delete task (Del)', '🗑', remove, !hasSelection)}
            <button
              type="button"
              className="plan-highlight"
              title={`Highlight row: ${current.label}`}
              aria-label={`Highlight row: ${current.label}`}
              disabled={!hasSelection}
              onClick={() => paint(current.name)}
            >
              <span className="plan-highlight-bar" style={{ background: current.solid }} />
            </button>
            <button
              type="button"
              title="Choose highlight colour"
              aria-label="Choose highlight colour"
              disabled={!hasSelection}
              onClick={() => setMenu('palette')}
            >
              ▾
            </button>
            <span className="plan-divider" />
          </>
        ) : null}
        <div className="plan-zoom" role="group" aria-label="Zoom">
          {(['day', 'week', 'month'] as const).map((z) => (
            <button key={z} type="button" className={zoom === z ? 'active' : undefined} aria-pressed={zoom === z} onClick={() => chooseZoom(z)}>
              {z === 'day' ? 'Day' : z === 'week' ? 'Week' : 'Month'}
            </button>
          ))}
        </div>
        <button
          type="button"
          title="Scroll to today"
          onClick={() => {
            scrollToToday();
            showToast('Jumped to today');
          }}
        >
          Today
        </button>
        <button
          type="button"
          title="Refresh: recalculate and redraw"
          aria-label="Refresh: recalculate and redraw"
          onClick={() => {
            setRecalc((n) => n + 1);
            showToast('Refreshed');
          }}
        >
          ⟳
        </button>
        <button type="button" title={`Holidays: ${matchedName}. Choosing a set replaces the current one`} onClick={() => setMenu('holidays')}>
          Holidays ▾
        </button>
        <button type="button" title="Show or hide table columns" onClick={() => setMenu('columns')}>
          Columns ▾
        </button>
        <button type="button" title="Gantt display options" onClick={() => setMenu('gantt')}>
          Gantt ▾
        </button>
        <div className="plan-view-switch" role="tablist" aria-label="View">
          <button type="button" role="tab" aria-selected={mode === 'tasks'} title="Tasks: the plan's rows and Gantt chart" onClick={() => setMode('tasks')}>
            Tasks
          </button>
          <button type="button" role="tab" aria-selected={mode === 'resources'} title="Resources: who is busy when" onClick={() => setMode('resources')}>
            Resources
          </button>
        </div>
      </div>

      {menu ? <div className="plan-menu-layer" data-testid="plan-menu-layer" onPointerDown={() => setMenu(null)} /> : null}
      {menu === 'palette' ? (
        <div className="plan-menu plan-palette" role="menu">
          <div className="plan-swatches">
            {HIGHLIGHT_COLORS.map((c) => (
              <button
                key={c.name}
                type="button"
                role="menuitemradio"
                title={c.label}
                aria-label={c.label}
                aria-checked={selection.ids.length > 0 && selectedColors.every((x) => x === c.name)}
                className="plan-swatch"
                style={{ background: c.swatch, borderColor: c.solid }}
                onClick={() => paint(c.name)}
              />
            ))}
          </div>
          <button
            type="button"
            role="menuitemradio"
            aria-checked={selectedColors.every((x) => !x)}
            onClick={() => paint(null)}
          >
            No colour
          </button>
        </div>
      ) : null}
      {menu === 'holidays' ? (
        <div className="plan-menu" role="menu">
          {profiles.map((p) => (
            <button
              key={p.id}
              type="button"
              role="menuitemradio"
              aria-checked={p.id === matched}
              onClick={() => {
                setConfig((c) => applyHolidays(c, p));
                setMenu(null);
                showToast(`Holidays: ${p.name}, ${plural(p.holidays.length, 'day')}`);
              }}
            >
              <span className="plan-check">{p.id === matched ? '✓' : ''}</span>
              {p.name} ({p.holidays.length})
            </button>
          ))}
          <div className="plan-menu-divider" />
          <button
            type="button"
            role="menuitemradio"
            aria-checked={!matched}
            onClick={() => {
              setConfig((c) => applyHolidays(c, null));
              setMenu(null);
              showToast('Holidays cleared. Only working days apply');
            }}
          >
            <span className="plan-check">{matched ? '' : '✓'}</span>
            None (working days only)
          </button>
          <p className="plan-menu-hint">Picking a set REPLACES the current holidays. Manage sets in Settings → Plan.</p>
        </div>
      ) : null}
      {menu === 'columns' ? (
        <div className="plan-menu" role="menu">
          <div className="plan-menu-head">Show</div>
          {order.map((k) => {
            const extra = parsed.extraColumns.find((c) => c.key === k);
            return (
              <button
                key={k}
                type="button"
                role="menuitemcheckbox"
                aria-checked={!hidden.includes(k)}
                disabled={k === 'task'}
                title={k === 'task' ? 'Task is always shown' : extra ? 'Added outside Penrik, so it is read-only here' : undefined}
                onClick={() => setConfig((c) => toggleHiddenColumn(c, k))}
              >
                <span className="plan-check">{hidden.includes(k) ? '' : '✓'}</span>
                {extra ? `${extra.name} (read-only)` : COLUMN_MENU_LABELS[k]}
              </button>
            );
          })}
          <p className="plan-menu-hint">Hiding only changes the view. The data stays in the file.</p>
        </div>
      ) : null}
      {menu === 'gantt' ? (
        <div className="plan-menu" role="menu">
          <div className="plan-menu-head">Show</div>
          {(
            [
              ['links', 'Dependency lines'],
              ['pct', '% at bar end'],
              ['res', 'Resource on bar'],
            ] as Array<[GanttSwitch, string]>
          ).map(([key, label]) => (
            <button
              key={key}
              type="button"
              role="menuitemcheckbox"
              aria-checked={config.view[key]}
              onClick={() => setConfig((c) => toggleGanttSwitch(c, key))}
            >
              <span className="plan-check">{config.view[key] ? '✓' : ''}</span>
              {label}
            </button>
          ))}
        </div>
      ) : null}

      {warnings.length > 0 ? <div className="plan-warnings">⚠ {warnings.join(' · ')}</div> : null}

      {mode === 'tasks' ? (
        <div className="plan-body">
          <div
            className="plan-table-pane"
            ref={tablePane}
            style={{ width: taskW }}
            onScroll={() => onScroll(tablePane.current, chartPane.current)}
            onWheel={(e) => {
              if (chartPane.current) chartPane.current.scrollTop += e.deltaY;
            }}
          >
            <PlanTable
              rows={shown}
              first={first}
              count={count}
              extent={extent}
              config={config}
              columns={columns}
              widths={widths}
              extraColumns={parsed.extraColumns}
              selected={selectedSet}
              withDetails={withDetails}
              predHighlight={predHighlight}
              onRowPointerDown={onRowPointerDown}
              onRowMenu={onRowMenu}
              onToggleCollapse={onToggleCollapse}
              onInsertBelow={addTask}
              onField={onField}
              onPredecessors={onPredecessors}
              onOpenDetails={setDetailsRow}
              onPredHighlight={onPredHighlight}
              onResize={onResize}
              onReorder={onReorder}
            />
          </div>
          <div className="plan-pane-divider" title="Drag to resize" onPointerDown={startDividerDrag} />
          <div className="plan-chart-pane" ref={chartPane} onScroll={() => onScroll(chartPane.current, tablePane.current)}>
            <PlanGantt
              rows={shown}
              config={config}
              zoom={zoom}
              timeline={timeline}
              today={today}
              view={{ first, count, left: scrollLeft, width: paneWidth }}
              extent={extent}
              selected={selectedSet}
              predHighlight={predHighlight}
              onSelect={onBarSelect}
              onBarChange={onBarChange}
            />
          </div>
        </div>
      ) : (
        <ResourceView rows={rows} config={config} zoom={zoom} timeline={timeline} today={today} chartRef={chartPane} />
      )}
      {detailsRow !== null && parsed.tasks.some((t) => t.id === detailsRow) ? (
        <TaskDetailsDialog
          key={detailsRow}
          id={detailsRow}
          name={parsed.tasks.find((t) => t.id === detailsRow)?.name ?? ''}
          details={parsed.details[detailsRow]}
          onCommit={(d) => commitDetails(detailsRow, d)}
          onClose={() => setDetailsRow(null)}
        />
      ) : null}

      {rowMenu ? (
        <>
          <div
            className="plan-menu-layer"
            onPointerDown={() => setRowMenu(null)}
            onContextMenu={(e) => {
              e.preventDefault();
              setRowMenu(null);
            }}
          />
          <div className="plan-menu plan-row-menu" role="menu" style={{ left: rowMenu.x, top: rowMenu.y }}>
            {rowMenuItem('Insert above', () => insertAbove(rowMenu.id))}
            {rowMenuItem('Insert below', () => addTask(rowMenu.id))}
            <div className="plan-menu-divider" />
            {rowMenuItem('Indent', indent)}
            {rowMenuItem('Outdent', outdent)}
            <div className="plan-menu-divider" />
            {rowMenuItem(`Copy${many}`, copy)}
            {rowMenuItem('Paste', paste, { disabled: readPlanClipboard().length === 0 })}
            <div className="plan-menu-divider" />
            {rowMenuItem(`Delete${many}`, remove, { danger: true })}
          </div>
        </>
      ) : null}

      {toast ? (
        <div className="plan-toast" role="status" key={toast.n}>
          {toast.text}
        </div>
      ) : null}
    </div>
  );
});
