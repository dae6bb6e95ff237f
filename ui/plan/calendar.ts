// Calendar arithmetic for plans: ISO dates, day numbers (days since 1970-01-01 in
// UTC, so daylight saving never shifts a date) and working days. Every walk keeps
// the results of stepping one day at a time, limits included, but counts long spans
// by whole weeks and finds holidays by binary search, so far years and plans without
// a working weekday answer at once.

const MS_PER_DAY = 86_400_000;
const FIRST_WORKDAY_STEPS = 3660;
const ADD_WORKDAYS_STEPS = 36_600;
const SPAN_STEPS = 3660;

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function isLeapYear(y: number): boolean {
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
}

// Day numbers and proleptic Gregorian dates by arithmetic (eras of 400 years, years
// counted from March), exact for every integer; far quicker than going through Date.
function daysFromCivil(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(day: number): [number, number, number] {
  const z = day + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return [yoe + era * 400 + (m <= 2 ? 1 : 0), m, d];
}

/** The day number of an ISO date; NaN when the text holds no three numbers. */
export function isoToDay(iso: string): number {
  const parts = String(iso).split('-');
  const y = Number(parts[0]);
  const m = Number(parts[1]);
  const d = Number(parts[2]);
  if (parts.length < 3 || !Number.isFinite(y) || !Number.isFinite(m) || !Number.isFinite(d)) return NaN;
  const real =
    Number.isInteger(y) && Number.isInteger(m) && Number.isInteger(d) && m >= 1 && m <= 12 && d >= 1 &&
    (d <= 28 || d <= (m === 2 && isLeapYear(y) ? 29 : MONTH_DAYS[m - 1]));
  if (real && Math.abs(y) < 200_000) return daysFromCivil(y, m, d);
  // Dates past a month's end roll over as the calendar does. Date.UTC takes years 0
  // to 99 as 1900 to 1999; set the year itself instead.
  const t = new Date(Date.UTC(2000, m - 1, d));
  t.setUTCFullYear(y, m - 1, d);
  return Math.round(t.getTime() / MS_PER_DAY);
}

function pad(n: number, width: number): string {
  const s = String(Math.abs(n)).padStart(width, '0');
  return n < 0 ? `-${s}` : s;
}

export function dayToIso(day: number): string {
  if (Number.isInteger(day) && Math.abs(day) < 70_000_000) {
    const [y, m, d] = civilFromDays(day);
    return `${pad(y, 4)}-${pad(m, 2)}-${pad(d, 2)}`;
  }
  const t = new Date(day * MS_PER_DAY);
  return `${pad(t.getUTCFullYear(), 4)}-${pad(t.getUTCMonth() + 1, 2)}-${pad(t.getUTCDate(), 2)}`;
}

export function weekdayOfDay(day: number): number {
  return (((day + 4) % 7) + 7) % 7;
}

export function weekdayOf(iso: string): number {
  return weekdayOfDay(isoToDay(iso));
}

/** Today as the computer's local calendar date, not the UTC one. */
export function todayIso(now: Date = new Date()): string {
  return `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1, 2)}-${pad(now.getDate(), 2)}`;
}

export function daysBetween(a: string, b: string): number {
  return isoToDay(b) - isoToDay(a);
}

export function addDays(iso: string, n: number): string {
  return dayToIso(isoToDay(iso) + n);
}

/** The working-day calendar behind a test: the weekday mask and the holidays that fall on working weekdays. */
export interface WorkCalendar {
  mask: boolean[];
  /** Working weekdays per week. */
  perWeek: number;
  /** Sorted day numbers of the holidays that would otherwise be working days. */
  holidayDays: number[];
}

export type WorkdayTest = ((iso: string) => boolean) & { calendar: WorkCalendar };

export function makeWorkdayTest(workdays: number[], holidays: string[]): WorkdayTest {
  const mask = [false, false, false, false, false, false, false];
  for (const w of workdays) if (Number.isInteger(w) && w >= 0 && w <= 6) mask[w] = true;
  const texts = new Set(holidays);
  const days = new Set<number>();
  for (const h of texts) {
    const day = isoToDay(h);
    // Holidays compare as texts: only a date written the way dates are written can match.
    if (Number.isFinite(day) && dayToIso(day) === h && mask[weekdayOfDay(day)]) days.add(day);
  }
  const calendar: WorkCalendar = {
    mask,
    perWeek: mask.filter(Boolean).length,
    holidayDays: [...days].sort((a, b) => a - b),
  };
  const test = ((iso: string) => mask[weekdayOf(iso)] === true && !texts.has(iso)) as WorkdayTest;
  test.calendar = calendar;
  return test;
}

export function isWorkDay(cal: WorkCalendar, day: number): boolean {
  return cal.mask[weekdayOfDay(day)] && !holidayAt(cal.holidayDays, day);
}

function holidayAt(sorted: number[], day: number): boolean {
  const i = lowerBound(sorted, day);
  return i < sorted.length && sorted[i] === day;
}

function lowerBound(sorted: number[], x: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Working days in the day numbers a..b, both included. */
export function countWorkDays(cal: WorkCalendar, a: number, b: number): number {
  if (!(b >= a)) return 0;
  const total = b - a + 1;
  const weeks = Math.floor(total / 7);
  let n = weeks * cal.perWeek;
  for (let d = a + weeks * 7; d <= b; d++) if (cal.mask[weekdayOfDay(d)]) n++;
  return n - (lowerBound(cal.holidayDays, b + 1) - lowerBound(cal.holidayDays, a));
}

/** The smallest day d in [from, limit] with count(from, d) >= n, or null. */
function dayReachingForward(cal: WorkCalendar, from: number, n: number, limit: number): number | null {
  if (countWorkDays(cal, from, limit) < n) return null;
  let lo = from;
  let hi = limit;
  // Search no further than the working days need: a week for each working week they
  // fill, and more weeks while holidays take some of them.
  if (n > 0 && cal.perWeek > 0) {
    let reach = from + Math.ceil(n / cal.perWeek) * 7;
    for (let have = countWorkDays(cal, from, reach); reach < limit && have < n; have = countWorkDays(cal, from, reach)) {
      reach += Math.ceil((n - have) / cal.perWeek) * 7;
    }
    hi = Math.min(reach, limit);
  }
  while (lo < hi) {
    const mid = lo + Math.floor((hi - lo) / 2);
    if (countWorkDays(cal, from, mid) >= n) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The largest day d in [limit, from] with count(d, from) >= n, or null. */
function dayReachingBackward(cal: WorkCalendar, from: number, n: number, limit: number): number | null {
  if (countWorkDays(cal, limit, from) < n) return null;
  let lo = limit;
  let hi = from;
  if (n > 0 && cal.perWeek > 0) {
    let reach = from - Math.ceil(n / cal.perWeek) * 7;
    for (let have = countWorkDays(cal, reach, from); reach > limit && have < n; have = countWorkDays(cal, reach, from)) {
      reach -= Math.ceil((n - have) / cal.perWeek) * 7;
    }
    lo = Math.max(reach, limit);
  }
  while (lo < hi) {
    const mid = lo + Math.ceil((hi - lo) / 2);
    if (countWorkDays(cal, mid, from) >= n) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export function firstWorkDay(cal: WorkCalendar, day: number): number {
  if (!Number.isFinite(day)) return day;
  return dayReachingForward(cal, day, 1, day + FIRST_WORKDAY_STEPS) ?? day + FIRST_WORKDAY_STEPS;
}

export function addWorkDays(cal: WorkCalendar, day: number, n: number): number {
  if (n === 0 || !Number.isFinite(day)) return day;
  if (n > 0) return dayReachingForward(cal, day + 1, n, day + ADD_WORKDAYS_STEPS) ?? day + ADD_WORKDAYS_STEPS;
  return dayReachingBackward(cal, day - 1, -n, day - ADD_WORKDAYS_STEPS) ?? day - ADD_WORKDAYS_STEPS;
}

export function endFromDurationDay(cal: WorkCalendar, start: number, duration: number): number {
  return duration <= 0 ? start : addWorkDays(cal, start, duration - 1);
}

export function spanForWorkDays(cal: WorkCalendar, start: number, days: number): number {
  if (days <= 1 || !Number.isFinite(start)) return 0;
  const end = dayReachingForward(cal, start + 1, days - 1, start + SPAN_STEPS);
  return (end ?? start + SPAN_STEPS) - start;
}

// The same operations on ISO texts, as the rest of the page uses them.

export function firstWorkday(iso: string, test: WorkdayTest): string {
  return dayToIso(firstWorkDay(test.calendar, isoToDay(iso)));
}

export function addWorkdays(iso: string, n: number, test: WorkdayTest): string {
  return dayToIso(addWorkDays(test.calendar, isoToDay(iso), n));
}

export function countWorkdays(a: string, b: string, test: WorkdayTest): number {
  return countWorkDays(test.calendar, isoToDay(a), isoToDay(b));
}

export function endFromDuration(start: string, duration: number, test: WorkdayTest): string {
  return dayToIso(endFromDurationDay(test.calendar, isoToDay(start), duration));
}

export function spanForWorkdays(start: string, days: number, test: WorkdayTest): number {
  return spanForWorkDays(test.calendar, isoToDay(start), days);
}
