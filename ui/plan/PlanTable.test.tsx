import { act, cleanup, fireEvent, render, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editCell } from './cellTestSupport';
import { READING_ORDER_DELAY_MS, ROW_HEIGHT } from './PlanTable';
import { parsePlan } from './format';
import { PlanView } from './PlanView';
import { showPlanText } from './planViewTestSupport';
import type { ParsedPlanOk } from './types';

const PLAN = [
  '| # | Task | Start | Days | % | Resource | Notes | Cost |',
  '| --- | --- | --- | --- | --- | --- | --- | --- |',
  '| 1 | Phase |  |  |  |  |  |  |',
  '| 2 | Design | 2026-03-02 | 5 | 0 | Ann |  | 10 |',
  '| 3 | Build |  | 3 | 0 | Ann |  |  |',
  '',
  '```penrik-plan',
  'start: 2026-03-02',
  'view: { zoom: week, critical: false, colors: { 2: teal, 3: "x\\" onclick=1" } }',
  'tree: { 1: [2, 3] }',
  '```',
  '',
].join('\n');

const show = () => showPlanText(PLAN);

const cell = (id: number, col: string) => document.querySelector(`.plan-trow[data-row-id="${id}"] [data-col="${col}"]`)!;
const input = (id: number, col: string) => editCell(document.querySelector(`.plan-trow[data-row-id="${id}"]`)!, col);

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('a task cell shown as text and edited in an input', () => {
  // Row 3 ("Build", 3 days, 0 %) of the plan above. Each cell: its label, what it shows
  // before, what is typed, whether it writes on every keystroke or once left, the shown
  // text afterwards, and where the typed value lands.
  const cases: [col: string, label: string, before: string, typed: string, commitOn: 'key' | 'blur', after: string, stored: (p: ParsedPlanOk) => unknown, want: unknown][] = [
    ['task', 'Task', 'Build', 'Build it', 'key', 'Build it', (p) => p.tasks[2].name, 'Build it'],
    ['days', 'Days', '3', '7', 'key', '7', (p) => p.tasks[2].days, 7],
    ['percent', '%', '0%', '40', 'key', '40%', (p) => p.tasks[2].percent, 40],
    ['resource', 'Resource', 'Ann', 'Bob', 'key', 'Bob', (p) => p.tasks[2].resource, 'Bob'],
    ['notes', 'Notes', '', 'check', 'key', 'check', (p) => p.tasks[2].notes, 'check'],
    ['start', 'Start', '2026-03-02', '2026-03-11', 'blur', '2026-03-11', (p) => p.tasks[2].start, '2026-03-11'],
    ['predecessor', 'Predecessor', '', '2', 'blur', '2', (p) => p.config.deps[3], [{ on: 2, type: 'FS', lag: 0 }]],
  ];

  it.each(cases)('%s: text until focused, an input while edited, text again once left', (col, label, before, typed, commitOn, after, stored, want) => {
    const { log, last } = show();
    const text = cell(3, col).querySelector<HTMLElement>('.plan-cell-text')!;
    // Reachable by Tab and read out as the column's text field.
    expect(text.tabIndex).toBe(0);
    expect(text.getAttribute('role')).toBe('textbox');
    expect(text.getAttribute('aria-label')).toBe(label);
    expect(text.textContent).toBe(before);
    expect(cell(3, col).querySelector('input')).toBeNull();

    // Focusing it, as a click or Tab does, puts in an input holding the focus and the text.
    act(() => text.focus());
    const field = cell(3, col).querySelector('input')!;
    expect(field).not.toBeNull();
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('aria-label')).toBe(label);
    expect(field.value || field.placeholder).toBe(before.replace('%', ''));
    expect(cell(3, col).querySelector('.plan-cell-text')).toBeNull();

    fireEvent.change(field, { target: { value: typed } });
    expect(log.length).toBe(commitOn === 'key' ? 1 : 0);
    // Escape leaves the edit as it is.
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe(typed);

    act(() => field.blur());
    expect(log.length).toBe(1);
    expect(stored(last())).toEqual(want);
    expect(cell(3, col).querySelector('input')).toBeNull();
    expect(cell(3, col).querySelector('.plan-cell-text')!.textContent).toBe(after);
  });

  it('leaves a cell untouched when it is left without a change, and shows a blank start as its computed date', () => {
    const { log } = show();
    const text = cell(3, 'start').querySelector<HTMLElement>('.plan-cell-text')!;
    expect(text.classList.contains('placeholder')).toBe(true);
    act(() => text.focus());
    const field = cell(3, 'start').querySelector('input')!;
    expect(field.value).toBe('');
    expect(field.placeholder).toBe('2026-03-02');
    act(() => field.blur());
    expect(log).toHaveLength(0);
    expect(cell(3, 'start').querySelector('.plan-cell-text')!.textContent).toBe('2026-03-02');
  });

  // Where a press on the text of row 2's Resource ("Ann") puts the caret: the point is
  // given to the page's caret lookup as the text's node and offset, or another node.
  const presses: [where: string, node: 'text' | 'other', offset: number, caret: number][] = [
    ['inside the text', 'text', 1, 1],
    ['at its start', 'text', 0, 0],
    ['off the text', 'other', 0, 3],
  ];
  it.each(presses)('puts the caret where the text was pressed: %s', (_where, node, offset, caret) => {
    show();
    const text = cell(2, 'resource').querySelector<HTMLElement>('.plan-cell-text')!;
    const lookup = (document as { caretRangeFromPoint?: unknown }).caretRangeFromPoint;
    (document as { caretRangeFromPoint?: unknown }).caretRangeFromPoint = () => {
      const range = document.createRange();
      range.setStart(node === 'text' ? text.firstChild! : cell(2, 'task'), offset);
      return range;
    };
    try {
      fireEvent.pointerDown(text, { button: 0, clientX: 5, clientY: 5 });
      act(() => text.focus());
    } finally {
      (document as { caretRangeFromPoint?: unknown }).caretRangeFromPoint = lookup;
    }
    const field = cell(2, 'resource').querySelector('input')!;
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([caret, caret]);
  });

  it('puts the caret at the end of a text cell entered from the keyboard', () => {
    show();
    act(() => cell(2, 'resource').querySelector<HTMLElement>('.plan-cell-text')!.focus());
    const field = cell(2, 'resource').querySelector('input')!;
    expect([field.selectionStart, field.selectionEnd]).toEqual([3, 3]);
    // Enter goes to the same cell a row down, which is edited in turn.
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(cell(2, 'resource').querySelector('input')).toBeNull();
    expect(document.activeElement).toBe(cell(3, 'resource').querySelector('input'));
  });
});

describe('the task table', () => {
  it('makes a row a milestone as soon as its days read 0, the Days input kept for further typing', () => {
    const { last } = show();
    expect(input(3, 'end')).not.toBeNull();
    const days = input(3, 'days')!;
    fireEvent.change(days, { target: { value: '0' } });
    expect(last().tasks[2].days).toBe(0);
    expect(input(3, 'end')).toBeNull();
    expect(cell(3, 'task').matches('.plan-task-name.milestone')).toBe(true);
    expect([days.isConnected, document.activeElement === days]).toEqual([true, true]);
    fireEvent.change(days, { target: { value: '02' } });
    expect(last().tasks[2].days).toBe(2);
    expect(document.activeElement).toBe(days);
  });

  it('lets a summary edit only its Predecessor, Resource and Notes', () => {
    show();
    for (const col of ['start', 'end', 'days']) expect(input(1, col)).toBeNull();
    expect(cell(1, 'percent').textContent).toBe('0%');
    expect(cell(1, 'percent').getAttribute('title')).toBe('Calculated from subtasks');
    for (const col of ['predecessor', 'resource', 'notes']) expect(input(1, col)).not.toBeNull();
    // A column the plan does not know is shown read-only.
    expect(cell(2, 'x_Cost').querySelector('input')).toBeNull();
    expect(cell(2, 'x_Cost').textContent).toBe('10');
  });

  it('tints only the six colours, so an unknown name reaches no class', () => {
    show();
    expect(document.querySelector('.plan-trow[data-row-id="2"]')!.className).toContain('hl-teal');
    expect(document.querySelector('.plan-trow[data-row-id="3"]')!.className).not.toContain('hl-');
  });

  it('names the date buttons by their title, not by the icon drawn in them', () => {
    show();
    const row = document.querySelector<HTMLElement>('.plan-trow[data-row-id="2"]')!;
    expect(within(row).getAllByRole('button', { name: 'Pick a date' })).toHaveLength(2);
  });

  it('shows the insert button in the row under the pointer only, and inserts below it without selecting it', () => {
    const { last } = show();
    const row = (id: number) => document.querySelector<HTMLElement>(`.plan-trow[data-row-id="${id}"]`)!;
    const insertIn = (id: number) => row(id).querySelector<HTMLButtonElement>('button[title="Insert task below"]');
    fireEvent.pointerDown(row(3), { button: 0 });
    expect(row(3).getAttribute('aria-selected')).toBe('true');
    expect([1, 2, 3].map(insertIn)).toEqual([null, null, null]);

    fireEvent.pointerEnter(row(2));
    expect([insertIn(1), insertIn(3)]).toEqual([null, null]);
    const plus = insertIn(2)!;
    expect(cell(2, 'id').contains(plus)).toBe(true);
    // Pressing it leaves the selection to the insert, not to the row it lies in.
    fireEvent.pointerDown(plus, { button: 0 });
    expect([row(2).getAttribute('aria-selected'), row(3).getAttribute('aria-selected')]).toEqual(['false', 'true']);
    fireEvent.click(plus);
    expect(last().tasks.map((t) => t.name)).toEqual(['Phase', 'Design', 'New task', 'Build']);

    fireEvent.pointerLeave(row(2));
    expect(insertIn(2)).toBeNull();
  });

  it('moves down with Enter and inserts below with Shift+Enter', async () => {
    const { last } = show();
    input(2, 'resource')!.focus();
    fireEvent.keyDown(input(2, 'resource')!, { key: 'Enter' });
    expect(document.activeElement).toBe(input(3, 'resource'));
    fireEvent.keyDown(input(3, 'resource')!, { key: 'Enter', shiftKey: true });
    expect(last().tasks).toHaveLength(4);
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(document.activeElement).toBe(input(4, 'resource'));
  });

  it('stores a typed predecessor from the editor and shows it in the cell', () => {
    const { last } = show();
    fireEvent.click(cell(3, 'start').querySelector('[title="Set predecessor"]')!);
    const field = document.querySelector('.plan-pred-editor input') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '2FS+2' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(last().config.deps[3]).toEqual([{ on: 2, type: 'FS', lag: 2 }]);
    expect(document.querySelector('.plan-pred-editor')).toBeNull();
    expect(input(3, 'predecessor')!.value).toBe('2FS+2');
    expect(cell(3, 'start').querySelector('.plan-pred-button')!.getAttribute('title')).toBe('Predecessor: 2FS+2');
  });

  // How the predecessor editor is left, with "2" typed in it: whether the focus goes back
  // to its button, and the predecessors of each text written (Escape writes none; the
  // others store what was typed, once).
  const leaving: [how: string, leave: (field: HTMLInputElement) => void, focusBack: boolean, stored: unknown[]][] = [
    ['Escape', (f) => fireEvent.keyDown(f, { key: 'Escape' }), true, []],
    ['Enter', (f) => fireEvent.keyDown(f, { key: 'Enter' }), true, [[{ on: 2, type: 'FS', lag: 0 }]]],
    ['a press elsewhere', () => fireEvent.pointerDown(cell(2, 'notes')), false, [[{ on: 2, type: 'FS', lag: 0 }]]],
  ];
  it.each(leaving)("keeps the predecessor editor's text and the focus right when it is left by %s", (_how, leave, focusBack, stored) => {
    const { log } = show();
    const button = cell(3, 'start').querySelector<HTMLElement>('[title="Set predecessor"]')!;
    fireEvent.click(button);
    const field = document.querySelector('.plan-pred-editor input') as HTMLInputElement;
    act(() => field.focus());
    fireEvent.change(field, { target: { value: '2' } });
    leave(field);
    expect(document.querySelector('.plan-pred-editor')).toBeNull();
    expect(document.activeElement === button).toBe(focusBack);
    expect(log.map((t) => (parsePlan(t) as ParsedPlanOk).config.deps[3])).toEqual(stored);
  });

  it('keeps what was typed in the details when Escape closes them, and drops blank details', () => {
    const { last, log } = show();
    fireEvent.click(cell(2, 'task').querySelector('[title="Add details / output"]')!);
    const dialog = document.querySelector('[role="dialog"][aria-label="Details: Design"]')!;
    const area = dialog.querySelector('textarea')!;
    fireEvent.change(area, { target: { value: 'Sketch the screens' } });
    fireEvent.keyDown(area, { key: 'Escape' });
    expect(document.querySelector('.plan-details')).toBeNull();
    expect(last().details[2].description).toBe('Sketch the screens');
    expect(log[log.length - 1]).toContain('Sketch the screens');
    expect(cell(2, 'task').querySelector('[title="Edit details (has content)"]')).not.toBeNull();

    fireEvent.click(cell(2, 'task').querySelector('[title="Edit details (has content)"]')!);
    fireEvent.change(document.querySelector('.plan-details textarea')!, { target: { value: '' } });
    fireEvent.click(document.querySelector('.plan-details .plan-primary')!);
    expect(last().details[2]).toBeUndefined();
    expect(log[log.length - 1]).not.toContain('Sketch the screens');
  });

  // The details dialog's other ways out, each after typing in the Description: whether
  // the dialog is gone afterwards. Every one of them writes the typed text.
  const waysOut: [way: string, leave: (dialog: Element, area: HTMLTextAreaElement) => void, closes: boolean][] = [
    ['Ctrl+Enter', (_d, area) => fireEvent.keyDown(area, { key: 'Enter', ctrlKey: true }), true],
    ['the × button', (d) => fireEvent.click(within(d as HTMLElement).getByRole('button', { name: 'Close' })), true],
    ['a press on the backdrop', () => fireEvent.pointerDown(document.querySelector('.plan-modal-backdrop')!), true],
    ['leaving the field', (_d, area) => fireEvent.focusOut(area), false],
  ];
  it.each(waysOut)('keeps what was typed in the details when left by %s', (_way, leave, closes) => {
    const { last, log } = show();
    fireEvent.click(cell(2, 'task').querySelector('[title="Add details / output"]')!);
    const dialog = document.querySelector('[role="dialog"][aria-label="Details: Design"]')!;
    const area = dialog.querySelector('textarea')!;
    fireEvent.change(area, { target: { value: 'Sketch the screens' } });
    expect(log).toHaveLength(0);
    leave(dialog, area);
    expect(document.querySelector('.plan-details') === null).toBe(closes);
    expect(last().details[2].description).toBe('Sketch the screens');
  });

  it('keeps the details open when a press lands inside the dialog', () => {
    const { log } = show();
    fireEvent.click(cell(2, 'task').querySelector('[title="Add details / output"]')!);
    fireEvent.pointerDown(document.querySelector('.plan-details')!);
    expect(document.querySelector('.plan-details')).not.toBeNull();
    expect(log).toHaveLength(0);
  });

  // The test page's date input has no picker of its own (no showPicker), so "Pick a
  // date" draws the page calendar.
  it('commits a date picked from the calendar', () => {
    const { last } = show();
    expect(document.querySelector('.plan-engine-date')).toBeNull();
    fireEvent.click(cell(2, 'start').querySelector('[title="Pick a date"]')!);
    fireEvent.click(document.querySelector('.plan-date-picker [data-date="2026-03-04"]')!);
    expect(last().tasks[1].start).toBe('2026-03-04');
    expect(document.querySelector('.plan-date-picker')).toBeNull();
  });

  const calendarCloses: [way: string, close: () => void][] = [
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['a press outside it', () => fireEvent.pointerDown(document.body)],
  ];
  it.each(calendarCloses)('closes the calendar on %s with nothing written', (_way, close) => {
    const { log } = show();
    fireEvent.click(cell(2, 'start').querySelector('[title="Pick a date"]')!);
    fireEvent.click(document.querySelector('.plan-date-picker [title="Next month"]')!);
    close();
    expect(document.querySelector('.plan-date-picker')).toBeNull();
    expect(log).toHaveLength(0);
  });
});

describe('alert icons', () => {
  // Seen on Wednesday 2026-03-11: each task's row, whether it shows an alert and its title.
  const ALERT_PLAN = [
    '| # | Task | Start | Days | % |',
    '| --- | --- | --- | --- | --- |',
    '| 1 | Past its end | 2026-03-02 | 3 | 50 |',
    '| 2 | Started, nothing done | 2026-03-09 | 5 | 0 |',
    '| 3 | Under way | 2026-03-09 | 5 | 40 |',
    '| 4 | Done | 2026-03-02 | 3 | 100 |',
    '| 5 | Not yet due | 2026-03-16 | 2 | 0 |',
    '| 6 | Past milestone | 2026-03-02 | 0 | 0 |',
    '| 7 | Starts today | 2026-03-11 | 2 | 0 |',
    '',
    '```penrik-plan',
    'start: 2026-03-02',
    '```',
    '',
  ].join('\n');
  const cases: [id: number, alert: string, title: string | null][] = [
    [1, 'overdue', 'Overdue: past End and not 100%'],
    [2, 'lateStart', 'Should have started: past Start and still 0%'],
    [3, 'none', null],
    [4, 'none', null],
    [5, 'none', null],
    [6, 'none', null],
    [7, 'none', null],
  ];

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 11, 12));
  });
  afterEach(() => vi.useRealTimers());

  it.each(cases)('row %i: %s', (id, alert, title) => {
    render(<PlanView content={ALERT_PLAN} onChange={() => {}} />);
    const marks = [...cell(id, 'task').querySelectorAll('.plan-alert')];
    expect(marks.map((m) => [m.className, m.getAttribute('title')])).toEqual(title ? [[`plan-alert plan-alert-${alert}`, title]] : []);
  });
});

describe('rows scrolled in', () => {
  // 120 tasks in groups of five: a summary over four tasks, every third of them a
  // milestone, so that the kinds of the rows scrolled out and in never line up.
  const LONG = (() => {
    const lines = ['| # | Task | Start | Days | % |', '| --- | --- | --- | --- | --- |'];
    const tree: string[] = [];
    for (let id = 1; id <= 120; id++) {
      const summary = id % 5 === 1;
      lines.push(`| ${id} | Task ${id} |  | ${summary ? '' : id % 3 === 0 ? 0 : 2} | 0 |`);
      if (summary) tree.push(`${id}: [${[1, 2, 3, 4].map((k) => id + k).join(', ')}]`);
    }
    return [...lines, '', '```penrik-plan', 'start: 2026-03-02', `tree: { ${tree.join(', ')} }`, '```', ''].join('\n');
  })();
  const kind = (el: Element) =>
    el.classList.contains('summary') ? 'summary' : el.querySelector('.plan-task-name.milestone') ? 'milestone' : 'task';

  it('take the elements of rows of their own kind, each showing its own task', async () => {
    render(<PlanView content={LONG} onChange={() => {}} />);
    const chart = document.querySelector<HTMLDivElement>('.plan-chart-pane')!;
    const before = new Map([...document.querySelectorAll('.plan-trow')].map((el) => [el, kind(el)]));
    const buttons = [...document.querySelectorAll('.plan-collapse')];
    for (const pos of [7, 23, 61]) {
      chart.scrollTop = ROW_HEIGHT * pos;
      fireEvent.scroll(chart);
      for (const el of document.querySelectorAll('.plan-trow')) {
        const id = Number(el.getAttribute('data-row-id'));
        const want = id % 5 === 1 ? 'summary' : id % 3 === 0 ? 'milestone' : 'task';
        expect([id, kind(el)]).toEqual([id, want]);
        if (before.has(el)) expect([id, before.get(el)]).toEqual([id, want]);
        expect(el.querySelector('[data-col="task"] .plan-cell-text')!.textContent).toBe(`Task ${id}`);
      }
    }
    // The summaries' collapse buttons are the ones first drawn, handed on.
    expect(buttons.every((b) => b.isConnected)).toBe(true);
    // Screen readers still get the rows in row order, once they hold still.
    await act(() => new Promise((done) => setTimeout(done, READING_ORDER_DELAY_MS)));
    const owned = document.querySelector('.plan-tbody')!.getAttribute('aria-owns')!.split(' ');
    const ids = owned.map((o) => Number(document.getElementById(o)!.getAttribute('data-row-id')));
    expect(ids).toEqual([...ids].sort((a, b) => a - b));
  });
});
