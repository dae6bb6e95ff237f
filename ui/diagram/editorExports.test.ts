// The names, filters and pages of the editor's exports, and their saves through the
// dialog, the binary write and the PDF printer.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { cmd: string; args: unknown }[] = [];
let chosen: string | null = null;
let pdf: 'ok' | 'unsupported' = 'ok';
vi.mock('../shell/invoke', () => ({
  inShell: () => true,
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    if (cmd === 'plugin:dialog|save') return chosen;
    return null;
  }),
  errorText: (e: unknown) => String(e instanceof Error ? e.message : e),
}));
const printed: { html: string; path: string }[] = [];
vi.mock('../export/printPdf', () => ({
  htmlToPdfFile: vi.fn(async (html: string, path: string) => {
    printed.push({ html, path });
    return pdf;
  }),
}));

import {
  diagramBaseName,
  exportName,
  filterFor,
  inertHtml,
  safeFileName,
  saveEditorFile,
  saveEditorPdf,
} from './editorExports';

beforeEach(() => {
  calls.length = 0;
  printed.length = 0;
  chosen = null;
  pdf = 'ok';
});

describe('names', () => {
  it.each([
    ['/d/Flow.drawio.svg', 'Flow'],
    ['C:\\d\\Flow.DRAWIO', 'Flow'],
    ['/d/logo.svg', 'logo'],
    ['/d/a.b.drawio', 'a.b'],
    ['/d/.drawio.svg', 'diagram'],
  ])('the base name of %s is %s', (path, base) => expect(diagramBaseName(path)).toBe(base));

  it.each([
    ['.png', '/d/Flow.drawio.svg', 'Flow.png'],
    ['-Page-1.svg', '/d/Flow.drawio', 'Flow-Page-1.svg'],
    ['chart.pdf', '/d/Flow.drawio', 'chart.pdf'],
  ])('%s for %s is offered as %s', (name, path, out) => expect(exportName(name, path)).toBe(out));

  it.each([
    ['a:b.png', 'a' + 'b.png'],
    ['../../etc/x<y>|?*.png', 'xy.png'],
    ['dir\\sub\\ "q".png', 'q.png'],
    ['tab\there.png', 'tabhere.png'],
    ['..', 'fallback'],
    [':', 'fallback'],
  ])('safeFileName(%j) is %j', (name, out) => expect(safeFileName(name, 'fallback')).toBe(out));

  it.each([
    ['Flow.png', [{ name: 'PNG', extensions: ['png'] }]],
    ['Flow.VSDX', [{ name: 'VSDX', extensions: ['vsdx'] }]],
    ['.png', []],
    ['Flow', []],
    ['Flow.toolongext', []],
    ['Flow.p-g', []],
  ])('filterFor(%j)', (name, out) => expect(filterFor(name)).toEqual(out));
});

describe('inertHtml', () => {
  it('takes out everything that could run', () => {
    const out = inertHtml(
      '<html><head><script>x()</script></head><body onload="x()"><p OnClick="y()" class="k">ก</p>' +
        '<iframe src="a"></iframe><object></object><embed><svg><image href="data:x"/></svg></body></html>',
    );
    expect(out.startsWith('<!DOCTYPE html>\n<html>')).toBe(true);
    expect(out).not.toMatch(/script|iframe|object|embed|onload|onclick/i);
    expect(out).toContain('<p class="k">ก</p>');
    expect(out).toContain('<image href="data:x">');
  });
});

describe('saving', () => {
  it('writes the bytes where the user chose, beside the diagram by default', async () => {
    chosen = '/d/out/Flow.png';
    expect(await saveEditorFile('/d/Flow.drawio.svg', '.png', 'iVBO')).toBe('/d/out/Flow.png');
    expect(calls[0]).toEqual({
      cmd: 'plugin:dialog|save',
      args: { options: { defaultPath: '/d/Flow.png', filters: [{ name: 'PNG', extensions: ['png'] }] } },
    });
    expect(calls[1]).toEqual({ cmd: 'write_binary_file', args: { path: '/d/out/Flow.png', dataBase64: 'iVBO' } });
  });

  it('writes nothing when the user cancels', async () => {
    expect(await saveEditorFile('/d/Flow.drawio', '', 'AA')).toBeNull();
    expect((calls[0].args as { options: { defaultPath: string } }).options.defaultPath).toBe('/d/Flow.drawio');
    expect(calls).toHaveLength(1);
    expect(await saveEditorPdf('/d/Flow.drawio', '<p/>')).toBeNull();
    expect(printed).toEqual([]);
  });

  it('prints an inert page to the chosen PDF, and says when the system cannot', async () => {
    chosen = '/d/Flow.pdf';
    expect(await saveEditorPdf('/d/Flow.drawio', '<p onclick="x">a</p><script>1</script>')).toBe('/d/Flow.pdf');
    expect(calls[0].args).toEqual({
      options: { defaultPath: '/d/Flow.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    });
    expect(printed[0].path).toBe('/d/Flow.pdf');
    expect(printed[0].html).not.toMatch(/onclick|script/);
    pdf = 'unsupported';
    await expect(saveEditorPdf('/d/Flow.drawio', '<p/>')).rejects.toThrow("PDF export isn't available on this system.");
  });
});
