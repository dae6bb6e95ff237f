// A plan is an ordinary Markdown text with three pieces the plan owns: the task
// table, the settings block and the notes block. Reading finds them; writing
// replaces exactly those three ranges and keeps every other character.
import { hasPlanBlock, PLAN_BLOCK as BLOCK } from './planBlock';
import { parsePlanConfig, writePlanConfig } from './planConfig';
import { planMemo } from './planMemo';
import { readChangedRows, readSpliced, spliceRows } from './rowSplice';
import { parsePlanNotes, writePlanNotes } from './planNotes';
import { dateYearKey, findTables, parseTaskTable, writeTaskTable } from './taskTable';
import type { ParsedPlan, ParsedPlanOk, PlanConfig, PlanDetails, PlanTask, Range } from './types';

const FENCE = '```';
const NOTES = /```penrik-plan-notes[^\n]*\n([\s\S]*?)\n```/g;

export const NO_BLOCK_ERROR = 'No ```penrik-plan block found';

export { hasPlanBlock, hasPlanBlock as isPlanText };

function overlaps(a: Range, b: Range): boolean {
  return a[0] < b[1] && b[0] < a[1];
}

/** The first notes block that does not share text with the settings block. */
function findNotes(text: string, block: Range): { range: Range; body: string } | null {
  NOTES.lastIndex = 0;
  for (let m = NOTES.exec(text); m; m = NOTES.exec(text)) {
    const range: Range = [m.index, m.index + m[0].length];
    if (!overlaps(range, block)) return { range, body: m[1] };
    NOTES.lastIndex = m.index + 1;
  }
  return null;
}

function readNotes(body: string): Record<number, PlanDetails> {
  if (planMemo.notes?.body === body) return planMemo.notes.details;
  const details = parsePlanNotes(body);
  planMemo.notes = { body, details };
  return details;
}

export function parsePlan(text: string): ParsedPlan {
  // A text just written by replacing a few rows' lines is read by reading those lines.
  const spliced = readSpliced(text) ?? readChangedRows(text);
  if (spliced) return spliced;
  const m = BLOCK.exec(text);
  if (!m) return { ok: false, error: NO_BLOCK_ERROR };
  const blockRange: Range = [m.index, m.index + m[0].length];
  const warnings: string[] = [];
  // The settings and the notes read as last time while their blocks are unchanged.
  const memo = planMemo.config;
  let config: PlanConfig;
  if (memo && memo.body === m[1]) {
    config = memo.config;
    warnings.push(...memo.warnings);
  } else {
    config = parsePlanConfig(m[1], warnings);
    planMemo.config = { body: m[1], config, warnings: [...warnings] };
  }
  const notes = findNotes(text, blockRange);
  const notesRange = notes?.range ?? null;

  // A table inside the notes block is part of some task's details, never the plan's.
  const tables = findTables(text).filter((t) => !notesRange || !overlaps(t.range, notesRange));
  const above = tables.filter((t) => t.range[1] <= blockRange[0]);
  const table = above.length > 0 ? above[above.length - 1] : tables.find((t) => t.range[0] >= blockRange[1]);

  let tasks: PlanTask[] = [];
  let extraColumns: ParsedPlanOk['extraColumns'] = [];
  let read: ReturnType<typeof parseTaskTable> | null = null;
  if (table) {
    read = parseTaskTable(table.lines, config, warnings);
    if (!read.ok) return read;
    tasks = read.tasks;
    extraColumns = read.extraColumns;
  }
  const parsed: ParsedPlanOk = {
    ok: true,
    tasks,
    config,
    details: notes ? readNotes(notes.body) : {},
    tableRange: table ? table.range : null,
    blockRange,
    notesRange,
    extraColumns,
    warnings,
  };
  if (read?.ok) {
    let own = 0;
    for (const w of read.rowWarnings) if (w) own += w.length;
    planMemo.lastRead = {
      text,
      parsed,
      headWarnings: warnings.slice(0, warnings.length - own),
      rowWarnings: read.rowWarnings,
      columns: read.columns,
      yearKey: dateYearKey(config),
      ownIds: read.ownIds,
      rowLines: read.rowLines,
      blankHeader: read.blankHeader,
      firstRow: table!.range[0] + table!.lines[0].length + table!.lines[1].length + 2,
    };
  } else {
    planMemo.lastRead = null;
  }
  return parsed;
}

/** The notes block body; the same as last time while the details and the row order are. */
function notesText(details: Record<number, PlanDetails>, tasks: PlanTask[]): string {
  const memo = planMemo.notesText;
  if (memo && memo.details === details && memo.ids.length === tasks.length && tasks.every((t, i) => t.id === memo.ids[i])) {
    return memo.body;
  }
  const ids = tasks.map((t) => t.id);
  const body = writePlanNotes(details, ids);
  planMemo.notesText = { details, ids, body };
  return body;
}

/**
 * The document with the plan's three pieces rewritten; every other character kept.
 * When only a few rows' own fields changed in a text written this way, only their
 * lines are replaced.
 */
export function writePlan(
  text: string,
  parsed: ParsedPlanOk,
  tasks: PlanTask[],
  config: PlanConfig,
  details?: Record<number, PlanDetails> | null,
): string {
  return spliceRows(text, parsed, tasks, config, details, writeWhole) ?? writeWhole(text, parsed, tasks, config, details);
}

function writeWhole(
  text: string,
  parsed: ParsedPlanOk,
  tasks: PlanTask[],
  config: PlanConfig,
  details?: Record<number, PlanDetails> | null,
): string {
  const edits: Array<{ range: Range; text: string }> = [];
  let configText = planMemo.configText.get(config);
  if (configText === undefined) {
    configText = writePlanConfig(config);
    planMemo.configText.set(config, configText);
  }
  const block = `${FENCE}penrik-plan\n${configText}\n${FENCE}`;
  edits.push({ range: parsed.blockRange, text: block });
  const table = writeTaskTable(tasks, config.dateFormat, parsed.extraColumns);
  if (parsed.tableRange) edits.push({ range: parsed.tableRange, text: table });
  else edits.push({ range: [parsed.blockRange[0], parsed.blockRange[0]], text: `${table}\n\n` });
  if (details) {
    const body = notesText(details, tasks);
    const notes = body === '' ? '' : `${FENCE}penrik-plan-notes\n${body}\n${FENCE}`;
    if (parsed.notesRange) edits.push({ range: parsed.notesRange, text: notes });
    else if (notes !== '') edits.push({ range: [parsed.blockRange[1], parsed.blockRange[1]], text: `\n\n${notes}` });
  }
  // From the furthest into the text to the first, so earlier offsets stay valid; an
  // insertion at the block's start goes before the block's own replacement.
  edits.sort((a, b) => b.range[0] - a.range[0] || b.range[1] - a.range[1]);
  let out = text;
  for (const e of edits) out = out.slice(0, e.range[0]) + e.text + out.slice(e.range[1]);
  return out;
}
