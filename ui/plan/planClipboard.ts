// The plan clipboard: one list of copied rows for the whole page, shared by every
// plan tab, until the page reloads.
import type { PlanRowCopy } from './operations';

let rows: PlanRowCopy[] = [];

export function readPlanClipboard(): PlanRowCopy[] {
  return rows;
}

export function writePlanClipboard(copies: PlanRowCopy[]): void {
  rows = copies;
}
