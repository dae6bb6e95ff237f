// The keyboard order of the task table's cells. Drawn rows stay in the page in the order
// of the elements they were given (moving an element costs it its whole layout), so
// Tab is walked here in the order of the rows instead of the page's.

/** What Tab stops at in a row: its inputs, buttons and text cells. */
const STOPS = 'input, textarea, select, button:not([tabindex="-1"]), [tabindex="0"]';

/** The Tab stops of the drawn rows under `body`: rows by their place in the table, and within a row in page order. */
export function tabStops(body: Element): HTMLElement[] {
  const rows = [...body.querySelectorAll<HTMLElement>(':scope > [data-pos]')];
  rows.sort((a, b) => Number(a.dataset.pos) - Number(b.dataset.pos));
  return rows.flatMap((r) => [...r.querySelectorAll<HTMLElement>(STOPS)]);
}

/**
 * The stop Tab (or Shift+Tab with `back`) goes to from `from` within the rows; null at
 * either end, where the focus leaves the rows, or when `from` is no stop of theirs.
 */
export function nextTabStop(body: Element, from: Element, back: boolean): HTMLElement | null {
  const stops = tabStops(body);
  const at = stops.indexOf(from as HTMLElement);
  if (at < 0) return null;
  return stops[at + (back ? -1 : 1)] ?? null;
}
