// The plan's own undo history for one tab. A step is kept as the one span that
// differs between two texts (between their common prefix and suffix), so 200 steps
// of a large plan cost little more than the characters that changed.
import { commonEnds } from '../editor/commonEnds';

export const JOIN_MS = 450;
export const MAX_STEPS = 200;

/** Turns a text into another: replace `len` characters at `at` with `text`. */
interface Span {
  at: number;
  len: number;
  text: string;
}

export interface PlanHistory {
  past: Span[];
  future: Span[];
  lastAt: number | null;
  /** The text the steps lead from; a tab changed elsewhere (in source mode) starts afresh. */
  seen: string | null;
}

export function newPlanHistory(): PlanHistory {
  return { past: [], future: [], lastAt: null, seen: null };
}

/** The span that turns `from` into `to`. */
function spanBetween(from: string, to: string): Span {
  const [p, s] = commonEnds(from, to);
  return { at: p, len: from.length - p - s, text: to.slice(p, to.length - s) };
}

function apply(text: string, span: Span): string {
  return text.slice(0, span.at) + span.text + text.slice(span.at + span.len);
}

function forgetIfChangedElsewhere(h: PlanHistory, current: string): void {
  if (h.seen !== null && h.seen !== current) {
    h.past = [];
    h.future = [];
    h.lastAt = null;
  }
  h.seen = current;
}

/**
 * A new text from the plan view. Within 450 ms of the step's start it joins that
 * step, so a burst of typing undoes at once; otherwise it starts a new one.
 */
export function recordPlanChange(h: PlanHistory, previous: string, next: string, now: number = Date.now()): void {
  if (previous === next) return;
  forgetIfChangedElsewhere(h, previous);
  h.seen = next;
  const top = h.past[h.past.length - 1];
  if (top && h.lastAt !== null && now - h.lastAt <= JOIN_MS) {
    const stepStart = apply(previous, top);
    h.past[h.past.length - 1] = spanBetween(next, stepStart);
  } else {
    h.past.push(spanBetween(next, previous));
    if (h.past.length > MAX_STEPS) h.past.splice(0, h.past.length - MAX_STEPS);
    h.lastAt = now;
  }
  h.future = [];
}

/** Moves one step from one list to the other; null when there is none. */
function step(h: PlanHistory, current: string, from: Span[], to: Span[]): string | null {
  const span = from.pop();
  if (!span) return null;
  const text = apply(current, span);
  to.push(spanBetween(text, current));
  // The next edit starts a step of its own.
  h.lastAt = null;
  h.seen = text;
  return text;
}

/** The text before the last step, or null when there is none. */
export function planUndo(h: PlanHistory, current: string): string | null {
  forgetIfChangedElsewhere(h, current);
  return step(h, current, h.past, h.future);
}

export function planRedo(h: PlanHistory, current: string): string | null {
  forgetIfChangedElsewhere(h, current);
  return step(h, current, h.future, h.past);
}
