// Where the plan's two panes are scrolled to and how large they are. It is kept out of
// the plan view's state, in a small store the panes read: a scroll draws the panes'
// rows again, not the toolbar, the menus and the rest of the view around them.
import { useLayoutEffect, useMemo, useState } from 'react';
import { PlanGantt, type PlanGanttProps } from './PlanGantt';
import { PlanTable, ROW_HEIGHT, type PlanTableProps } from './PlanTable';

export interface PaneWindow {
  /** The row at the top of the panes. */
  top: number;
  /** The panes' height and the chart's width, in px. */
  height: number;
  width: number;
  /** How far the chart is scrolled sideways, in px. */
  left: number;
}

export interface PaneWindowStore {
  get(): PaneWindow;
  /** Takes the fields given; the panes hear of it only when one of them changed. */
  set(change: Partial<PaneWindow>): void;
  subscribe(listener: () => void): () => void;
}

/** Rows drawn beyond the visible ones, above and below. */
const OVERSCAN = 10;

export function createPaneWindow(initial: PaneWindow): PaneWindowStore {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(change) {
      const next = { ...current, ...change };
      if (next.top === current.top && next.height === current.height && next.width === current.width && next.left === current.left) return;
      current = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The first row drawn and how many, for a pane window. */
export function rowsInWindow(w: PaneWindow): { first: number; count: number } {
  return { first: Math.max(0, w.top - OVERSCAN), count: Math.ceil(w.height / ROW_HEIGHT) + 2 * OVERSCAN };
}

/**
 * The window as it stands, drawing the caller again when it changes. The change is
 * taken with the priority of whatever changed it (a scroll's, for a scroll).
 */
function usePaneWindow(store: PaneWindowStore): PaneWindow {
  const [w, setW] = useState(store.get);
  useLayoutEffect(() => {
    setW(store.get());
    return store.subscribe(() => setW(store.get()));
  }, [store]);
  return w;
}

/** The task table showing the rows in the panes' window. */
export function TableInWindow({ panes, ...props }: Omit<PlanTableProps, 'first' | 'count'> & { panes: PaneWindowStore }) {
  const { first, count } = rowsInWindow(usePaneWindow(panes));
  return <PlanTable {...props} first={first} count={count} />;
}

/** The chart showing the rows and the days in the panes' window. */
export function ChartInWindow({ panes, ...props }: Omit<PlanGanttProps, 'view'> & { panes: PaneWindowStore }) {
  const w = usePaneWindow(panes);
  const { first, count } = rowsInWindow(w);
  const view = useMemo(() => ({ first, count, left: w.left, width: w.width }), [first, count, w.left, w.width]);
  return <PlanGantt {...props} view={view} />;
}
