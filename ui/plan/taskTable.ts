// The plan's task table: finding it among the document's tables, reading its rows
// and writing it back as a padded pipe table.
import { formatPlanDate, leadingInt, parseDateInput } from './cellText';
import { planMemo, type RowText } from './planMemo';
import type { ExtraColumn, PlanConfig, PlanTask, Range } from './types';

function isSeparatorRow(line: string): boolean {
  return line.includes('-') && /^[\s|:-]*$/.test(line.trim());
}

/** A pipe table of the text: its lines and where it lies. */
export interface FoundTable {
  lines: string[];
  range: Range;
}

/**
 * Every pipe table of the text: a line with a pipe over a separator row, and the
 * non-blank lines with pipes after them. Lines without a pipe are passed over
 * without being cut out of the text.
 */
export function findTables(text: string): FoundTable[] {
  const out: FoundTable[] = [];
  let table: FoundTable | null = null;
  // The line before this one, when it holds a pipe and is no separator row.
  let head: { text: string; start: number } | null = null;
  // The next pipe at or after the line's start: searched again only once passed, so
  // the lines after the last pipe are not each searched to the end of the text.
  let pipe = text.indexOf('|');
  for (let start = 0; start <= text.length; ) {
    const nl = text.indexOf('\n', start);
    const end = nl < 0 ? text.length : nl;
    if (pipe >= 0 && pipe < start) pipe = text.indexOf('|', start);
    const line = pipe >= 0 && pipe < end ? text.slice(start, end) : null;
    if (table) {
      // A line holding a pipe is never blank.
      if (line !== null) {
        table.lines.push(line);
        table.range[1] = end;
      } else {
        table = null;
      }
      head = null;
    } else if (line !== null && head && isSeparatorRow(line)) {
      table = { lines: [head.text, line], range: [head.start, end] };
      out.push(table);
      head = null;
    } else {
      head = line !== null && !isSeparatorRow(line) ? { text: line, start } : null;
    }
    if (nl < 0) break;
    start = nl + 1;
  }
  return out;
}

/** Whether a UTF-16 unit is white space as `String.prototype.trim` counts it. */
function isSpace(c: number): boolean {
  return (
    c === 32 ||
    (c >= 9 && c <= 13) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

/** Whether the line is white space only, without copying it. */
function isBlank(line: string): boolean {
  for (let i = 0; i < line.length; i++) if (!isSpace(line.charCodeAt(i))) return false;
  return true;
}

/** The cells of a row: outer pipes dropped, cut at unescaped pipes, "\|" read as "|". */
export function splitRow(line: string): string[] {
  return splitRowInto(line, []);
}

/** `splitRow` filling the list given (emptied first), so one list can serve a table's rows in turn. */
function splitRowInto(line: string, cells: string[]): string[] {
  if (line.includes('\\|')) return splitEscaped(line);
  // Most rows hold no escaped pipe: each cell is cut straight out of the line, trimmed
  // by its bounds.
  let start = 0;
  let end = line.length;
  while (start < end && isSpace(line.charCodeAt(start))) start++;
  while (end > start && isSpace(line.charCodeAt(end - 1))) end--;
  if (start < end && line.charCodeAt(start) === 124) start++;
  if (end > start && line.charCodeAt(end - 1) === 124) end--;
  // Cells are set by place, not pushed after emptying the list: emptying it would let
  // its room go, and every row would grow it again.
  let n = 0;
  for (let from = start; ; ) {
    const bar = line.indexOf('|', from);
    const to = bar < 0 || bar >= end ? end : bar;
    let a = from;
    let b = to;
    while (a < b && isSpace(line.charCodeAt(a))) a++;
    while (b > a && isSpace(line.charCodeAt(b - 1))) b--;
    cells[n++] = a === b ? '' : line.slice(a, b);
    if (to === end) {
      if (cells.length !== n) cells.length = n;
      return cells;
    }
    from = to + 1;
  }
}

function splitEscaped(line: string): string[] {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|') && !t.endsWith('\\|')) t = t.slice(0, -1);
  const cells: string[] = [];
  let cur = '';
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (c === '\\' && t[i + 1] === '|') {
      cur += '|';
      i++;
    } else if (c === '|') {
      cells.push(cur.trim());
      cur = '';
    } else {
      cur += c;
    }
  }
  cells.push(cur.trim());
  return cells;
}

const KNOWN_HEADERS = new Set([
  '#',
  'task',
  'start',
  'days',
  '%',
  'resource',
  'owner',
  'notes',
  'end',
  'pred',
  'pred.',
  'predecessor',
  'predecessors',
]);

/** Where the table's columns are, as its header row names them. */
export interface TableColumns {
  at: { id: number; task: number; start: number; days: number; percent: number; resource: number; notes: number };
  extraColumns: Array<ExtraColumn & { index: number }>;
}

export type TableRead =
  | {
      ok: true;
      tasks: PlanTask[];
      extraColumns: ExtraColumn[];
      /** How the rows were read, and the warnings each row gave, for reading single rows again. */
      columns: TableColumns;
      rowWarnings: Array<string[] | null>;
      /** Whether every row has an id of its own. */
      ownIds: boolean;
      /** The rows' lines, and whether a header cell is blank (such a column is kept only while a row fills it). */
      rowLines: string[];
      blankHeader: boolean;
    }
  | { ok: false; error: string };

/** The year typed dates take, as a key: rows read under another one read anew. */
export function dateYearKey(config: PlanConfig): string {
  const yearSource = /^(\d{4})-/.exec(config.start ?? '');
  return yearSource ? yearSource[1] : `now ${new Date().getFullYear()}`;
}

/** The cell at a column's place; empty when the column or the cell is missing. */
function cellAt(cells: string[], i: number): string {
  return i >= 0 ? (cells[i] ?? '') : '';
}

/**
 * One row read from its cells. `id` stands in when the row has no id of its own;
 * warnings for unreadable cells go to `warn`.
 */
export function readRow(
  cells: string[],
  columns: TableColumns,
  config: PlanConfig,
  counterId: number,
  warn: (w: string) => void,
): { task: PlanTask; ownId: boolean } {
  const { at, extraColumns } = columns;
  const idCell = cellAt(cells, at.id);
  const ownId = isDigits(idCell);
  const id = ownId ? Number(idCell) : counterId;
  const task: PlanTask = {
    id,
    name: cellAt(cells, at.task),
    start: null,
    days: null,
    percent: 0,
    resource: cellAt(cells, at.resource) || null,
    notes: cellAt(cells, at.notes) || null,
  };
  const startCell = cellAt(cells, at.start);
  if (startCell !== '') {
    task.start = parseDateInput(startCell, config.start);
    if (task.start === null) {
      warn(`Unreadable date: "${startCell}" (#${id})`);
      task.raw = { ...task.raw, start: startCell };
    }
  }
  const daysCell = cellAt(cells, at.days);
  if (daysCell !== '') {
    const n = leadingInt(daysCell);
    if (n === null) {
      task.days = 0;
      warn(`Unreadable Days value: "${daysCell}" (#${id})`);
      task.raw = { ...task.raw, days: daysCell };
    } else {
      task.days = Math.max(0, n);
    }
  }
  const pctCell = cellAt(cells, at.percent);
  if (pctCell !== '') {
    const n = leadingInt(pctCell);
    if (n === null) task.raw = { ...task.raw, percent: pctCell };
    else task.percent = Math.min(100, Math.max(0, n));
  }
  for (const c of extraColumns) {
    const v = cells[c.index] ?? '';
    if (v !== '') (task.extra ??= {})[c.key] = v;
  }
  return { task, ownId };
}

/** Reads the table's lines (header, separator, rows). */
export function parseTaskTable(lines: string[], config: PlanConfig, warnings: string[]): TableRead {
  const header = splitRow(lines[0] ?? '');
  const lower = header.map((h) => h.toLowerCase());
  const col = (name: string) => lower.indexOf(name);
  const at = {
    id: col('#'),
    task: col('task'),
    start: col('start'),
    days: col('days'),
    percent: col('%'),
    resource: col('resource') >= 0 ? col('resource') : col('owner'),
    notes: col('notes'),
  };
  if (at.task < 0) {
    const named = lower.filter((h) => h !== '');
    return {
      ok: false,
      error: `the task table has no "Task" column${named.length > 0 ? ` (its header row reads ${named.map((h) => `"${h}"`).join(', ')})` : ''}`,
    };
  }
  const rowLines: string[] = [];
  for (let r = 2; r < lines.length; r++) if (!isBlank(lines[r])) rowLines.push(lines[r]);
  // Cells of the rows, split only when a column without a name needs them.
  let rowCells: string[][] | null = null;
  const cellsOfRows = () => (rowCells ??= rowLines.map(splitRow));
  const used = new Set(Object.values(at).filter((i) => i >= 0));
  const extraColumns: Array<ExtraColumn & { index: number }> = [];
  const shownNames = new Set<string>();
  header.forEach((h, index) => {
    if (used.has(index)) return;
    const name = h.toLowerCase();
    if (h === '' && cellsOfRows().every((r) => (r[index] ?? '') === '')) return;
    let reason: string | null = null;
    if (h === '') reason = 'it has no name';
    else if (KNOWN_HEADERS.has(name)) reason = 'Penrik already has a column by that name';
    else if (shownNames.has(name)) reason = 'another column has the same name';
    if (reason) {
      extraColumns.push({ key: `xi_${index}`, name: h, shown: false, index });
      warnings.push(
        `${h === '' ? 'A column' : `Column "${h}"`} is kept but not shown, because ${reason}. Rename it in Source to see it here`,
      );
    } else {
      shownNames.add(name);
      extraColumns.push({ key: `x_${encodeURIComponent(h)}`, name: h, shown: true, index });
    }
  });
  const shown = extraColumns.filter((c) => c.shown);
  if ((at.start < 0 || at.days < 0) && shown.length > 0) {
    const missing = [at.start < 0 ? '"Start"' : null, at.days < 0 ? '"Days"' : null].filter(Boolean).join(' or ');
    const both = at.start < 0 && at.days < 0;
    warnings.push(
      `The table has no ${missing} column, so ${both ? 'they are' : 'it is'} worked out automatically. ${shown
        .map((c) => `"${c.name}"`)
        .join(', ')} ${shown.length > 1 ? 'are' : 'is'} shown as read-only instead. If one of those is meant to be ${missing}, rename it in Source`,
    );
  }
  const columns: TableColumns = { at, extraColumns };

  // A row reads the same while its line, the header, the year its dates take and the
  // columns kept stay the same: rows read last time are taken over as they were. When
  // the table was padded anew, lines are compared without the padding at their cells'
  // ends, which reading drops, so a column padded wider keeps its rows.
  const layout = [unpadded(lines[0]), dateYearKey(config), ...extraColumns.map((c) => `${c.index} ${c.key}`)].join('\n');
  const last = planMemo.rows?.layout === layout ? planMemo.rows : null;
  // Rows keep their padding unless the header's did change: then rows are matched
  // without it.
  const repadded = last !== null && last.header !== lines[0];
  const before = last ? rowsByLine(last, repadded) : null;
  const keyOf = repadded ? unpadded : (line: string) => line;
  // Lines met before in this table: a repeated line is read anew.
  const seen = before ? new Set<string>() : null;
  const owned: Array<PlanTask | null> = new Array(rowLines.length);

  const tasks: PlanTask[] = new Array(rowLines.length);
  const rowWarnings: Array<string[] | null> = new Array(rowLines.length);
  let ownIds = true;
  let counter = 1;
  // One list of cells and one warning sink serve every row.
  const scratch: string[] = [];
  let mine: string[] | null = null;
  const warn = (w: string) => {
    warnings.push(w);
    (mine ??= []).push(w);
  };
  for (let r = 0; r < rowLines.length; r++) {
    const line = rowLines[r];
    const key = keyOf(line);
    const at = before && !seen!.has(line) ? before.get(key) : undefined;
    seen?.add(line);
    if (at !== undefined) {
      // Only rows with their own id are remembered, so the counter cannot change them.
      const task = last!.owned[at]!;
      const known = last!.warnings[at];
      tasks[r] = task;
      rowWarnings[r] = known;
      if (known) for (const w of known) warnings.push(w);
      counter = Math.max(counter, task.id) + 1;
      owned[r] = task;
      continue;
    }
    mine = null;
    const { task, ownId } = readRow(rowCells ? rowCells[r] : splitRowInto(line, scratch), columns, config, counter, warn);
    counter = Math.max(counter, task.id) + 1;
    if (!ownId) ownIds = false;
    tasks[r] = task;
    rowWarnings[r] = mine;
    owned[r] = ownId ? task : null;
  }
  // The lines are matched to their rows only when a later reading needs them.
  planMemo.rows = { layout, header: lines[0], lines: rowLines, owned, warnings: rowWarnings };
  return {
    ok: true,
    tasks,
    extraColumns: extraColumns.map(({ key, name, shown }) => ({ key, name, shown })),
    columns,
    rowWarnings,
    ownIds,
    rowLines,
    blankHeader: header.includes(''),
  };
}

const PADDING = / {2,}\|/g;

/** A row's line with each run of spaces before a pipe cut to one: the same cells, as cells are trimmed. */
function unpadded(line: string): string {
  return line.includes('  ') ? line.replace(PADDING, ' |') : line;
}

/** Where the rows of the last table read with an id of their own are, by line (without padding when asked); the first of repeated lines. */
function rowsByLine(last: { lines: string[]; owned: Array<PlanTask | null> }, withoutPadding: boolean): Map<string, number> {
  const out = new Map<string, number>();
  for (let r = 0; r < last.lines.length; r++) {
    if (!last.owned[r]) continue;
    const key = withoutPadding ? unpadded(last.lines[r]) : last.lines[r];
    if (!out.has(key)) out.set(key, r);
  }
  return out;
}

/** Whether the text is one or more ASCII digits. */
function isDigits(s: string): boolean {
  if (s.length === 0) return false;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 48 || c > 57) return false;
  }
  return true;
}

const esc = (s: string) => (s.includes('|') ? s.replace(/\|/g, '\\|') : s);

/** The cells a task is written with, in the order of the columns. */
function rowCellsOf(t: PlanTask, dateFormat: 'iso' | 'dmy', extraColumns: ExtraColumn[]): string[] {
  const start = t.raw?.start ?? (t.start === null ? '' : formatPlanDate(t.start, dateFormat));
  const days = t.raw?.days ?? (t.days === null ? '' : String(t.days));
  const pct = t.raw?.percent ?? (t.percent === 0 ? '' : String(t.percent));
  return [
    String(t.id),
    esc(t.name),
    esc(start),
    esc(days),
    esc(pct),
    esc(t.resource ?? ''),
    esc(t.notes ?? ''),
    ...extraColumns.map((c) => esc(t.extra?.[c.key] ?? '')),
  ];
}

/**
 * Where lines padded to the old widths take spaces to reach the new ones, when no
 * column got narrower and the number of columns is the same; null otherwise.
 */
function growth(old: string, widths: number[]): { from: string; at: number[]; add: string[] } | null {
  if (old === '') return null;
  const before = old.split(',').map(Number);
  if (before.length !== widths.length) return null;
  const at: number[] = [];
  const add: string[] = [];
  let end = 2;
  for (let i = 0; i < widths.length; i++) {
    if (widths[i] < before[i]) return null;
    end += before[i];
    if (widths[i] > before[i]) {
      at.push(end);
      add.push(' '.repeat(widths[i] - before[i]));
    }
    end += 3;
  }
  return { from: old, at, add };
}

export const padLine = (cells: string[], widths: number[]): string => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`;

/** The header row's cells of a table with these extra columns. */
export function tableHeader(extraColumns: ExtraColumn[]): string[] {
  return ['#', 'Task', 'Start', 'Days', '%', 'Resource', 'Notes', ...extraColumns.map((c) => esc(c.name))];
}

/** What the cells of a row depend on besides the task: the date form and the extra columns. */
export function rowLayout(dateFormat: 'iso' | 'dmy', extraColumns: ExtraColumn[]): string {
  return `${dateFormat}\n${extraColumns.map((c) => `${c.key}\n${c.name}`).join('\n')}`;
}

/** A task's row as written (its cells, remembered by task), under the layout `rowLayout` gives. */
export function rowText(t: PlanTask, layout: string, dateFormat: 'iso' | 'dmy', extraColumns: ExtraColumn[]): RowText {
  let row = planMemo.rowText.get(t);
  if (!row || row.layout !== layout) {
    row = { layout, cells: rowCellsOf(t, dateFormat, extraColumns), widths: '', line: '' };
    planMemo.rowText.set(t, row);
  }
  return row;
}

/**
 * The table text: a header, a separator and one row per task, padded in UTF-16 units.
 * A task's cells and padded line are remembered, so writing a table again after a
 * few rows changed makes only those rows' lines anew.
 */
export function writeTaskTable(tasks: PlanTask[], dateFormat: 'iso' | 'dmy', extraColumns: ExtraColumn[]): string {
  const header = tableHeader(extraColumns);
  const layout = rowLayout(dateFormat, extraColumns);
  const rows: RowText[] = new Array(tasks.length);
  const widths = header.map((h) => Math.max(3, h.length));
  for (let r = 0; r < tasks.length; r++) {
    const row = rowText(tasks[r], layout, dateFormat, extraColumns);
    rows[r] = row;
    const cells = row.cells;
    for (let i = 0; i < cells.length; i++) if (cells[i].length > widths[i]) widths[i] = cells[i].length;
  }
  const key = widths.join(',');
  const out = [padLine(header, widths), padLine(widths.map((w) => '-'.repeat(w)), widths)];
  // A column that only grew since a line was padded takes spaces at its end; any other
  // change pads the line anew.
  let grown: { from: string; at: number[]; add: string[] } | null = null;
  for (const row of rows) {
    if (row.widths !== key) {
      if (grown?.from !== row.widths) grown = growth(row.widths, widths);
      if (grown) {
        let line = row.line;
        for (let i = grown.at.length - 1; i >= 0; i--) line = line.slice(0, grown.at[i]) + grown.add[i] + line.slice(grown.at[i]);
        row.line = line;
      } else {
        row.line = padLine(row.cells, widths);
      }
      row.widths = key;
    }
    out.push(row.line);
  }
  return out.join('\n');
}
