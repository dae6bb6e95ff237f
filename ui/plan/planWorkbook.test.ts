// The workbook read back by independent readers: openpyxl for the cells, Python's
// zipfile for the picture anchors, and LibreOffice converting it to CSV.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { isoToDay } from './calendar';
import { buildPlanWorkbookBytes, timelineUnits, workbookZoom } from './planWorkbook';

const FIXTURE = readFileSync(join(__dirname, 'exportFixtures/plan.md'), 'utf8');
const TODAY = '2026-03-04';
const dir = mkdtempSync(join(tmpdir(), 'penrik-xlsx-'));

async function write(name: string, bytes: Uint8Array | null): Promise<string> {
  expect(bytes).not.toBeNull();
  const path = join(dir, name);
  writeFileSync(path, bytes!);
  return path;
}

function python(script: string, path: string) {
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' }));
}

const READ = `
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames}
ws = wb[wb.sheetnames[0]]
out["freeze"] = ws.freeze_panes
out["merged"] = sorted(str(r) for r in ws.merged_cells.ranges)
rows = []
for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
    rows.append([{"v": c.value, "fill": (c.fill.fgColor.rgb if c.fill and c.fill.fill_type == "solid" else None),
                  "bold": bool(c.font and c.font.bold), "color": (c.font.color.rgb if c.font and c.font.color else None),
                  "left": (c.border.left.style, c.border.left.color.rgb if c.border.left.color else None)} for c in row])
out["rows"] = rows
out["widths"] = {k: v.width for k, v in ws.column_dimensions.items()}
print(json.dumps(out, default=str))
`;

const ANCHORS = `
import sys, json, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
drawings = [n for n in names if n.startswith("xl/drawings/drawing")]
media = [n for n in names if n.startswith("xl/media/") and not n.endswith("/")]
xml = z.read(drawings[0]).decode() if drawings else ""
anchors = re.findall(r"<xdr:from><xdr:col>(\\d+)</xdr:col><xdr:colOff>\\d+</xdr:colOff><xdr:row>(\\d+)</xdr:row><xdr:rowOff>(\\d+)</xdr:rowOff></xdr:from><xdr:to><xdr:col>(\\d+)</xdr:col>", xml)
print(json.dumps({"media": media, "anchors": anchors, "oneCell": xml.count('editAs="oneCell"')}))
`;

describe('timeline units', () => {
  it.each([
    ['day', 120, 'day'],
    ['day', 121, 'week'],
    ['week', 840, 'week'],
    ['week', 841, 'month'],
    ['day', 900, 'month'],
    ['month', 10, 'month'],
  ] as const)('%s over %i days is %s', (zoom, span, want) => {
    expect(workbookZoom(zoom, span)).toBe(want);
  });

  it('makes Monday weeks, calendar months and day units with their marks', () => {
    const cfg = { workdays: [1, 2, 3, 4, 5], holidays: ['2026-03-06'] };
    const days = timelineUnits(isoToDay('2026-03-02'), isoToDay('2026-03-02'), 'day', cfg, TODAY);
    expect(days).toHaveLength(3 + 1 + 30);
    expect(days[0]).toMatchObject({ tick: '27', band: 'Feb 2026', weekend: false });
    const fri = days.find((u) => u.tick === '6')!;
    expect(fri.holiday).toBe(true);
    expect(days.find((u) => u.tick === '7')!.weekend).toBe(true);
    expect(days.filter((u) => u.today).map((u) => u.tick)).toEqual(['4']);
    expect(days.filter((u) => u.monthStart).map((u) => u.band)).toEqual(['Mar 2026', 'Apr 2026']);
    const weeks = timelineUnits(isoToDay('2026-03-04'), isoToDay('2026-03-04'), 'week', cfg, TODAY);
    expect(weeks[0]).toMatchObject({ tick: '23', band: 'Feb 2026' });
    expect(weeks.every((u) => u.last - u.first === 6 && !u.weekend && !u.holiday)).toBe(true);
    expect(weeks.filter((u) => u.today)).toHaveLength(1);
    const months = timelineUnits(isoToDay('2026-03-04'), isoToDay('2026-03-04'), 'month', cfg, TODAY);
    expect(months.map((u) => u.tick)).toEqual(['Feb', 'Mar', 'Apr', 'May']);
    expect(months[1].monthStart).toBe(true);
    expect(timelineUnits(isoToDay('0202-01-01'), isoToDay('2026-01-01'), 'month', cfg, TODAY)).toHaveLength(600);
  });
});

// Each case runs a Python reader or LibreOffice beside the writer; a busy machine needs the room.
describe('the Excel workbook', { timeout: 400_000 }, () => {
  it('gives nothing for a text without a plan', async () => {
    expect(await buildPlanWorkbookBytes('# notes', 'x')).toBeNull();
  });

  it('writes the Plan sheet that openpyxl and zipfile read back', async () => {
    const path = await write('plan.xlsx', await buildPlanWorkbookBytes(FIXTURE, 'แผน', 'tasks', null, null, { today: TODAY }));
    const wb = python(READ, path);
    expect(wb.sheets).toEqual(['Plan']);
    const header = wb.rows[1].map((c: { v: unknown }) => c.v);
    expect(header.slice(0, 10)).toEqual(['#', 'Task', 'Days', 'Start', 'End', '%', 'Predecessor', 'Resource', 'Notes', 'Cost']);
    // Frozen after the ten data columns and row 2.
    expect(wb.freeze).toBe('K3');
    expect(wb.merged).toContain('A1:J1');
    expect(wb.rows[0][0]).toMatchObject({ v: 'แผน', bold: true });
    expect(wb.merged.some((m: string) => m.startsWith('K1:'))).toBe(true);
    expect(wb.rows[0][10]).toMatchObject({ v: 'Feb 2026', fill: 'FFEDEEF1', bold: true });
    expect(wb.widths).toMatchObject({ A: 4, B: 30, C: 6, G: 12, H: 14, J: 16, K: 3.2 });
    const row = (n: number) => wb.rows[n + 1].map((c: { v: unknown }) => c.v);
    expect(row(1).slice(0, 6)).toEqual([1, 'ระยะที่ 1', null, '2026-03-02', '2026-03-11', '22%']);
    expect(wb.rows[2][1].bold).toBe(true);
    expect(row(2).slice(0, 6)).toEqual([2, '◆ เริ่มงาน', 0, '2026-03-02', null, null]);
    expect(row(5).slice(0, 7)).toEqual([5, 'Review', 2, '2026-03-12', '2026-03-13', '0%', '4']);
    // The teal row is filled across its data cells; an unknown colour fills nothing.
    expect(wb.rows[4].slice(0, 10).every((c: { fill: string }) => c.fill === 'FFD5F2EF')).toBe(true);
    expect(wb.rows[5][0].fill).toBeNull();
    // Timeline: Mar 2 is column K + 3; the milestone's mark, the task's bar, the holiday and today.
    const at = (r: number, iso: string) => wb.rows[r][10 + 3 + (isoToDay(iso) - isoToDay('2026-03-02'))];
    expect(at(3, '2026-03-02')).toMatchObject({ v: '◆', color: 'FF8B5CF6' });
    expect(wb.rows[3].filter((c: { v: unknown }) => c.v === '◆')).toHaveLength(1);
    expect(at(4, '2026-03-02').fill).toBe('FF7FB1E8');
    expect(at(4, '2026-03-06').fill).toBe('FF7FB1E8');
    expect(at(4, '2026-03-07').fill).toBe('FF7FB1E8');
    expect(at(4, '2026-03-14').fill).toBe('FFF2F2F2');
    expect(at(1, '2026-03-06')).toMatchObject({ v: '6', fill: 'FFFCEAEA', color: 'FFA32D2D' });
    expect(at(1, '2026-03-07')).toMatchObject({ fill: 'FFF2F2F2', color: 'FF9AA0A6' });
    expect(at(4, TODAY).left).toEqual(['medium', 'FFE2504A']);
    expect(at(4, '2026-03-01').left).toEqual(['medium', 'FF7A7F87']);
    expect(at(4, '2026-03-03').left).toEqual(['thin', 'FFD9D9D9']);

    const z = python(ANCHORS, path);
    expect(z.media).toHaveLength(1);
    // One band over the summary's days Mar 2 to Mar 11, in row 3 (0-based 2), one cell each.
    expect(z.anchors).toEqual([[String(10 + 3), '2', expect.any(String), String(10 + 3 + 10)]]);
    expect(Number(z.anchors[0][2])).toBeGreaterThan(0);
    expect(z.oneCell).toBe(1);
  });

  it('comes out at week or month zoom when days or weeks would be too many', async () => {
    const long = FIXTURE.replace('| 5 | Review |  | 2 |', '| 5 | Review |  | 140 |');
    const wb = python(READ, await write('long.xlsx', await buildPlanWorkbookBytes(long, 'p', 'tasks', null, 'day', { today: TODAY })));
    expect(wb.widths.K).toBe(5);
    const longer = FIXTURE.replace('| 5 | Review |  | 2 |', '| 5 | Review |  | 700 |');
    const wb2 = python(READ, await write('longer.xlsx', await buildPlanWorkbookBytes(longer, 'p', 'tasks', null, 'week', { today: TODAY })));
    expect(wb2.widths.K).toBe(6.5);
  });

  it('keeps only the chosen columns, in the plan order', async () => {
    const wb = python(READ, await write('cols.xlsx', await buildPlanWorkbookBytes(FIXTURE, 'p', 'tasks', ['task', 'resource', 'predecessor'], null, { today: TODAY })));
    expect(wb.rows[1].slice(0, 4).map((c: { v: unknown }) => c.v)).toEqual(['#', 'Task', 'Predecessor', 'Resource']);
    expect(wb.freeze).toBe('E3');
  });

  it('writes the Resources sheet with overlaps in red on both rows', async () => {
    const path = await write('res.xlsx', await buildPlanWorkbookBytes(FIXTURE, 'แผน', 'resources', null, 'day', { today: TODAY }));
    const wb = python(READ, path);
    expect(wb.sheets).toEqual(['Resources']);
    expect(wb.freeze).toBe('F3');
    expect(wb.rows[0][0].v).toBe('แผน: Resources');
    expect(wb.merged).toContain('A1:E1');
    const labels = wb.rows.slice(2).map((r: Array<{ v: unknown }>) => r[0].v);
    expect(labels).toEqual(['Ann', '  ระยะที่ 1 › Build', 'สมชาย   ⚠ overlapping', '  ระยะที่ 1 › ออกแบบ', '  ระยะที่ 1 › Build', '(Unassigned)', '  ◆ ระยะที่ 1 › เริ่มงาน', '  Review']);
    expect(wb.rows[4].slice(0, 5).every((c: { fill: string; bold: boolean }) => c.fill === 'FFE8ECF1' && c.bold)).toBe(true);
    expect(wb.rows[4][3].v).toBe(9);
    const at = (r: number, iso: string) => wb.rows[r][5 + 3 + (isoToDay(iso) - isoToDay('2026-03-02'))];
    // ออกแบบ runs Mar 2–9 and Build Mar 5–10: Mar 5 to 9 overlap.
    for (const r of [5, 6]) {
      expect(at(r, '2026-03-05').fill).toBe('FFE2504A');
      expect(at(r, '2026-03-09').fill).toBe('FFE2504A');
    }
    expect(at(5, '2026-03-04').fill).toBe('FF7FB1E8');
    expect(at(6, '2026-03-10').fill).toBe('FF7FB1E8');
    expect(at(3, '2026-03-05').fill).toBe('FF7FB1E8');
  });

  it('converts to CSV in LibreOffice without error, Thai intact', async () => {
    const path = await write('lo.xlsx', await buildPlanWorkbookBytes(FIXTURE, 'แผน', 'tasks', null, null, { today: TODAY }));
    const out = join(dir, 'csv');
    execFileSync(
      'soffice',
      [`-env:UserInstallation=file://${join(dir, 'lo-profile')}`, '--headless', '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76', '--outdir', out, path],
      { timeout: 360_000, stdio: 'pipe' },
    );
    const csv = readFileSync(join(out, readdirSync(out)[0]), 'utf8');
    expect(csv).toContain('ระยะที่ 1');
    expect(csv).toContain('◆ เริ่มงาน');
    expect(csv).toContain('สมชาย, Ann');
  });
});
