import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { buildPlanHtml, escapeHtml, scriptJson } from './planHtml';

const FIXTURE = readFileSync(join(__dirname, 'exportFixtures/plan.md'), 'utf8');
const EVIL = '"><img src=x onerror="window.pwned=1"><script>window.pwned=2</script></script>';

const HOSTILE = [
  `| # | Task | Start | Days | Resource | Notes | ${EVIL.replace(/\|/g, '')} |`,
  '| --- | --- | --- | --- | --- | --- | --- |',
  `| 1 | ${EVIL} | 2026-03-02 | 3 | ${EVIL} | ${EVIL} | ${EVIL} |`,
  `| 2 | <b>bold</b> | 2026-03-03 | 3 | ${EVIL} | | |`,
  '',
  '```penrik-plan',
  'start: 2026-03-02',
  'view: { zoom: week, critical: false, res: true, colors: { 1: "teal\\"><img src=x onerror=window.pwned=3>", 2: "a} .row{display:none" } }',
  '```',
  '',
].join('\n');

function open(html: string) {
  const errors: string[] = [];
  const dom = new JSDOM(html, { runScripts: 'dangerously', pretendToBeVisual: true });
  dom.window.addEventListener('error', (e: ErrorEvent) => errors.push(String(e.message)));
  return { dom, doc: dom.window.document, errors, win: dom.window as unknown as { pwned?: number } };
}

describe('the HTML page', () => {
  it('escapes the markup it writes and keeps its JSON inside the script', () => {
    expect(escapeHtml('a & <b> "c"')).toBe('a &amp; &lt;b&gt; &quot;c&quot;');
    expect(scriptJson({ n: '</script><!--' })).toBe('{"n":"\\u003c/script>\\u003c!--"}');
  });

  it('gives nothing for a text without a plan', () => {
    expect(buildPlanHtml('# notes', 'x', '2026-03-04')).toBeNull();
  });

  it('is one page with no other file or address', () => {
    const html = buildPlanHtml(FIXTURE, 'แผน', '2026-03-04')!;
    expect(html.startsWith('<!doctype html>\n<html lang="th"><head><meta charset="utf-8">')).toBe(true);
    expect(html).not.toMatch(/\s(src|href)=/);
    expect(html).not.toMatch(/@import|url\((?!#)/);
    expect(html.match(/<script>/g)).toHaveLength(1);
    expect(html).toContain('<title>แผน: Plan</title>');
    expect(html).toContain('Tasks view · read-only · 2026-03-04');
  });

  it('draws its rows, tints only the six colours and shows the status icons', () => {
    const { doc, errors } = open(buildPlanHtml(FIXTURE, 'แผน', '2026-03-04')!);
    expect(errors).toEqual([]);
    const rows = [...doc.querySelectorAll('.tbody .row')];
    expect(rows.map((r) => r.getAttribute('data-row-id'))).toEqual(['1', '2', '3', '4', '5']);
    expect(doc.querySelector('.th.c-predecessor')!.textContent).toBe('Pred.');
    expect([...doc.querySelectorAll('.thead .th')].map((t) => t.textContent)).toEqual(['#', 'Task', 'Days', 'Start', 'End', '%', 'Pred.', 'Resource', 'Notes', 'Cost']);
    expect(rows[2].className).toContain('hl-teal');
    expect(rows[3].className).toBe('row');
    expect(doc.querySelectorAll('.gantt-body .milestone-mark')).toHaveLength(1);
    expect(doc.querySelectorAll('.gantt-body .summary-bar')).toHaveLength(1);
    expect(doc.querySelectorAll('.gantt-body path.dep')).toHaveLength(1);
    expect(doc.querySelector('.gantt-body rect.bar title')!.textContent).toBe('ออกแบบ\n2026-03-02 → 2026-03-09\n5d · 40%\nสมชาย');
    // Months later the unfinished tasks are overdue: their icons are drawn in the text's
    // colour, which a colour emoji would ignore.
    const later = open(buildPlanHtml(FIXTURE, 'แผน', '2026-06-01')!).doc;
    const alerts = [...later.querySelectorAll('.tbody [class^="alert-"]')];
    expect(alerts.length).toBeGreaterThan(0);
    for (const a of alerts) {
      expect(a.querySelector('.cal')).not.toBeNull();
      expect(a.textContent).toBe('');
      const color = later.defaultView!.getComputedStyle(a).color;
      expect([a.className, color]).toEqual(
        a.className === 'alert-overdue' ? ['alert-overdue', 'rgb(239, 68, 68)'] : ['alert-lateStart', 'rgb(245, 158, 11)'],
      );
    }
    // Collapsing the summary hides its rows; a click selects and a second click clears.
    (doc.querySelector('.row .collapse') as HTMLButtonElement).click();
    expect(doc.querySelectorAll('.tbody .row')).toHaveLength(2);
    (doc.querySelector('.tbody .row[data-row-id="5"]') as HTMLElement).click();
    expect(doc.querySelector('.tbody .row[data-row-id="5"]')!.className).toContain('selected');
    (doc.querySelector('.tbody .row[data-row-id="5"]') as HTMLElement).click();
    expect(doc.querySelector('.tbody .row.selected')).toBeNull();
  });

  it('writes the Resources view with its labels, hatching and no links', () => {
    const html = buildPlanHtml(FIXTURE, 'แผน', '2026-03-04', { mode: 'resources' })!;
    expect(html).toContain('Resource view · read-only');
    const { doc, errors } = open(html);
    expect(errors).toEqual([]);
    expect(doc.querySelector('.th')!.textContent).toBe('Resource / Task');
    const labels = [...doc.querySelectorAll('.tbody .row')].map((r) => r.textContent);
    expect(labels).toContain('สมชาย9d · 2 · ⚠');
    expect(labels).toContain('ระยะที่ 1 › ◆ เริ่มงาน');
    expect(doc.querySelectorAll('.gantt-body rect.conflict')).toHaveLength(2);
    expect(doc.querySelectorAll('.gantt-body path.dep')).toHaveLength(0);
  });

  it('runs nothing a hostile plan carries and shows its texts literally', () => {
    const html = buildPlanHtml(HOSTILE, EVIL, '2026-03-04')!;
    expect(html).not.toContain('<img');
    const { doc, errors, win } = open(html);
    expect(errors).toEqual([]);
    expect(win.pwned).toBeUndefined();
    expect(doc.querySelectorAll('img')).toHaveLength(0);
    expect(doc.querySelectorAll('script')).toHaveLength(1);
    expect(doc.querySelector('h1')!.textContent).toBe(EVIL);
    expect(doc.title).toBe(`${EVIL}: Plan`);
    expect(doc.querySelector('.row[data-row-id="1"] .name')!.textContent).toBe(EVIL);
    expect(doc.querySelector('.row[data-row-id="2"] .name')!.textContent).toBe('<b>bold</b>');
    expect(doc.querySelector('.th.c-extra')!.textContent).toBe(EVIL.replace(/\|/g, ''));
    for (const col of ['resource', 'notes']) expect([col, doc.querySelector(`.row[data-row-id="1"] .c-${col}`)!.textContent]).toEqual([col, EVIL]);
    expect(doc.querySelector('.gantt-body text.bar-label')!.textContent).toBe(EVIL);
    expect([...doc.querySelectorAll('.tbody .row')].map((r) => r.className)).toEqual(['row', 'row']);
    // The Resources view heads its group with the same name, as text.
    const byResource = open(buildPlanHtml(HOSTILE, EVIL, '2026-03-04', { mode: 'resources' })!);
    expect([byResource.errors, byResource.win.pwned, byResource.doc.querySelectorAll('img').length]).toEqual([[], undefined, 0]);
    expect(byResource.doc.querySelector('.row.resource .name')!.textContent).toBe(EVIL);
  });
});
