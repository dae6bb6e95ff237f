import { cleanup, fireEvent } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { dateInputHasPicker } from './engineDatePicker';
import { showPlanText } from './planViewTestSupport';

// Build has no start of its own: it follows Design (Wed 2026-03-04, 5 days, to Tue
// 03-10), so its computed start is Wed 03-11 and its end Fri 03-13.
const PLAN = [
  '| # | Task | Start | Days | % |',
  '| --- | --- | --- | --- | --- |',
  '| 1 | Design | 2026-03-04 | 5 | 0 |',
  '| 2 | Build |  | 3 | 0 |',
  '',
  '```penrik-plan',
  'start: 2026-03-02',
  'deps: { 2: [{ on: 1, type: FS, lag: 0 }] }',
  '```',
  '',
].join('\n');

const show = () => showPlanText(PLAN);

const pickButton = (id: number, col: 'start' | 'end') => document.querySelector<HTMLElement>(`.plan-trow[data-row-id="${id}"] [data-col="${col}"] [title="Pick a date"]`)!;
const engineInput = () => document.querySelector<HTMLInputElement>('.plan-engine-date')!;

describe('whether the date input has a picker of its own', () => {
  /** A document whose date input reports `type` once set to "date", with or without showPicker. */
  const fakeDocument = (type: string, showPicker: boolean) =>
    ({
      createElement: () => {
        const input = {};
        Object.defineProperty(input, 'type', { get: () => type, set: () => {} });
        if (showPicker) Object.assign(input, { showPicker: () => {} });
        return input;
      },
    }) as unknown as Document;
  const cases: [what: string, type: string, showPicker: boolean, has: boolean][] = [
    ['keeps its type and can show a picker', 'date', true, true],
    ['keeps its type but cannot show a picker', 'date', false, false],
    ['falls back to a text input', 'text', true, false],
  ];
  it.each(cases)('an input that %s', (_what, type, showPicker, has) => {
    expect(dateInputHasPicker(fakeDocument(type, showPicker))).toBe(has);
  });
});

describe('"Pick a date" where the engine has a date picker', () => {
  const showPicker = vi.fn<(this: HTMLInputElement) => void>();
  // Before the first table is drawn: the table asks once.
  beforeAll(() => {
    HTMLInputElement.prototype.showPicker = showPicker;
  });
  beforeEach(() => {
    showPicker.mockReset();
    localStorage.clear();
  });
  afterEach(cleanup);

  // Each date button: the row, its column and the date the picker opens on.
  const presets: [what: string, id: number, col: 'start' | 'end', preset: string][] = [
    ['an explicit start', 1, 'start', '2026-03-04'],
    ['a computed start', 2, 'start', '2026-03-11'],
    ['a computed end', 2, 'end', '2026-03-13'],
  ];
  it.each(presets)('opens the engine picker on %s at the pressed button, with no page calendar', (_what, id, col, preset) => {
    show();
    const button = pickButton(id, col);
    vi.spyOn(button, 'getBoundingClientRect').mockReturnValue(new DOMRect(300, 120, 16, 20));
    fireEvent.click(button);
    expect(showPicker).toHaveBeenCalledTimes(1);
    const input = showPicker.mock.contexts[0] as HTMLInputElement;
    expect(input).toBe(engineInput());
    expect(input.type).toBe('date');
    expect(input.value).toBe(preset);
    // The picker points at the middle of the button's bottom edge.
    expect([input.style.left, input.style.top]).toEqual(['308px', '140px']);
    // Out of the Tab order and of what screen readers read.
    expect(input.tabIndex).toBe(-1);
    expect(input.getAttribute('aria-hidden')).toBe('true');
    expect(document.querySelector('.plan-date-picker')).toBeNull();
  });

  it('commits a date picked in the engine picker to the cell last pressed', () => {
    const { log, last } = show();
    fireEvent.click(pickButton(1, 'start'));
    // Closed with no date picked (the engine fires nothing): nothing is written.
    expect(log).toHaveLength(0);
    fireEvent.click(pickButton(2, 'start'));
    fireEvent.change(engineInput(), { target: { value: '2026-03-16' } });
    expect(last().tasks.map((t) => t.start)).toEqual(['2026-03-04', '2026-03-16']);
    // An end picked changes the task's days, as an end typed does.
    fireEvent.click(pickButton(1, 'end'));
    fireEvent.change(engineInput(), { target: { value: '2026-03-12' } });
    expect(last().tasks[0]).toMatchObject({ start: '2026-03-04', days: 7 });
  });

  it('draws the page calendar when the engine refuses to show its picker', () => {
    showPicker.mockImplementation(() => {
      throw new DOMException('no user gesture', 'NotAllowedError');
    });
    const { log, last } = show();
    fireEvent.click(pickButton(2, 'start'));
    expect(document.querySelector('.plan-date-picker')).not.toBeNull();
    // A later change of the engine's input is no pick.
    fireEvent.change(engineInput(), { target: { value: '2026-03-20' } });
    expect(log).toHaveLength(0);
    fireEvent.click(document.querySelector('.plan-date-picker [data-date="2026-03-18"]')!);
    expect(last().tasks[1].start).toBe('2026-03-18');
  });
});
