// The holiday text of a holiday set: one date or range of dates per line, each with
// an optional name.
import { dayToIso, isoToDay } from './calendar';
import type { Holiday } from './holidays';

export const MAX_RANGE_DAYS = 366;

export interface HolidayLines {
  items: Holiday[];
  /** Line numbers, from 1, that could not be read. */
  badLines: number[];
  /** Line numbers whose range is longer than MAX_RANGE_DAYS. */
  tooLong: number[];
}

const DATE = '(\\d{4})-(\\d{1,2})-(\\d{1,2})';
const NAME = '(?:(?:\\s*,\\s*|\\s+)(.*))?';
// Only "\n" ends a line: a name may hold any other character, U+2028 too.
const RANGE_LINE = new RegExp(`^${DATE}\\s*\\.\\.\\s*${DATE}${NAME}$`, 's');
const DATE_LINE = new RegExp(`^${DATE}${NAME}$`, 's');

/** The day number of a calendar date, or null when there is no such date. */
function calendarDay(y: string, m: string, d: string): number | null {
  if (Number(y) === 0) return null;
  const iso = `${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
  const day = isoToDay(iso);
  return Number.isFinite(day) && dayToIso(day) === iso ? day : null;
}

const nameOf = (raw: string | undefined) => (raw ?? '').trim() || 'Holiday';

export function parseHolidayLines(text: string): HolidayLines {
  const out: HolidayLines = { items: [], badLines: [], tooLong: [] };
  text.split('\n').forEach((raw, i) => {
    const line = raw.trim();
    if (line === '') return;
    const n = i + 1;
    let m = RANGE_LINE.exec(line);
    if (m) {
      const a = calendarDay(m[1], m[2], m[3]);
      const b = calendarDay(m[4], m[5], m[6]);
      if (a === null || b === null || b < a) {
        out.badLines.push(n);
        return;
      }
      if (b - a + 1 > MAX_RANGE_DAYS) {
        out.tooLong.push(n);
        return;
      }
      const name = nameOf(m[7]);
      for (let d = a; d <= b; d++) out.items.push({ date: dayToIso(d), name });
      return;
    }
    m = DATE_LINE.exec(line);
    if (m) {
      const d = calendarDay(m[1], m[2], m[3]);
      if (d === null) out.badLines.push(n);
      else out.items.push({ date: dayToIso(d), name: nameOf(m[4]) });
      return;
    }
    out.badLines.push(n);
  });
  return out;
}

export function formatHolidayLines(holidays: readonly Holiday[]): string {
  return holidays.map((h) => `${h.date}, ${h.name}`).join('\n');
}

/** The form's status line: how many days, and which lines could not be used. */
export function holidayLinesStatus(lines: HolidayLines): string {
  const n = lines.items.length;
  let s = `${n} ${n === 1 ? 'day' : 'days'}.`;
  if (lines.badLines.length > 0) s += ` Could not read line${lines.badLines.length > 1 ? 's' : ''} ${lines.badLines.join(', ')}.`;
  if (lines.tooLong.length > 0) s += ` A range is longer than a year on line${lines.tooLong.length > 1 ? 's' : ''} ${lines.tooLong.join(', ')}.`;
  return s;
}
