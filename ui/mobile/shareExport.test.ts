// The phone's share export: the file name, the builder of each format, and the
// share only after the write or render answered.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { exportFileBaseName, shareExport } from './shareExport';

const invoke = vi.fn();
vi.mock('../shell/invoke', () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
const buildPrintHtml = vi.fn(async (..._a: unknown[]) => '<html>print</html>');
vi.mock('../export/printDocument', () => ({ buildPrintHtml: (...a: unknown[]) => buildPrintHtml(...a) }));
const buildDocxBase64 = vi.fn(async (..._a: unknown[]) => 'RE9DWA==');
vi.mock('../export/docx', () => ({ buildDocxBase64: (...a: unknown[]) => buildDocxBase64(...a) }));
vi.mock('../pictures/embedded', () => ({
  embedImages: async (md: string) => ({ markdown: md.replace('pic.png', 'data:image/png;base64,AA'), embedded: 1, failed: 0 }),
}));

const SHARE = 'Share-sheet export is only available on iOS/iPadOS.';

beforeEach(() => {
  invoke.mockReset();
  buildPrintHtml.mockClear();
  buildDocxBase64.mockClear();
  localStorage.clear();
});

describe('exportFileBaseName', () => {
  it.each([
    ['report.tar', 'report'],
    ['  */?  ', 'Document'],
    ['', 'Document'],
    ['name.', 'name.'],
    ['a:b|c.md', 'abc'],
    ['x'.repeat(90), 'x'.repeat(80)],
    [`${'y'.repeat(79)} z.md`, `${'y'.repeat(79)} `],
  ])('%j gives %j', (base, name) => {
    expect(exportFileBaseName(base)).toBe(name);
  });
});

describe('shareExport', () => {
  it('renders a PDF for any other format with the uncut title, then shares it', async () => {
    invoke.mockResolvedValueOnce('/tmp/out.pdf').mockResolvedValueOnce(null);
    const long = 'L'.repeat(85);
    await shareExport('anything', '# Hi', '/n/a.md', `${long}.md`, 'text');
    expect(buildPrintHtml).toHaveBeenCalledWith('# Hi', '/n/a.md', `${long}.md`, 'live', 'text');
    expect(invoke.mock.calls).toEqual([
      ['mobile_export_render_pdf', { html: '<html>print</html>', fileName: `${'L'.repeat(80)}.pdf` }],
      ['mobile_export_share', { path: '/tmp/out.pdf' }],
    ]);
  });

  it('builds Word in the stored style', async () => {
    localStorage.setItem('penrik.export.docxStyle', 'cordia');
    invoke.mockResolvedValueOnce('/tmp/a.docx').mockResolvedValueOnce(null);
    await shareExport('docx', 'text', null, 'Notes');
    expect(buildDocxBase64).toHaveBeenCalledWith('text', null, 'cordia');
    expect(invoke.mock.calls[0]).toEqual(['mobile_export_write_file', { base64: 'RE9DWA==', fileName: 'Notes.docx' }]);
    expect(invoke.mock.calls[1]).toEqual(['mobile_export_share', { path: '/tmp/a.docx' }]);
  });

  it('writes Markdown with its pictures embedded, as UTF-8 in base64', async () => {
    invoke.mockResolvedValueOnce('/tmp/a.md').mockResolvedValueOnce(null);
    await shareExport('md-embedded', 'ไทย ![](pic.png)', '/n/a.md', 'a.md');
    const [cmd, args] = invoke.mock.calls[0];
    expect(cmd).toBe('mobile_export_write_file');
    expect(args.fileName).toBe('a.md');
    const bytes = Uint8Array.from(atob(args.base64), (c) => c.charCodeAt(0));
    expect(new TextDecoder().decode(bytes)).toBe('ไทย ![](data:image/png;base64,AA)');
  });

  it.each(['pdf', 'docx', 'md-embedded'])('%s: a refused write or render shares nothing and passes the text on', async (format) => {
    invoke.mockRejectedValue(SHARE);
    await expect(shareExport(format, 'x', null, 'x')).rejects.toBe(SHARE);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0][0]).not.toBe('mobile_export_share');
  });
});
