// Writing a plan after a few rows changed, and reading it back, by touching only those
// rows' lines. This works on a "settled" text: one that a full write of its own reading
// gives back unchanged. In such a text every row line is padded to the same widths and
// so has the same length, and each unchanged line is already what a full write would
// make of it; a change that keeps the widths replaces its lines in place, and one that
// widens a column adds the same spaces at the same place of every line. Anything else
// (rows added, removed or moved, settings or details changed, a column narrowing, a
// text that is not settled) is left to the full write and the full reading.
import { planMemo } from './planMemo';
import { dateYearKey, padLine, readRow, rowLayout, rowText, splitRow, tableHeader, type TableColumns } from './taskTable';
import type { ParsedPlanOk, PlanConfig, PlanDetails, PlanTask, Range } from './types';

/** At most this many changed rows are written in place; more go to the full write. */
const MAX_ROWS = 32;

/** A text with its reading, as the last full or spliced reading left them. */
export interface LastRead {
  text: string;
  parsed: ParsedPlanOk;
  /** The warnings before the first row's, and each row's own. */
  headWarnings: string[];
  rowWarnings: Array<string[] | null>;
  columns: TableColumns;
  yearKey: string;
  ownIds: boolean;
  /** The rows' lines (null: not cut out yet), where the first starts, and whether a header cell is blank. */
  rowLines: string[] | null;
  firstRow: number;
  blankHeader: boolean;
}

/** The shape of a settled table: its widths and where its rows lie. */
export interface TableShape {
  widths: number[];
  /** For each column, how many rows have a cell exactly as wide as the column. */
  widest: number[];
  /** For each column, the width its header alone asks for. */
  least: number[];
  /** Where the first row's line starts, and the length of every row's line. */
  firstRow: number;
  lineLength: number;
}

export interface Settled extends TableShape {
  text: string;
  parsed: ParsedPlanOk;
}

/** A text written by replacing rows' lines, with what the reading of it needs. */
export interface Spliced {
  text: string;
  from: ParsedPlanOk;
  spans: RowSpan[];
  shape: TableShape;
  /** The characters the table grew by. */
  grown: number;
}

type FullWrite = (
  text: string,
  parsed: ParsedPlanOk,
  tasks: PlanTask[],
  config: PlanConfig,
  details?: Record<number, PlanDetails> | null,
) => string;

/** Whether the text is settled, finding its table's shape when it is. */
function settle(text: string, parsed: ParsedPlanOk, fullWrite: FullWrite): Settled | null {
  const known = planMemo.settled;
  if (known && known.parsed === parsed && known.text === text) return known;
  const refused = planMemo.unsettled;
  if (refused && refused.parsed === parsed && refused.text === text) return null;
  const range = parsed.tableRange;
  if (range === null || fullWrite(text, parsed, parsed.tasks, parsed.config, parsed.details) !== text) {
    planMemo.unsettled = { text, parsed };
    return null;
  }
  const { dateFormat } = parsed.config;
  const header = tableHeader(parsed.extraColumns);
  const layout = rowLayout(dateFormat, parsed.extraColumns);
  const least = header.map((h) => Math.max(3, h.length));
  const widths = [...least];
  const rows = parsed.tasks.map((t) => rowText(t, layout, dateFormat, parsed.extraColumns).cells);
  for (const cells of rows) for (let i = 0; i < cells.length; i++) if (cells[i].length > widths[i]) widths[i] = cells[i].length;
  const widest = widths.map(() => 0);
  for (const cells of rows) for (let i = 0; i < cells.length; i++) if (cells[i].length === widths[i]) widest[i]++;
  const lineLength = widths.reduce((n, w) => n + w + 3, 1);
  const firstRow = range[0] + 2 * (lineLength + 1);
  const settled: Settled = { text, parsed, widths, widest, least, firstRow, lineLength };
  planMemo.settled = settled;
  return settled;
}

function hasBreak(cells: string[]): boolean {
  // A line break would end the table; backticks could start a fenced block.
  for (const c of cells) if (c.includes('\n') || c.includes('\r') || c.includes('`')) return true;
  return false;
}

/** Rows of the old table replaced by rows written in their place: `removed` rows from `at` on. */
export interface RowSpan {
  at: number;
  removed: number;
  written: PlanTask[];
}

/**
 * The rows that changed between two task lists: each changed row on its own while the
 * rows keep their places and ids, else the one run between the rows kept at both ends
 * (a row added, removed or moved). Null when more rows changed than are written in place.
 */
function changedSpans(old: PlanTask[], tasks: PlanTask[]): RowSpan[] | null {
  const most = Math.min(old.length, tasks.length);
  let a = 0;
  while (a < most && tasks[a] === old[a]) a++;
  let b = 0;
  while (b < most - a && tasks[tasks.length - 1 - b] === old[old.length - 1 - b]) b++;
  const removed = old.length - b - a;
  const written = tasks.length - b - a;
  if (removed === written) {
    const spans: RowSpan[] = [];
    for (let i = a; i < old.length - b && spans.length <= MAX_ROWS; i++) {
      if (tasks[i] === old[i]) continue;
      if (tasks[i].id !== old[i].id) {
        spans.length = MAX_ROWS + 1;
        break;
      }
      spans.push({ at: i, removed: 1, written: [tasks[i]] });
    }
    if (spans.length <= MAX_ROWS) return spans;
  }
  if (removed > MAX_ROWS || written > MAX_ROWS) return null;
  return [{ at: a, removed, written: tasks.slice(a, a + written) }];
}

/**
 * The text a full write would give when only rows changed (their own fields, or rows
 * added, removed or moved without the settings or details changing), made by replacing
 * those rows' lines; null when the full write must run.
 */
export function spliceRows(
  text: string,
  parsed: ParsedPlanOk,
  tasks: PlanTask[],
  config: PlanConfig,
  details: Record<number, PlanDetails> | null | undefined,
  fullWrite: FullWrite,
): string | null {
  if (config !== parsed.config || (details != null && details !== parsed.details)) return null;
  // A table left without rows is written whole.
  if (parsed.tableRange === null || tasks.length === 0) return null;
  const old = parsed.tasks;
  const spans = changedSpans(old, tasks);
  if (!spans) return null;
  // Notes are written in the rows' order: rows with details may not come, go or move,
  // also when the notes are not written now (the text would no longer be settled).
  const named = parsed.details;
  for (const sp of spans) {
    if (sp.removed === 1 && sp.written.length === 1 && sp.written[0].id === old[sp.at].id) continue;
    for (let i = sp.at; i < sp.at + sp.removed; i++) if (Object.hasOwn(named, old[i].id)) return null;
    for (const t of sp.written) if (Object.hasOwn(named, t.id)) return null;
  }
  const settled = settle(text, parsed, fullWrite);
  if (!settled) return null;
  if (spans.length === 0) return text;

  const { dateFormat } = config;
  const extraColumns = parsed.extraColumns;
  const layout = rowLayout(dateFormat, extraColumns);
  const { widths, least } = settled;
  const before: string[][] = [];
  const after: string[][] = [];
  for (const sp of spans) {
    for (let i = sp.at; i < sp.at + sp.removed; i++) before.push(rowText(old[i], layout, dateFormat, extraColumns).cells);
    for (const t of sp.written) after.push(rowText(t, layout, dateFormat, extraColumns).cells);
  }
  if (after.some(hasBreak)) return null;
  const next = [...widths];
  const widest = [...settled.widest];
  for (let c = 0; c < widths.length; c++) {
    let left = settled.widest[c];
    for (const cells of before) if (cells[c].length === widths[c]) left--;
    let longest = 0;
    for (const cells of after) longest = Math.max(longest, cells[c].length);
    if (longest > widths[c]) next[c] = longest;
    // The widest cell went narrower or away: the column may narrow, which the full write does.
    else if (left === 0 && least[c] < widths[c] && longest < widths[c]) return null;
    let count = next[c] === widths[c] ? left : 0;
    for (const cells of after) if (cells[c].length === next[c]) count++;
    widest[c] = count;
  }

  const [tableStart, tableEnd] = parsed.tableRange;
  const oldLength = settled.lineLength;
  const lineLength = next.reduce((n, w) => n + w + 3, 1);
  const lineAt = (i: number) => settled.firstRow + i * (oldLength + 1);
  let k = 0;
  const writtenLines = (sp: RowSpan) => sp.written.map(() => padLine(after[k++], next));
  let out: string;
  if (lineLength === oldLength) {
    const parts: string[] = [];
    let pos = 0;
    for (const sp of spans) {
      const lines = writtenLines(sp).join('\n');
      let from = lineAt(sp.at);
      let to = lineAt(sp.at + sp.removed);
      let put = lines;
      if (sp.written.length === 0) {
        // Rows taken from the end take the line break before them.
        if (sp.at + sp.removed === old.length) [from, to] = [lineAt(sp.at) - 1, tableEnd];
      } else if (sp.at + sp.removed === old.length) {
        // Rows at the end: the last line has no break after it.
        if (sp.removed === 0) [from, to, put] = [tableEnd, tableEnd, `\n${lines}`];
        else to = tableEnd;
      } else {
        put = `${lines}\n`;
      }
      parts.push(text.slice(pos, from), put);
      pos = to;
    }
    parts.push(text.slice(pos));
    out = parts.join('');
  } else {
    // Wider columns: each unchanged line takes spaces at the end of those columns.
    const cuts: number[] = [];
    const pads: string[] = [];
    let end = 2;
    for (let c = 0; c < widths.length; c++) {
      end += widths[c];
      if (next[c] > widths[c]) {
        cuts.push(end);
        pads.push(' '.repeat(next[c] - widths[c]));
      }
      end += 3;
    }
    const grownLine = (i: number) => {
      const at = lineAt(i);
      const parts: string[] = [];
      let pos = at;
      for (let c = 0; c < cuts.length; c++) {
        parts.push(text.slice(pos, at + cuts[c]), pads[c]);
        pos = at + cuts[c];
      }
      parts.push(text.slice(pos, at + oldLength));
      return parts.join('');
    };
    const lines: string[] = [padLine(tableHeader(extraColumns), next), padLine(next.map((w) => '-'.repeat(w)), next)];
    let i = 0;
    for (const sp of spans) {
      while (i < sp.at) lines.push(grownLine(i++));
      lines.push(...writtenLines(sp));
      i += sp.removed;
    }
    while (i < old.length) lines.push(grownLine(i++));
    out = text.slice(0, tableStart) + lines.join('\n') + text.slice(tableEnd);
  }
  planMemo.spliced = {
    text: out,
    from: parsed,
    spans,
    shape: { widths: next, widest, least, firstRow: tableStart + 2 * (lineLength + 1), lineLength },
    grown: out.length - text.length,
  };
  return out;
}

const shift = (r: Range, from: number, by: number): Range => (r[0] >= from ? [r[0] + by, r[1] + by] : r);

/**
 * The reading of a text `spliceRows` just made from the last text read: the rows
 * written read again from their lines, everything else taken over. Null when the text
 * is another one.
 */
export function readSpliced(text: string): ParsedPlanOk | null {
  const sp = planMemo.spliced;
  const last = planMemo.lastRead;
  if (!sp || !last || last.parsed !== sp.from || sp.text !== text || !last.ownIds) return null;
  const from = sp.from;
  if (from.tableRange === null || dateYearKey(from.config) !== last.yearKey) return null;
  const tasks: PlanTask[] = [];
  const rowWarnings: Array<string[] | null> = [];
  const { firstRow, lineLength } = sp.shape;
  let settled = true;
  const layout = rowLayout(from.config.dateFormat, from.extraColumns);
  let i = 0;
  const keep = (to: number) => {
    for (; i < to; i++) {
      tasks.push(from.tasks[i]);
      rowWarnings.push(last.rowWarnings[i]);
    }
  };
  for (const span of sp.spans) {
    keep(span.at);
    for (const w of span.written) {
      const start = firstRow + tasks.length * (lineLength + 1);
      let mine: string[] | null = null;
      const { task, ownId } = readRow(splitRow(text.slice(start, start + lineLength)), last.columns, from.config, 0, (x) =>
        (mine ??= []).push(x),
      );
      if (!ownId || task.id !== w.id) return null;
      tasks.push(task);
      rowWarnings.push(mine);
      // The next splice may start from this text only when the row reads back as written.
      const read = rowText(task, layout, from.config.dateFormat, from.extraColumns).cells;
      const written = rowText(w, layout, from.config.dateFormat, from.extraColumns).cells;
      if (read.some((c, n) => c !== written[n])) settled = false;
    }
    i += span.removed;
  }
  keep(from.tasks.length);
  const warnings = [...last.headWarnings];
  for (const w of rowWarnings) if (w) warnings.push(...w);
  const tableEnd = from.tableRange[1];
  const parsed: ParsedPlanOk = {
    ok: true,
    tasks,
    config: from.config,
    details: from.details,
    tableRange: [from.tableRange[0], tableEnd + sp.grown],
    blockRange: shift(from.blockRange, tableEnd, sp.grown),
    notesRange: from.notesRange && shift(from.notesRange, tableEnd, sp.grown),
    extraColumns: from.extraColumns,
    warnings,
  };
  planMemo.lastRead = { ...last, text, parsed, rowWarnings, rowLines: null, firstRow };
  planMemo.settled = settled ? { text, parsed, ...sp.shape } : null;
  planMemo.spliced = null;
  return parsed;
}

const overlaps = (a: Range, b: Range): boolean => a[0] < b[1] && b[0] < a[1];

/** Whether a row line stays a row of the same table, and no line of it can open or close a fenced block. */
const keepsTable = (line: string): boolean => line.includes('|') && line.trim() !== '' && !line.includes('`');

/**
 * The reading of a text that differs from the last text read only in rows of its task
 * table (rows typed, added, removed or moved, as an undo or "Add task" leaves it): the
 * changed rows read from their lines, everything else taken over. Null when anything
 * else may have changed, which the full reading then handles.
 */
export function readChangedRows(text: string): ParsedPlanOk | null {
  const last = planMemo.lastRead;
  if (!last) return null;
  const from = last.parsed;
  if (dateYearKey(from.config) !== last.yearKey) return null;
  if (last.text === text) return from;
  // Rows without an id of their own are numbered by their place, and a column with a
  // blank header is kept only while some row fills it: both read the whole table.
  if (!last.ownIds || last.blankHeader || from.tableRange === null || from.tasks.length === 0) return null;
  const [tableStart, tableEnd] = from.tableRange;
  if (overlaps(from.blockRange, from.tableRange) || (from.notesRange && overlaps(from.notesRange, from.tableRange))) return null;
  const old = last.text;
  const { firstRow } = last;
  const tail = old.length - tableEnd;
  const rowsEnd = text.length - tail;
  // The text before the first row and after the table must be the same.
  if (rowsEnd <= firstRow || !text.startsWith(old.slice(0, firstRow)) || !text.endsWith(old.slice(tableEnd))) return null;

  const before = last.rowLines ?? old.slice(firstRow, tableEnd).split('\n');
  const lines = text.slice(firstRow, rowsEnd).split('\n');
  const most = Math.min(before.length, lines.length);
  let a = 0;
  while (a < most && lines[a] === before[a]) a++;
  let b = 0;
  while (b < most - a && lines[lines.length - 1 - b] === before[before.length - 1 - b]) b++;
  for (let i = a; i < before.length - b; i++) if (before[i].includes('`')) return null;
  const read: PlanTask[] = [];
  const readWarnings: Array<string[] | null> = [];
  for (let i = a; i < lines.length - b; i++) {
    if (!keepsTable(lines[i])) return null;
    let mine: string[] | null = null;
    const { task, ownId } = readRow(splitRow(lines[i]), last.columns, from.config, 0, (w) => (mine ??= []).push(w));
    if (!ownId) return null;
    read.push(task);
    readWarnings.push(mine);
  }
  const keptEnd = from.tasks.length - b;
  const tasks = [...from.tasks.slice(0, a), ...read, ...from.tasks.slice(keptEnd)];
  const rowWarnings = [...last.rowWarnings.slice(0, a), ...readWarnings, ...last.rowWarnings.slice(keptEnd)];
  const warnings = [...last.headWarnings];
  for (const w of rowWarnings) if (w) warnings.push(...w);
  const moved = text.length - old.length;
  const parsed: ParsedPlanOk = {
    ok: true,
    tasks,
    config: from.config,
    details: from.details,
    tableRange: [tableStart, rowsEnd],
    blockRange: shift(from.blockRange, tableEnd, moved),
    notesRange: from.notesRange && shift(from.notesRange, tableEnd, moved),
    extraColumns: from.extraColumns,
    warnings,
  };
  planMemo.lastRead = { ...last, text, parsed, rowWarnings, rowLines: lines };
  return parsed;
}
