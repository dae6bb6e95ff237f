import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILTIN_HOLIDAY_PROFILES } from './holidays';
import { editCell } from './cellTestSupport';
import { tabStops } from './rowFocus';
import { parsePlan, writePlan } from './format';
import { READING_ORDER_DELAY_MS, ROW_HEIGHT } from './PlanTable';
import { writePlanClipboard } from './planClipboard';
import { PlanView, TOAST_MS } from './PlanView';
import { showPlanText } from './planViewTestSupport';
import { newPlanTemplate } from './template';
import type { ParsedPlanOk } from './types';

const TEMPLATE = newPlanTemplate('2026-03-02', []);
const THAI_DATES = BUILTIN_HOLIDAY_PROFILES[0].holidays.map((h) => h.date);

function show(initial = TEMPLATE, extra?: React.ReactNode) {
  const onSource = vi.fn();
  return { ...showPlanText(initial, { onSource, extra }), onSource };
}

function plan(text: string): ParsedPlanOk {
  const p = parsePlan(text);
  if (!p.ok) throw new Error(p.error);
  return p;
}

const row = (id: number) => document.querySelector(`[data-row-id="${id}"]`)!;
const selectedIds = () => [...document.querySelectorAll('.plan-trow.selected')].map((r) => Number(r.getAttribute('data-row-id')));
const click = (id: number, mods: { shiftKey?: boolean; ctrlKey?: boolean } = {}) =>
  fireEvent.pointerDown(row(id), { button: 0, ...mods });

beforeEach(() => {
  localStorage.clear();
  writePlanClipboard([]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('selecting rows', () => {
  it('selects one row, toggles with Ctrl, and selects a range with Shift', () => {
    show();
    click(2);
    expect(selectedIds()).toEqual([2]);
    click(4, { ctrlKey: true });
    expect(selectedIds()).toEqual([2, 4]);
    click(4, { ctrlKey: true });
    expect(selectedIds()).toEqual([2]);
    click(5);
    click(2, { shiftKey: true });
    expect(selectedIds()).toEqual([2, 3, 4, 5]);
  });

  it('takes rows hidden under a collapsed summary into a range selected upward', () => {
    const text = TEMPLATE.replace('critical: false }', 'critical: false, collapsed: [1] }');
    const { log } = show(text);
    expect(row(2)).toBeNull();
    click(4);
    click(1, { shiftKey: true });
    // The hidden rows 2 and 3 are selected too: deleting takes them all.
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(plan(log[0]).tasks.map((t) => t.name)).toEqual(['Implementation', 'Go-live']);
  });
});

describe('the toolbar', () => {
  it('adds a task at the end without a selection and selects it', () => {
    const { last } = show();
    fireEvent.click(screen.getByTitle('Add task'));
    expect(last().tasks.map((t) => [t.id, t.name])).toContainEqual([7, 'New task']);
    expect(selectedIds()).toEqual([7]);
  });

  it('adds a subtask first under the selected row, and selects it', () => {
    const { last } = show();
    click(5);
    fireEvent.click(screen.getByTitle('Add subtask under selection'));
    const p = last();
    expect(p.tasks.map((t) => t.name)).toEqual(['Phase 1', 'Kickoff', 'Define scope', 'Phase 2', 'Implementation', 'New subtask', 'Go-live']);
    expect(p.config.tree).toEqual({ 1: [2, 3], 4: [5, 7], 5: [6] });
    expect(selectedIds()).toEqual([6]);
  });

  it('adds a task after a selected summary past its children, and selects it', () => {
    const { last } = show();
    click(1);
    fireEvent.click(screen.getByTitle('Add task'));
    const p = last();
    expect(p.tasks.map((t) => t.name)).toEqual(['Phase 1', 'Kickoff', 'Define scope', 'New task', 'Phase 2', 'Implementation', 'Go-live']);
    expect(p.config.tree).toEqual({ 1: [2, 3], 5: [6, 7] });
    expect(selectedIds()).toEqual([4]);
  });

  it('copies in one view and pastes in another without predecessors', () => {
    const first = show();
    click(3);
    fireEvent.click(screen.getByTitle('Copy selected (Ctrl+C, without predecessors)'));
    expect(screen.getByRole('status').textContent).toBe('Copied 1 row');
    first.view.unmount();
    const other = show(newPlanTemplate('2026-03-02', []).replace(/\ndeps: .*\n/, '\n'));
    fireEvent.click(screen.getByTitle('Paste below (Ctrl+V)'));
    const p = other.last();
    expect(p.tasks[6]).toMatchObject({ id: 7, name: 'Define scope', days: 3 });
    expect(p.config.deps).toEqual({});
    expect(screen.getByRole('status').textContent).toBe('Pasted 1 row');
  });

  it('says there is nothing to paste, and the toast goes after 2.2 s', () => {
    vi.useFakeTimers();
    const { log } = show();
    fireEvent.click(screen.getByTitle('Paste below (Ctrl+V)'));
    expect(screen.getByRole('status').textContent).toBe('Nothing to paste');
    expect(log).toEqual([]);
    act(() => vi.advanceTimersByTime(TOAST_MS - 1));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('writes the zoom only when it differs, and keeps the shown zoom after the text goes back', () => {
    const log: string[] = [];
    const onChange = (t: string) => log.push(t);
    const view = render(<PlanView content={TEMPLATE} onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Week' }));
    expect(log).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Day' }));
    expect(plan(log[0]).config.view.zoom).toBe('day');
    view.rerender(<PlanView content={log[0]} onChange={onChange} />);
    // An undo hands back the old text; the view keeps showing its own zoom.
    view.rerender(<PlanView content={TEMPLATE} onChange={onChange} />);
    expect(screen.getByRole('button', { name: 'Day' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('gives selected rows the highlight colour chosen in the palette', () => {
    const { last } = show();
    click(2);
    click(3, { ctrlKey: true });
    fireEvent.click(screen.getByTitle('Choose highlight colour'));
    fireEvent.click(screen.getByTitle('Teal'));
    expect(last().config.view.colors).toEqual({ 2: 'teal', 3: 'teal' });
    expect(screen.getByTitle('Highlight row: Teal')).toBeTruthy();
    expect(row(2).className).toContain('hl-teal');
  });
});

describe('the menus', () => {
  it('replaces Thai holidays with "Weekends off" and says so', () => {
    const text = newPlanTemplate('2026-03-02', THAI_DATES);
    const { last } = show(text);
    expect(screen.getByTitle('Holidays: Thailand (Bank of Thailand 2026). Choosing a set replaces the current one')).toBeTruthy();
    fireEvent.click(screen.getByText('Holidays ▾'));
    expect(screen.getByRole('menuitemradio', { name: '✓Thailand (Bank of Thailand 2026) (19)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('menuitemradio', { name: /Weekends off/ }));
    expect(last().config.holidays).toEqual([]);
    expect(screen.getByRole('status').textContent).toBe('Holidays: Weekends off, 0 days');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('marks "Weekends off" after "None" on a Monday-to-Friday plan', () => {
    show(newPlanTemplate('2026-03-02', ['2026-03-04']));
    fireEvent.click(screen.getByText('Holidays ▾'));
    expect(screen.getByRole('menuitemradio', { name: /None/ }).getAttribute('aria-checked')).toBe('true');
    fireEvent.click(screen.getByRole('menuitemradio', { name: /None/ }));
    expect(screen.getByRole('status').textContent).toBe('Holidays cleared. Only working days apply');
    fireEvent.click(screen.getByText('Holidays ▾'));
    expect(screen.getByRole('menuitemradio', { name: /Weekends off/ }).getAttribute('aria-checked')).toBe('true');
  });

  it('hides a column from the Columns menu and stays open; Task cannot be hidden', () => {
    const { last } = show();
    fireEvent.click(screen.getByText('Columns ▾'));
    expect((screen.getByRole('menuitemcheckbox', { name: /Task/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: /Notes/ }));
    expect(last().config.view.hidden).toEqual(['notes']);
    expect(screen.getByRole('menu')).toBeTruthy();
    // A press outside lands on the layer and closes the menu.
    fireEvent.pointerDown(screen.getByTestId('plan-menu-layer'));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('turns the Gantt switches off and on', () => {
    const { last } = show();
    fireEvent.click(screen.getByText('Gantt ▾'));
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: /Dependency lines/ }));
    expect(last().config.view.links).toBe(false);
    fireEvent.click(screen.getByRole('menuitemcheckbox', { name: /Resource on bar/ }));
    expect(last().config.view.res).toBe(true);
  });

  it('opens the row menu on a right click and inserts above the clicked row', () => {
    const { last } = show();
    fireEvent.contextMenu(row(5), { clientX: 40, clientY: 60 });
    expect(selectedIds()).toEqual([5]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Insert above' }));
    expect(last().tasks[4].name).toBe('New task');
    expect(last().config.tree).toEqual({ 1: [2, 3], 4: [5, 6, 7] });
    expect(selectedIds()).toEqual([5]);
  });

  it('leaves a right click on a cell\'s text or input to the browser, as on any field', () => {
    show();
    for (const target of [() => row(5).querySelector('[data-col="resource"] .plan-cell-text')!, () => editCell(row(5), 'resource')!]) {
      const event = fireEvent.contextMenu(target(), { clientX: 40, clientY: 60 });
      expect(event).toBe(true);
      expect(screen.queryByRole('menuitem', { name: 'Insert above' })).toBeNull();
    }
  });
});

describe('keys', () => {
  it('leaves Delete and Ctrl+V to a field that has the focus', () => {
    const { log } = show(TEMPLATE, <input aria-label="field" />);
    click(2);
    const field = screen.getByLabelText('field');
    fireEvent.keyDown(field, { key: 'Delete' });
    fireEvent.keyDown(field, { key: 'v', ctrlKey: true });
    expect(log).toEqual([]);
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(plan(log[0]).tasks).toHaveLength(5);
    expect(selectedIds()).toEqual([]);
  });

  it('asks the workspace to save on Ctrl+S and Ctrl+Shift+S', () => {
    show();
    const saves: unknown[] = [];
    const onSave = (e: Event) => saves.push((e as CustomEvent).detail);
    window.addEventListener('penrik-save', onSave);
    fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    fireEvent.keyDown(window, { key: 'S', ctrlKey: true, shiftKey: true });
    window.removeEventListener('penrik-save', onSave);
    expect(saves).toEqual([{ shift: false }, { shift: true }]);
  });
});

describe('plans that read badly', () => {
  it('shows the reading error with "Edit the source" and writes nothing', () => {
    const { log, onSource } = show('| # | Name |\n|---|---|\n| 1 | a |\n\n```penrik-plan\nstart: 2026-03-02\n```\n');
    expect(screen.getByText(/^Can't open as a plan: the task table has no "Task" column/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Edit the source' }));
    expect(onSource).toHaveBeenCalledOnce();
    expect(log).toEqual([]);
    expect(screen.queryByRole('toolbar')).toBeNull();
  });

  it('opens with warnings and shows them on one line', () => {
    show('| Task | Start |\n|---|---|\n| a | soon |\n\n```penrik-plan\n\n```\n');
    expect(screen.getByText('⚠ No start date in the plan block, so today is used · Unreadable date: "soon" (#1)')).toBeTruthy();
  });

  it('writes today as the start of a plan without one on its first edit', () => {
    const { last } = show('| Task |\n|---|\n| a |\n\n```penrik-plan\n\n```\n');
    fireEvent.click(screen.getByTitle('Add task'));
    expect(last().config.start).toMatch(/^\d{4}-\d\d-\d\d$/);
  });
});

describe('typing in rows', () => {
  it('keeps each row edit on top of the ones before, in rows not drawn again since', () => {
    const { last } = show();
    const nameInput = (id: number) => editCell(row(id), 'task')!;
    const notesInput = (id: number) => editCell(row(id), 'notes');
    fireEvent.change(nameInput(2), { target: { value: 'Design A' } });
    fireEvent.change(nameInput(3), { target: { value: 'Build B' } });
    fireEvent.change(nameInput(2), { target: { value: 'Design AB' } });
    const names = last().tasks.map((t) => t.name);
    expect(names[1]).toBe('Design AB');
    expect(names[2]).toBe('Build B');
    // The other rows kept their cells, and a row's marks still follow the plan.
    expect(nameInput(4).value).toBe(plan(TEMPLATE).tasks[3].name);
    click(3);
    expect(selectedIds()).toEqual([3]);
    fireEvent.change(notesInput(3)!, { target: { value: 'n' } });
    expect(last().tasks[2]).toMatchObject({ name: 'Build B', notes: 'n' });
  });
});

describe('dragging a bar', () => {
  const bar = (id: number) => document.querySelector(`.plan-gantt-body g[data-row-id="${id}"]`)!;
  const width = (id: number) => Number(bar(id).querySelector('.plan-bar')!.getAttribute('width'));
  const leaf = () => plan(TEMPLATE).tasks.find((t) => !(plan(TEMPLATE).config.tree[t.id]?.length) && t.days !== 0)!;

  it('follows the pointer without writing, and writes the change once released', () => {
    const { log, last } = show();
    const id = leaf().id;
    const before = width(id);
    const handle = bar(id).querySelector('[data-handle="end"]')!;
    fireEvent.pointerDown(handle, { button: 0, clientX: 100, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 400, clientY: 10 });
    expect(width(id)).toBeGreaterThan(before);
    expect(bar(id).classList.contains('dragging')).toBe(true);
    expect(log).toHaveLength(0);
    fireEvent.pointerUp(window, { clientX: 400, clientY: 10 });
    expect(log).toHaveLength(1);
    expect(last().tasks.find((t) => t.id === id)!.days).toBeGreaterThan(leaf().days!);
    expect(bar(id).classList.contains('dragging')).toBe(false);
  });

  it('puts the bar back and writes nothing for a move of less than half a day', () => {
    const { log } = show();
    const id = leaf().id;
    const before = width(id);
    const x = bar(id).querySelector('.plan-bar')!.getAttribute('x');
    fireEvent.pointerDown(bar(id).querySelector('.plan-bar')!, { button: 0, clientX: 100, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 400, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 101, clientY: 10 });
    fireEvent.pointerUp(window, { clientX: 101, clientY: 10 });
    expect(log).toHaveLength(0);
    expect(width(id)).toBe(before);
    expect(bar(id).querySelector('.plan-bar')!.getAttribute('x')).toBe(x);
    expect(bar(id).querySelector('.plan-bar-progress')!.getAttribute('x')).toBe(x);
  });
});

describe('scrolling', () => {
  it('keeps the task table as tall as the chart as rows are added and taken away', () => {
    show();
    const heights = () => [
      parseFloat(document.querySelector<HTMLElement>('.plan-tbody-end')!.style.height),
      Number(document.querySelector('.plan-gantt-body')!.getAttribute('height')),
    ];
    expect(heights()).toEqual([6 * ROW_HEIGHT, 6 * ROW_HEIGHT]);
    fireEvent.click(screen.getByTitle('Add task'));
    fireEvent.click(screen.getByTitle('Add task'));
    expect(heights()).toEqual([8 * ROW_HEIGHT, 8 * ROW_HEIGHT]);
    fireEvent.click(screen.getByTitle('Delete task (Del)'));
    expect(heights()).toEqual([7 * ROW_HEIGHT, 7 * ROW_HEIGHT]);
  });

  it('draws the rows and bars scrolled into view in both panes, and keeps the panes level', () => {
    const base = plan(TEMPLATE);
    const tasks = Array.from({ length: 120 }, (_, i) => ({ ...base.tasks[1], id: i + 1, name: `Task ${i + 1}`, days: 1 + (i % 4) }));
    const config = { ...base.config, tree: {}, deps: {} };
    const text = writePlan(TEMPLATE, base, tasks, config, {});
    show(text);
    const chart = document.querySelector<HTMLDivElement>('.plan-chart-pane')!;
    const table = document.querySelector<HTMLDivElement>('.plan-table-pane')!;
    expect(document.querySelector('.plan-trow[data-row-id="100"]')).toBeNull();
    for (const top of [ROW_HEIGHT * 99 + 5, ROW_HEIGHT * 99 + 9]) {
      chart.scrollTop = top;
      fireEvent.scroll(chart);
    }
    expect(table.scrollTop).toBe(chart.scrollTop);
    const drawnRow = document.querySelector('.plan-trow[data-row-id="100"]')!;
    expect(drawnRow.getAttribute('data-pos')).toBe('99');
    expect(document.querySelector('.plan-gantt-body g[data-row-id="100"]')).not.toBeNull();
    expect(document.querySelector('.plan-trow[data-row-id="1"]')).toBeNull();
  });

  it('draws only what is in view of a plan spanning centuries, at either end of the chart', () => {
    // Row 1 starts in 0202; 199 more run on from 2026, each after the one before.
    const base = plan(TEMPLATE);
    const tasks = Array.from({ length: 200 }, (_, i) => ({ ...base.tasks[1], id: i + 1, name: `Task ${i + 1}`, start: i === 0 ? '0202-01-05' : i === 1 ? '2026-03-02' : null, days: 3 }));
    const deps = Object.fromEntries(tasks.slice(2).map((t) => [t.id, [{ on: t.id - 1, type: 'FS' as const, lag: 0 }]]));
    const config = { ...base.config, tree: {}, deps, view: { ...base.config.view, zoom: 'day' as const, links: true } };
    show(writePlan(TEMPLATE, base, tasks, config, {}));
    const chart = document.querySelector<HTMLDivElement>('.plan-chart-pane')!;
    const full = Number(document.querySelector('.plan-gantt-body')!.getAttribute('width'));
    const drawn = () => ({
      elements: document.querySelectorAll('.plan-gantt *').length,
      bars: document.querySelectorAll('.plan-gantt-body g[data-row-id]').length,
      links: document.querySelectorAll('.plan-dep-link').length,
    });
    // jsdom lays nothing out, so the pane keeps its first size, 1200 by 800 px: some
    // 50 days and 30 rows, and the margins around them.
    for (const [left, top, rowInView] of [
      [0, 0, 1],
      [full - 1200, 0, 2],
      [full - 1200, ROW_HEIGHT * 180, 190],
    ]) {
      chart.scrollLeft = left;
      chart.scrollTop = top;
      fireEvent.scroll(chart);
      expect(document.querySelector(`.plan-gantt-body g[data-row-id="${rowInView}"]`)).not.toBeNull();
      const d = drawn();
      expect(d.bars).toBeLessThan(60);
      expect(d.links).toBeLessThan(d.bars);
      expect(d.elements).toBeLessThan(2000);
      // The day lines drawn are those of the days scrolled to.
      const lines = [...document.querySelectorAll('.plan-gantt-body line.plan-grid')].map((l) => Number(l.getAttribute('x1')));
      expect(lines.some((x) => x >= left && x <= left + 1200)).toBe(true);
    }
  });

  const longPlan = () => {
    const base = plan(TEMPLATE);
    const tasks = Array.from({ length: 120 }, (_, i) => ({ ...base.tasks[1], id: i + 1, name: `Task ${i + 1}`, start: null, days: 1 + (i % 4) }));
    const shown = show(writePlan(TEMPLATE, base, tasks, { ...base.config, tree: {}, deps: {} }, {}));
    const chart = document.querySelector<HTMLDivElement>('.plan-chart-pane')!;
    const scrollTo = (pos: number) => {
      chart.scrollTop = ROW_HEIGHT * pos;
      fireEvent.scroll(chart);
    };
    return { ...shown, scrollTo };
  };
  it("keeps the pane scrolled last where it is when the other pane reports being levelled a frame late", () => {
    const { scrollTo } = longPlan();
    const chart = document.querySelector<HTMLDivElement>('.plan-chart-pane')!;
    const table = document.querySelector<HTMLDivElement>('.plan-table-pane')!;
    // The chart scrolls, the table is levelled with it; the chart moves on before the
    // table's scroll event comes.
    scrollTo(20);
    expect(table.scrollTop).toBe(20 * ROW_HEIGHT);
    chart.scrollTop = 60 * ROW_HEIGHT;
    fireEvent.scroll(table);
    fireEvent.scroll(chart);
    expect([chart.scrollTop, table.scrollTop]).toEqual([60 * ROW_HEIGHT, 60 * ROW_HEIGHT]);
    expect(document.querySelector('.plan-trow[data-row-id="61"]')!.getAttribute('data-pos')).toBe('60');
    expect(document.querySelector('.plan-gantt-body g[data-row-id="61"]')).not.toBeNull();
    // The chart's own late report of being levelled is let be as well.
    fireEvent.scroll(chart);
    // The table scrolled by the user still takes the chart along.
    table.scrollTop = 90 * ROW_HEIGHT;
    fireEvent.scroll(table);
    expect(chart.scrollTop).toBe(90 * ROW_HEIGHT);
    expect(document.querySelector('.plan-trow[data-row-id="91"]')!.getAttribute('data-pos')).toBe('90');
    // The chart's late report at the same offset changes nothing.
    fireEvent.scroll(chart);
    expect([chart.scrollTop, table.scrollTop]).toEqual([90 * ROW_HEIGHT, 90 * ROW_HEIGHT]);
  });

  const text = (el: Element, col: string) => el.querySelector(`[data-col="${col}"] .plan-cell-text`)!;

  it('hands the elements of rows scrolled out to rows scrolled in, each showing and editing its own task', () => {
    const { log, last, scrollTo } = longPlan();
    const first = row(1);
    const staying = row(35);
    const rowCount = document.querySelectorAll('.plan-trow').length;
    expect(text(first, 'start').textContent).toBe(plan(TEMPLATE).config.start);

    scrollTo(40);
    // Row 1's element now shows a row scrolled in, with that row's own texts, and no input.
    expect(first.isConnected).toBe(true);
    const shownId = Number(first.getAttribute('data-row-id'));
    expect(shownId).toBeGreaterThan(40);
    expect(text(first, 'task').textContent).toBe(`Task ${shownId}`);
    expect(first.querySelector('input')).toBeNull();
    expect(log).toHaveLength(0);
    // A row drawn before and after keeps its element; no more rows are drawn than before.
    expect(row(35)).toBe(staying);
    expect(document.querySelectorAll('.plan-trow').length).toBe(rowCount);

    // A cell of the handed-over element edits the task it now shows.
    fireEvent.change(editCell(first, 'task')!, { target: { value: 'Renamed' } });
    expect(last().tasks[shownId - 1].name).toBe('Renamed');
    expect(last().tasks[0].name).toBe('Task 1');
  });

  it("hands the chart's bars scrolled out to rows scrolled in, and a dragged bar handed over shows its new row", () => {
    const { log, last, scrollTo } = longPlan();
    const group = document.querySelector('.plan-gantt-body g[data-row-id="1"]')!;
    const rect = group.querySelector('.plan-bar')!;
    const home = rect.getAttribute('x');
    // Row 1's bar is dragged on by some days; every row starts on the same day.
    fireEvent.pointerDown(rect, { button: 0, clientX: 100, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 400, clientY: 10 });
    expect(rect.getAttribute('x')).not.toBe(home);

    // A scroll hands the bar's elements to a row scrolled in, drawn where that row's bar goes.
    scrollTo(60);
    expect(group.isConnected).toBe(true);
    const shown = Number(group.getAttribute('data-row-id'));
    expect(shown).toBeGreaterThan(45);
    expect(rect.getAttribute('x')).toBe(home);
    expect(group.querySelector('.plan-bar-progress')!.getAttribute('x')).toBe(home);
    expect(rect.getAttribute('y')).toBe(String((shown - 1) * ROW_HEIGHT + ROW_HEIGHT / 2 - 8));
    expect(group.classList.contains('dragging')).toBe(false);

    // Released, the drag moves row 1 alone.
    fireEvent.pointerUp(window, { clientX: 400, clientY: 10 });
    expect(log).toHaveLength(1);
    expect(last().tasks.filter((t) => t.start !== null).map((t) => t.id)).toEqual([1]);
    expect(group.getAttribute('data-row-id')).toBe(String(shown));
    expect(rect.getAttribute('x')).toBe(home);
  });

  it('leaves the row elements where they stand in the page, and gives Tab and screen readers the rows in order', () => {
    vi.useFakeTimers();
    const { scrollTo } = longPlan();
    const elements = () => [...document.querySelectorAll('.plan-trow')];
    const before = elements();
    const body = document.querySelector('.plan-tbody')!;
    const owned = () => body.getAttribute('aria-owns');
    // The first drawing writes the reading order at once.
    expect(owned()).toBe(before.map((r) => r.id).join(' '));
    // Past the rows drawn above the view: the first rows leave, the others stay.
    scrollTo(8);
    scrollTo(15);
    // The rows scrolled in took the elements of those scrolled out, none of them moved.
    expect(elements()).toEqual(before);
    expect(before[0].getAttribute('data-row-id')).not.toBe('1');
    expect(document.querySelector('.plan-trow[data-row-id="7"]')).not.toBeNull();
    const inOrder = [...before].sort((a, b) => Number(a.getAttribute('data-pos')) - Number(b.getAttribute('data-pos')));
    // While the rows move they are read in the order of their elements; once they hold
    // still, the reading order lists them in row order.
    expect(owned()).toBeNull();
    act(() => vi.advanceTimersByTime(READING_ORDER_DELAY_MS - 1));
    expect(owned()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(owned()).toBe(inOrder.map((r) => r.id).join(' '));
    vi.useRealTimers();
    expect(inOrder.map((r) => r.getAttribute('aria-rowindex'))).toEqual(inOrder.map((r) => String(Number(r.getAttribute('data-pos')) + 2)));

    // Tab from a row's last stop goes to the first stop of the row below, which is
    // elsewhere in the page, and Shift+Tab comes back.
    const last = inOrder[3];
    const below = inOrder[4];
    const notes = editCell(last, 'notes')!;
    fireEvent.keyDown(notes, { key: 'Tab' });
    // The row below is not under the pointer, so its first stop is its Task cell.
    const firstStop = below.querySelector('[data-col="task"] input')!;
    expect(document.activeElement).toBe(firstStop);
    fireEvent.keyDown(firstStop, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last.querySelector('[data-col="notes"] input'));
  });

  it('keeps the row being edited drawn, focused and typed in while it is scrolled out of view, until it is left', () => {
    const { log, last, scrollTo } = longPlan();
    const first = row(1);
    const rowCount = document.querySelectorAll('.plan-trow').length;
    // Typed over row 1's start without leaving the cell: nothing written yet.
    const start = editCell(first, 'start')!;
    fireEvent.change(start, { target: { value: '2026-09-09' } });

    for (const pos of [40, 80]) {
      scrollTo(pos);
      expect(row(1)).toBe(first);
      expect(first.getAttribute('data-pos')).toBe('0');
      expect(document.activeElement).toBe(start);
      expect(start.value).toBe('2026-09-09');
      expect(document.querySelectorAll('.plan-trow').length).toBe(rowCount + 1);
    }
    expect(log).toHaveLength(0);
    // Tab from the kept row leads on into the drawn rows, which come after it.
    const stops = tabStops(document.querySelector('.plan-tbody')!);
    expect(stops.indexOf(start)).toBeLessThan(stops.indexOf(text(row(81), 'task') as HTMLElement));

    // Leaving the cell writes what was typed into its own task; the row then goes.
    act(() => start.blur());
    expect(last().tasks[0].start).toBe('2026-09-09');
    expect(last().tasks.filter((t) => t.start === '2026-09-09').map((t) => t.id)).toEqual([1]);
    expect(document.querySelector('.plan-trow[data-row-id="1"]')).toBeNull();
    expect(document.querySelectorAll('.plan-trow').length).toBe(rowCount);
  });
});
