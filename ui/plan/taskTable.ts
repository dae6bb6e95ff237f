// The plan's task table: finding it among the document's tables, reading its rows
// and writing it back as a padded pipe table.
import { formatPlanDate, leadingInt, parseDateInput } from './cellText';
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
  for (let start = 0; start <= text.length; ) {
    const nl = text.indexOf('\n', start);
    const end = nl < 0 ? text.length : nl;
    const pipe = text.indexOf('|', start);
    const line = pipe >= 0 && pipe < end ? text.slice(start, end) : null;
    if (table) {
      if (line !== null && line.trim() !== '') {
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

/** The cells of a row: outer pipes dropped, cut at unescaped pipes, "\|" read as "|". */
export function splitRow(line: string): string[] {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|') && !t.endsWith('\\|')) t = t.slice(0, -1);
  // Most rows hold no escaped pipe: cut them the quick way.
  if (!t.includes('\\|')) return t.split('|').map((c) => c.trim());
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

export type TableRead = { ok: true; tasks: PlanTask[]; extraColumns: ExtraColumn[] } | { ok: false; error: string };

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
  const rows = lines.slice(2).filter((l) => l.trim() !== '').map(splitRow);
  const used = new Set(Object.values(at).filter((i) => i >= 0));
  const extraColumns: Array<ExtraColumn & { index: number }> = [];
  const shownNames = new Set<string>();
  header.forEach((h, index) => {
    if (used.has(index)) return;
    const name = h.toLowerCase();
    if (h === '' && rows.every((r) => (r[index] ?? '') === '')) return;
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

  const tasks: PlanTask[] = [];
  let counter = 1;
  for (const cells of rows) {
    const cell = (i: number) => (i >= 0 ? (cells[i] ?? '') : '');
    const idCell = cell(at.id);
    const id = /^\d+$/.test(idCell) ? Number(idCell) : counter;
    counter = Math.max(counter, id) + 1;
    const task: PlanTask = {
      id,
      name: cell(at.task),
      start: null,
      days: null,
      percent: 0,
      resource: cell(at.resource) || null,
      notes: cell(at.notes) || null,
    };
    const startCell = cell(at.start);
    if (startCell !== '') {
      task.start = parseDateInput(startCell, config.start);
      if (task.start === null) {
        warnings.push(`Unreadable date: "${startCell}" (#${id})`);
        task.raw = { ...task.raw, start: startCell };
      }
    }
    const daysCell = cell(at.days);
    if (daysCell !== '') {
      const n = leadingInt(daysCell);
      if (n === null) {
        task.days = 0;
        warnings.push(`Unreadable Days value: "${daysCell}" (#${id})`);
        task.raw = { ...task.raw, days: daysCell };
      } else {
        task.days = Math.max(0, n);
      }
    }
    const pctCell = cell(at.percent);
    if (pctCell !== '') {
      const n = leadingInt(pctCell);
      if (n === null) task.raw = { ...task.raw, percent: pctCell };
      else task.percent = Math.min(100, Math.max(0, n));
    }
    for (const c of extraColumns) {
      const v = cells[c.index] ?? '';
      if (v !== '') (task.extra ??= {})[c.key] = v;
    }
    tasks.push(task);
  }
  return { ok: true, tasks, extraColumns: extraColumns.map(({ key, name, shown }) => ({ key, name, shown })) };
}

const esc = (s: string) => (s.includes('|') ? s.replace(/\|/g, '\\|') : s);

/** The table text: a header, a separator and one row per task, padded in UTF-16 units. */
export function writeTaskTable(tasks: PlanTask[], dateFormat: 'iso' | 'dmy', extraColumns: ExtraColumn[]): string {
  const rows: string[][] = [['#', 'Task', 'Start', 'Days', '%', 'Resource', 'Notes', ...extraColumns.map((c) => esc(c.name))]];
  for (const t of tasks) {
    const start = t.raw?.start ?? (t.start === null ? '' : formatPlanDate(t.start, dateFormat));
    const days = t.raw?.days ?? (t.days === null ? '' : String(t.days));
    const pct = t.raw?.percent ?? (t.percent === 0 ? '' : String(t.percent));
    rows.push([
      String(t.id),
      esc(t.name),
      esc(start),
      esc(days),
      esc(pct),
      esc(t.resource ?? ''),
      esc(t.notes ?? ''),
      ...extraColumns.map((c) => esc(t.extra?.[c.key] ?? '')),
    ]);
  }
  const widths = rows[0].map(() => 3);
  for (const r of rows) for (let i = 0; i < r.length; i++) if (r[i].length > widths[i]) widths[i] = r[i].length;
  const line = (cells: string[]) => `| ${cells.map((c, i) => c.padEnd(widths[i])).join(' | ')} |`;
  return [line(rows[0]), line(widths.map((w) => '-'.repeat(w))), ...rows.slice(1).map(line)].join('\n');
}
