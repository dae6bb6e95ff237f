import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { formatHolidayLines, holidayLinesStatus, parseHolidayLines } from './holidayLines';

describe('holiday lines', () => {
  it.each([
    ['2026-04-13..2026-04-15, Songkran', ['2026-04-13 Songkran', '2026-04-14 Songkran', '2026-04-15 Songkran'], [], []],
    ['2026-1-5', ['2026-01-05 Holiday'], [], []],
    ['2026-01-05 ,  ', ['2026-01-05 Holiday'], [], []],
    ['2026-01-05\tวันหยุด', ['2026-01-05 วันหยุด'], [], []],
    ['2026-12-31 .. 2027-01-01 Year end', ['2026-12-31 Year end', '2027-01-01 Year end'], [], []],
    ['2026-02-30, X\n2026-13-01\n2026-01-01New\nhello\n2026-01-03..2026-01-02', [], [1, 2, 3, 4, 5], []],
    ['\n  \n2026-01-01..2027-01-01', Array.from({ length: 366 }, () => ''), [], []],
    ['2026-01-01..2027-01-02\n2024-02-29', ['2024-02-29 Holiday'], [], [1]],
  ])('%j', (text, items, bad, tooLong) => {
    const got = parseHolidayLines(text);
    if (items.every((i) => i === '')) expect(got.items).toHaveLength(items.length);
    else expect(got.items.map((i) => `${i.date} ${i.name}`)).toEqual(items);
    expect(got.badLines).toEqual(bad);
    expect(got.tooLong).toEqual(tooLong);
  });

  it('writes one line per day, which reads back the same', () => {
    const items = parseHolidayLines('2026-04-13..2026-04-14, Songkran\n2026-05-01').items;
    const text = formatHolidayLines(items);
    expect(text).toBe('2026-04-13, Songkran\n2026-04-14, Songkran\n2026-05-01, Holiday');
    expect(parseHolidayLines(text).items).toEqual(items);
  });

  it.each([
    ['2026-01-01', '1 day.'],
    ['2026-01-01\n2026-01-02', '2 days.'],
    ['x\n2026-01-01', '1 day. Could not read line 1.'],
    ['x\ny\n2026-01-01..2028-01-01', '0 days. Could not read lines 1, 2. A range is longer than a year on line 3.'],
  ])('says %j as %j', (text, status) => {
    expect(holidayLinesStatus(parseHolidayLines(text))).toBe(status);
  });

  it("agrees with Python's datetime on random lines", () => {
    let seed = 20260413;
    const rnd = (n: number) => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) % n;
    };
    const date = () => `${String(1 + rnd(9999)).padStart(4, '0')}-${rnd(3) ? String(rnd(14)) : String(rnd(14)).padStart(2, '0')}-${String(rnd(33))}`;
    const lines: string[] = [];
    for (let i = 0; i < 400; i++) {
      const a = date();
      const near = `${a.slice(0, 5)}${rnd(13)}-${rnd(32)}`;
      lines.push(rnd(2) ? `${a}, N${i}` : `${a}..${rnd(2) ? near : date()} N${i}`);
    }
    const script = `
import sys, datetime, json
out = []
for line in sys.stdin.read().split("\\n"):
    head = line.split(",")[0].split(" ")[0]
    parts = head.split("..")
    try:
        ds = [datetime.date(*map(int, p.split("-"))) for p in parts]
    except ValueError:
        out.append("bad"); continue
    if len(ds) == 2:
        if ds[1] < ds[0]: out.append("bad"); continue
        n = (ds[1] - ds[0]).days + 1
        out.append("long" if n > 366 else str(n))
    else:
        out.append("1")
print(json.dumps(out))
`;
    const want: string[] = JSON.parse(execFileSync('/usr/bin/python3', ['-c', script], { input: lines.join('\n') }).toString());
    const got = lines.map((l) => {
      const r = parseHolidayLines(l);
      return r.badLines.length ? 'bad' : r.tooLong.length ? 'long' : String(r.items.length);
    });
    expect(got).toEqual(want);
    expect(got).toContain('bad');
    expect(got).toContain('1');
    expect(got.some((g) => Number(g) > 1)).toBe(true);
  });
});
