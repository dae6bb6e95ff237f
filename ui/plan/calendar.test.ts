// @vitest-environment node
/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import {
  addWorkdays,
  countWorkdays,
  dayToIso,
  endFromDuration,
  firstWorkday,
  isoToDay,
  makeWorkdayTest,
  spanForWorkdays,
  todayIso,
  weekdayOf,
  type WorkdayTest,
} from './calendar';
import { BUILTIN_HOLIDAY_PROFILES } from './holidays';

const MON_FRI = [1, 2, 3, 4, 5];
const THAI = BUILTIN_HOLIDAY_PROFILES[0].holidays.map((h) => h.date);

// The walks as stated: one calendar day at a time, with their step limits.
const naive = {
  first(iso: string, test: WorkdayTest): string {
    let d = isoToDay(iso);
    for (let steps = 0; steps < 3660 && !test(dayToIso(d)); steps++) d++;
    return dayToIso(d);
  },
  add(iso: string, n: number, test: WorkdayTest): string {
    let d = isoToDay(iso);
    const dir = Math.sign(n);
    let counted = 0;
    for (let steps = 0; counted < Math.abs(n) && steps < 36600; steps++) {
      d += dir;
      if (test(dayToIso(d))) counted++;
    }
    return dayToIso(d);
  },
  count(a: string, b: string, test: WorkdayTest): number {
    let n = 0;
    for (let d = isoToDay(a); d <= isoToDay(b); d++) if (test(dayToIso(d))) n++;
    return n;
  },
  span(start: string, days: number, test: WorkdayTest): number {
    if (days <= 1) return 0;
    let d = isoToDay(start);
    let counted = 0;
    let steps = 0;
    while (counted < days - 1 && steps < 3660) {
      d++;
      steps++;
      if (test(dayToIso(d))) counted++;
    }
    return steps;
  },
};

function rng(seed: number) {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

describe('dates and day numbers', () => {
  it.each([
    ['1970-01-01', 0, 4],
    ['2026-01-01', 20454, 4],
    ['2000-02-29', 11016, 2],
    ['1969-12-31', -1, 3],
    ['0050-03-01', -701206, 2],
    ['9999-12-31', 2932896, 5],
  ])('%s is day %i, weekday %i', (iso, day, weekday) => {
    expect(isoToDay(iso)).toBe(day);
    expect(dayToIso(day)).toBe(iso);
    expect(weekdayOf(iso)).toBe(weekday);
  });

  it.each([
    ['2026-02-30', '2026-03-02'],
    ['1900-02-29', '1900-03-01'],
    ['2000-02-29', '2000-02-29'],
    ['2100-02-29', '2100-03-01'],
    ['0000-02-29', '0000-02-29'],
    ['2024-04-31', '2024-05-01'],
    ['2024-12-32', '2025-01-01'],
    ['2024-13-01', '2025-01-01'],
    ['2024-00-10', '2023-12-10'],
  ])('reads %s as %s, past a month end by calendar roll-over', (iso, shown) => {
    expect(dayToIso(isoToDay(iso))).toBe(shown);
  });

  it('agrees with Python datetime on day numbers and weekdays across the years', () => {
    const next = rng(7);
    const days = Array.from({ length: 400 }, () => Math.floor(next() * 3_600_000) - 700_000);
    const script = `
import datetime, json, sys
out = []
for n in json.load(sys.stdin):
    d = datetime.date.fromordinal(n + 719163)
    out.append([d.isoformat(), d.toordinal() - 719163, (d.weekday() + 1) % 7])
print(json.dumps(out))`;
    const oracle = JSON.parse(
      execFileSync('python3', ['-c', script], { input: JSON.stringify(days.filter((d) => d > -719162)) }).toString(),
    ) as Array<[string, number, number]>;
    for (const [iso, day, weekday] of oracle) {
      expect([isoToDay(iso), dayToIso(day), weekdayOf(iso)]).toEqual([day, iso, weekday]);
    }
  });

  it('counts working days with the Thai set as Python does, day by day', () => {
    const next = rng(11);
    const spans = Array.from({ length: 60 }, () => {
      const a = isoToDay('2025-06-01') + Math.floor(next() * 500);
      return [dayToIso(a), dayToIso(a + Math.floor(next() * 400) - 20)];
    });
    const script = `
import datetime, json, sys
data = json.load(sys.stdin)
hol = set(data['holidays'])
out = []
for a, b in data['spans']:
    d0 = datetime.date.fromisoformat(a); d1 = datetime.date.fromisoformat(b)
    n = 0
    while d0 <= d1:
        if d0.weekday() < 5 and d0.isoformat() not in hol:
            n += 1
        d0 += datetime.timedelta(days=1)
    out.append(n)
print(json.dumps(out))`;
    const counts = JSON.parse(
      execFileSync('python3', ['-c', script], { input: JSON.stringify({ spans, holidays: THAI }) }).toString(),
    ) as number[];
    const test = makeWorkdayTest(MON_FRI, THAI);
    expect(spans.map(([a, b]) => countWorkdays(a, b, test))).toEqual(counts);
  });

  it('gives the local date as today, not the UTC one', () => {
    const before = process.env.TZ;
    try {
      process.env.TZ = 'Asia/Bangkok';
      // 06:30 in Bangkok is still 23:30 of the day before in UTC.
      expect(todayIso(new Date('2026-03-05T23:30:00Z'))).toBe('2026-03-06');
      process.env.TZ = 'America/New_York';
      expect(todayIso(new Date('2026-03-06T02:00:00Z'))).toBe('2026-03-05');
    } finally {
      process.env.TZ = before;
      if (before === undefined) delete process.env.TZ;
    }
  });
});

describe('working days', () => {
  const plain = makeWorkdayTest(MON_FRI, []);
  const thai = makeWorkdayTest(MON_FRI, THAI);

  it.each([
    ['add 1 to a Friday', () => addWorkdays('2026-03-06', 1, plain), '2026-03-09'],
    ['add -1 to a Monday', () => addWorkdays('2026-03-09', -1, plain), '2026-03-06'],
    ['add 0 to a Saturday', () => addWorkdays('2026-03-07', 0, plain), '2026-03-07'],
    ['count Friday to Monday', () => countWorkdays('2026-03-06', '2026-03-09', plain), 2],
    ['count backwards', () => countWorkdays('2026-03-09', '2026-03-06', plain), 0],
    ['end of 5 days from Monday', () => endFromDuration('2026-03-02', 5, plain), '2026-03-06'],
    ['end of 0 days from Monday', () => endFromDuration('2026-03-02', 0, plain), '2026-03-02'],
    ['end of 2 days from Saturday', () => endFromDuration('2026-03-07', 2, plain), '2026-03-09'],
    ['first working day of a Saturday', () => firstWorkday('2026-03-07', plain), '2026-03-09'],
    ['span of 3 days from Thursday', () => spanForWorkdays('2026-03-05', 3, plain), 4],
    ['skip Songkran', () => addWorkdays('2026-04-10', 1, thai), '2026-04-16'],
  ])('%s', (_name, run, want) => {
    expect(run()).toBe(want);
  });

  it('takes holidays as written: 2026-1-1 is no holiday', () => {
    expect(makeWorkdayTest(MON_FRI, ['2026-1-1'])('2026-01-01')).toBe(true);
    expect(makeWorkdayTest(MON_FRI, ['2026-01-01'])('2026-01-01')).toBe(false);
  });

  it('runs into the step limits at once when no weekday works', () => {
    const none = makeWorkdayTest([], []);
    const t0 = performance.now();
    expect(firstWorkday('2026-01-01', none)).toBe(dayToIso(isoToDay('2026-01-01') + 3660));
    expect(addWorkdays('2026-01-01', 5, none)).toBe(dayToIso(isoToDay('2026-01-01') + 36600));
    expect(addWorkdays('2026-01-01', -5, none)).toBe(dayToIso(isoToDay('2026-01-01') - 36600));
    expect(countWorkdays('2026-01-01', '2126-01-01', none)).toBe(0);
    expect(spanForWorkdays('2026-01-01', 4, none)).toBe(3660);
    expect(performance.now() - t0).toBeLessThan(1000);
  });

  it('counts far years without stepping', () => {
    // As Python's datetime counts Monday-to-Friday days over the span.
    expect(countWorkdays('0202-01-01', '9999-12-31', plain)).toBe(2556176);
    expect(addWorkdays('9999-12-30', 1, plain)).toBe('9999-12-31');
  });

  it('gives the results of walking one day at a time, limits included', () => {
    const next = rng(3);
    const masks = [MON_FRI, [0, 6], [3], [0, 1, 2, 3, 4, 5, 6], [], [1, 3, 5]];
    for (const mask of masks) {
      const holidays = [...THAI, '2026-02-30', '2026-1-5', 'x'];
      const test = makeWorkdayTest(mask, holidays);
      // Without a working weekday every walk runs to its limit: a few cases do.
      for (let k = 0; k < (mask.length === 0 ? 3 : 25); k++) {
        const a = dayToIso(isoToDay('2025-12-01') + Math.floor(next() * 400));
        const n = Math.floor(next() * 40) - 20;
        const b = dayToIso(isoToDay(a) + Math.floor(next() * 300) - 10);
        const ctx = `${mask} ${a} ${n} ${b}`;
        expect(addWorkdays(a, n, test), ctx).toBe(naive.add(a, n, test));
        expect(firstWorkday(a, test), ctx).toBe(naive.first(a, test));
        expect(countWorkdays(a, b, test), ctx).toBe(naive.count(a, b, test));
        expect(spanForWorkdays(a, Math.abs(n), test), ctx).toBe(naive.span(a, Math.abs(n), test));
      }
    }
  });
});
