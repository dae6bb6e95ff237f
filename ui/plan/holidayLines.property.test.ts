// @vitest-environment node
// Holiday lines: whatever days and names a set holds, its text reads back as the same
// days, and any text at all reads without throwing, each line used or reported.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { formatHolidayLines, MAX_RANGE_DAYS, parseHolidayLines } from './holidayLines';
import type { Holiday } from './holidays';

const isoDate = fc
  .date({ min: new Date(Date.UTC(1000, 0, 1)), max: new Date(Date.UTC(9999, 11, 31)), noInvalidDate: true })
  .map((d) => d.toISOString().slice(0, 10));

// Names are one line of the set's text; blanks around them are not kept.
const name = fc
  .oneof(fc.string(), fc.string({ unit: 'grapheme' }), fc.constantFrom('วันสงกรานต์', 'New Year, observed', '..', '2026-01-01', 'a\u2028b', 'tab\there', '\u00a0'))
  .map((s) => s.replace(/[\r\n]/g, ' '));

const holiday: fc.Arbitrary<Holiday> = fc.record({ date: isoDate, name });

describe('holiday lines', () => {
  it('read back the days and names they were written from', () => {
    fc.assert(
      fc.property(fc.array(holiday, { maxLength: 8 }), (days) => {
        const read = parseHolidayLines(formatHolidayLines(days));
        expect(read.badLines).toEqual([]);
        expect(read.tooLong).toEqual([]);
        expect(read.items).toEqual(days.map((h) => ({ date: h.date, name: h.name.trim() || 'Holiday' })));
      }),
    );
  });

  it('read any text, each non-blank line a day, a range, or a reported line', () => {
    const line = fc.oneof(
      fc.string(),
      fc.tuple(isoDate, fc.constantFrom(' .. ', '..', ' ..'), isoDate, name).map(([a, dots, b, n]) => `${a}${dots}${b} ${n}`),
      fc.tuple(isoDate, name).map(([d, n]) => `${d},${n}`),
    );
    fc.assert(
      fc.property(fc.array(line, { maxLength: 6 }), (lines) => {
        const text = lines.join('\n');
        const read = parseHolidayLines(text);
        const rows = text.split('\n');
        for (const n of [...read.badLines, ...read.tooLong]) {
          expect(n).toBeGreaterThanOrEqual(1);
          expect(rows[n - 1]!.trim()).not.toBe('');
        }
        const usedLines = rows.filter((r) => r.trim() !== '').length - read.badLines.length - read.tooLong.length;
        expect(read.items.length).toBeLessThanOrEqual(usedLines * MAX_RANGE_DAYS);
        for (const h of read.items) expect(h.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
      }),
    );
  });

  it('keep a name with a line separator inside it', () => {
    expect(parseHolidayLines('2026-04-13 .. 2026-04-14, Songkran\u2028ສົງການ\n2026-01-01 New\u2029Year')).toEqual({
      items: [
        { date: '2026-04-13', name: 'Songkran\u2028ສົງການ' },
        { date: '2026-04-14', name: 'Songkran\u2028ສົງການ' },
        { date: '2026-01-01', name: 'New\u2029Year' },
      ],
      badLines: [],
      tooLong: [],
    });
  });
});
