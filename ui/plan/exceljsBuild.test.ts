// The exceljs build the page loads makes its workbooks with code generation from
// text switched off, as the page's content policy has it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vm from 'node:vm';
import { describe, expect, it } from 'vitest';
import { exceljsSourceWithoutEval } from '../../scripts/plan-page-plugins.mjs';

const BROWSER_BUILD = join(__dirname, '../../node_modules/exceljs/dist/exceljs.bare.min.js');

describe("the page's exceljs", { timeout: 120_000 }, () => {
  it('refuses a build that still makes functions from text', () => {
    expect(() => exceljsSourceWithoutEval('var g = Function("return 1")();')).toThrow(/builds functions from text/);
    expect(() => exceljsSourceWithoutEval('eval("1")')).toThrow();
    expect(exceljsSourceWithoutEval('x.totalsRowFunction(1)')).toBe('x.totalsRowFunction(1)');
  });

  it('writes a workbook with eval and Function refused', async () => {
    const code = exceljsSourceWithoutEval(readFileSync(BROWSER_BUILD, 'utf8'));
    const sandbox: Record<string, unknown> = {
      module: { exports: {} },
      setTimeout,
      clearTimeout,
      queueMicrotask,
      TextEncoder,
      TextDecoder,
      console,
    };
    sandbox.exports = (sandbox.module as { exports: unknown }).exports;
    const ctx = vm.createContext(sandbox, { codeGeneration: { strings: false, wasm: false } });
    vm.runInContext('var self = globalThis, window = globalThis;', ctx);
    expect(() => vm.runInContext('new Function("return 1")', ctx)).toThrow(/Code generation from strings disallowed/);
    vm.runInContext(code, ctx);
    const bytes: Uint8Array = await vm.runInContext(
      `(async () => {
        const wb = new module.exports.Workbook();
        const ws = wb.addWorksheet('Plan', { views: [{ state: 'frozen', xSplit: 2, ySplit: 2 }] });
        ws.getCell(1, 1).value = 'แผนงาน';
        ws.getCell(1, 1).fill = { type: 'pattern', pattern: 'solid', fgColor: { argb: 'FF7FB1E8' } };
        ws.mergeCells(1, 1, 1, 2);
        return new Uint8Array(await wb.xlsx.writeBuffer());
      })()`,
      ctx,
    );
    const path = join(mkdtempSync(join(tmpdir(), 'penrik-xlsx-')), 'csp.xlsx');
    writeFileSync(path, bytes);
    const read = execFileSync(
      '/usr/bin/python3',
      ['-c', 'import sys, openpyxl; ws = openpyxl.load_workbook(sys.argv[1])["Plan"]; print(ws["A1"].value, ws.freeze_panes, ws["A1"].fill.fgColor.rgb)', path],
      { encoding: 'utf8' },
    );
    expect(read.trim()).toBe('แผนงาน C3 FF7FB1E8');
  });
});
