import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The native side at the invoke seam: commands answer as the test says, and the
// "pdf-export-done" listeners are kept so that the test can send the events.
const native = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: Record<string, unknown> }[],
  listeners: new Set<(payload: unknown) => void>(),
  answer: (_cmd: string, _args: Record<string, unknown>): Promise<unknown> => Promise.resolve(null),
  savePath: '/out/chosen.pdf' as string | null,
  /** Holds the save dialog open until the test answers it, when set. */
  dialog: null as Promise<string | null> | null,
  /** The names the save dialog offered, in order. */
  offered: [] as string[],
}));
vi.mock('../shell/invoke', () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => {
    native.calls.push({ cmd, args });
    return native.answer(cmd, args);
  },
  // The bytes forms: a JSON header line, then the page or request as it is.
  invokeBytes: (cmd: string, bytes: Uint8Array) => {
    const text = new TextDecoder().decode(bytes);
    const cut = text.indexOf('\n');
    const args = { ...JSON.parse(text.slice(0, cut)), html: text.slice(cut + 1) };
    native.calls.push({ cmd, args });
    return native.answer(cmd, args);
  },
  listen: async (_event: string, handler: (p: unknown) => void) => {
    native.listeners.add(handler);
    return () => native.listeners.delete(handler);
  },
}));
vi.mock('../shell/dialog', () => ({
  save: async (options: { defaultPath?: string }) => {
    native.offered.push(options?.defaultPath ?? '');
    return native.dialog ? native.dialog : native.savePath;
  },
}));
vi.mock('./printDocument', async (original) => ({
  ...(await original<typeof import('./printDocument')>()),
  buildPrintHtml: async (text: string) => `<doc>${text}</doc>`,
}));
vi.mock('../shell/http', () => ({
  fetchBytes: async (url: string) => {
    if (url.endsWith('/fails.png')) throw new Error('offline');
    return { ok: true, base64: btoa(url), header: (name: string) => (name === 'content-type' ? 'image/png' : null) };
  },
}));
vi.mock('../pictures/embedded', () => ({
  embedImages: async (md: string) => ({ markdown: md + '!', embedded: 2, failed: 1 }),
  formatBytes: (n: number) => `${n} B`,
}));

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { connectExportHost, exportItemsFor, runExport, runPlanExport, type ExportTab, type PlanExportRequest } from './runExport';
import { htmlToPdfFile, PDF_TIMEOUT_MS } from './printPdf';

const send = (payload: unknown) => [...native.listeners].forEach((l) => l(payload));
const pdfCalls = () => native.calls.filter((c) => c.cmd === 'export_pdf_native');
const prepareCalls = () => native.calls.filter((c) => c.cmd === 'prepare_export');
const docxCalls = () => native.calls.filter((c) => c.cmd === 'export_docx_native');
/** The request a prepare_export call sent to the export view. */
const requestOf = (call: { args: Record<string, unknown> }) => JSON.parse(call.args.html as string);

let statuses: string[] = [];
let errors: string[] = [];
let tab: ExportTab | null = null;
let asked: PlanExportRequest[] = [];

/** Keeps the save dialog open until the answer it hands back is called. */
function holdSaveDialog(): (path: string | null) => void {
  let answer: (path: string | null) => void = () => {};
  native.dialog = new Promise((resolve) => (answer = resolve));
  return answer;
}

beforeEach(() => {
  native.calls.length = 0;
  native.listeners.clear();
  native.answer = () => Promise.resolve(null);
  native.savePath = '/out/chosen.pdf';
  native.dialog = null;
  native.offered.length = 0;
  statuses = [];
  errors = [];
  asked = [];
  tab = { name: 'Plan.md', path: '/notes/Plan.md', content: '# Plan' };
  connectExportHost({
    activeTab: () => tab,
    setStatus: (t) => statuses.push(t),
    showExportError: (m) => errors.push(m),
    askPlanExport: (request) => asked.push(request),
  });
});
afterEach(() => {
  vi.useRealTimers();
  connectExportHost(null);
});

async function settled() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

describe('PDF through the native printer', () => {
  it('reports the title, not the chosen name, once its own event arrives', async () => {
    const run = runExport('pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    const { args } = pdfCalls()[0];
    // The document was asked for under the same id; nothing of it crosses again.
    expect(args).toEqual({ html: '', outputPath: '/out/chosen.pdf', exportId: prepareCalls()[0].args.exportId, prepared: true });
    send({ ok: true, exportId: 'someone-else' });
    await settled();
    expect(statuses).toEqual(['Exporting PDF…']);
    send({ ok: true, exportId: args.exportId });
    await run;
    expect(statuses).toEqual(['Exporting PDF…', 'Exported Plan.pdf']);
    expect(native.listeners.size).toBe(0);
  });

  it.each<[string, unknown, string]>([
    ['an empty error', { ok: false, error: '' }, 'PDF export failed'],
    ['no error at all', { ok: false }, 'PDF export failed'],
    ['the printer text', { ok: false, error: 'Error printing: disk full' }, 'Error printing: disk full'],
  ])('a failure with %s opens the dialog', async (_n, payload, message) => {
    const run = runExport('pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    send({ ...(payload as object), exportId: pdfCalls()[0].args.exportId });
    await run;
    expect(statuses).toEqual(['Exporting PDF…', 'Export failed']);
    expect(errors).toEqual([message]);
  });

  it('a rejected call is the dialog; "not implemented" is unsupported', async () => {
    native.answer = (cmd) => (cmd === 'export_pdf_native' ? Promise.reject('The PDF path must be absolute: a.pdf') : Promise.resolve(null));
    await runExport('pdf');
    expect(errors).toEqual(['The PDF path must be absolute: a.pdf']);
    expect(native.listeners.size).toBe(0);
    native.answer = (cmd) =>
      cmd === 'export_pdf_native' ? Promise.reject("export_pdf_native isn't implemented on this OS") : Promise.resolve(null);
    await runExport('pdf');
    expect(statuses.at(-1)).toBe("Native PDF isn't supported on this OS yet.");
  });

  it('the page crosses as bytes after one header line, line breaks and Thai intact', async () => {
    const page = '<p>ไทย\n{"outputPath":"/elsewhere.pdf"}\n</p>';
    const wait = htmlToPdfFile(page, '/out/a\nb "ก".pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    const { args } = pdfCalls()[0];
    expect(args).toMatchObject({ html: page, outputPath: '/out/a\nb "ก".pdf' });
    send({ ok: true, exportId: args.exportId });
    await expect(wait).resolves.toBe('ok');
  });

  it('sends the note, its kind and its look to the export view before the dialog answers', async () => {
    tab = { name: 'P.md', path: '/notes/P.md', content: '![a](./a.png)' };
    const answer = holdSaveDialog();
    const run = runExport('pdf');
    await vi.waitFor(() => expect(prepareCalls()).toHaveLength(1));
    expect(pdfCalls()).toHaveLength(0);
    const request = requestOf(prepareCalls()[0]);
    expect(request).toMatchObject({ kind: 'print', text: '![a](./a.png)', path: '/notes/P.md', title: 'P', printKind: 'markdown' });
    expect(Object.keys(request.look.fonts).sort()).toEqual(['latin', 'mono', 'thai']);
    expect(Object.keys(request.look.colours).length).toBeGreaterThan(0);
    answer('/out/chosen.pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    send({ ok: true, exportId: pdfCalls()[0].args.exportId });
    await run;
    expect(statuses.at(-1)).toBe('Exported P.pdf');
  });

  it('a cancelled dialog drops the build and prints nothing', async () => {
    native.savePath = null;
    await runExport('pdf');
    const id = prepareCalls()[0].args.exportId;
    expect(pdfCalls().map((c) => c.args)).toEqual([{ html: '', outputPath: '', exportId: id, prepared: true }]);
    expect(statuses).toEqual(['Exporting PDF…', 'Export cancelled']);
    expect(errors).toEqual([]);
  });

  it('a build that fails shows only once a file is chosen', async () => {
    const answer = holdSaveDialog();
    const run = runExport('pdf');
    await vi.waitFor(() => expect(prepareCalls()).toHaveLength(1));
    expect(pdfCalls()).toHaveLength(0);
    answer('/out/chosen.pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    send({ ok: false, error: 'The diagram could not be drawn', exportId: pdfCalls()[0].args.exportId });
    await run;
    expect(statuses.at(-1)).toBe('Export failed');
    expect(errors).toEqual(['The diagram could not be drawn']);
  });

  it('gives up after 90 s', async () => {
    vi.useFakeTimers();
    const wait = htmlToPdfFile('<doc/>', '/out/a.pdf');
    const outcome = wait.then(
      () => 'resolved',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(PDF_TIMEOUT_MS - 1);
    expect(native.listeners.size).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('PDF export timed out');
    expect(native.listeners.size).toBe(0);
  });

  it('two overlapping exports each settle on their own event', async () => {
    const a = htmlToPdfFile('<a/>', '/out/a.pdf');
    const b = htmlToPdfFile('<b/>', '/out/b.pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(2));
    const [idA, idB] = pdfCalls().map((c) => c.args.exportId);
    expect(idA).not.toBe(idB);
    send({ ok: false, error: 'B broke', exportId: idB });
    await expect(b).rejects.toThrow('B broke');
    let aDone = false;
    void a.then(() => (aDone = true));
    await settled();
    expect(aDone).toBe(false);
    send({ ok: true, exportId: idA });
    await expect(a).resolves.toBe('ok');
  });
});

describe('Word through the export view', () => {
  it('builds while the dialog is open, then has the chosen file written under the same id', async () => {
    native.savePath = '/out/ก "P".docx';
    const answer = holdSaveDialog();
    const run = runExport('docx');
    await vi.waitFor(() => expect(prepareCalls()).toHaveLength(1));
    expect(docxCalls()).toHaveLength(0);
    const request = requestOf(prepareCalls()[0]);
    expect(request).toMatchObject({ kind: 'docx', text: '# Plan', path: '/notes/Plan.md' });
    expect(Object.keys(request.look).sort()).toEqual(['colours', 'fonts']);
    answer('/out/ก "P".docx');
    await run;
    expect(docxCalls().map((c) => c.args)).toEqual([
      { outputPath: '/out/ก "P".docx', exportId: prepareCalls()[0].args.exportId, html: '' },
    ]);
    expect(statuses).toEqual(['Exporting DOCX…', 'Exported Plan.docx']);
  });

  it('a note with web pictures is built again with what the page fetched for the view', async () => {
    native.savePath = '/out/P.docx';
    const web = ['https://example.com/a.png', 'https://example.com/fails.png'];
    native.answer = (cmd) => Promise.resolve(cmd === 'export_docx_native' && docxCalls().length === 1 ? { webPictures: web } : null);
    await runExport('docx');
    const [first, second] = prepareCalls();
    expect(requestOf(first).webPictures).toBeUndefined();
    expect(requestOf(second)).toEqual({
      ...requestOf(first),
      webPictures: { [web[0]]: { base64: btoa(web[0]), type: 'image/png' }, [web[1]]: null },
    });
    expect(docxCalls().map((c) => c.args.exportId)).toEqual([first.args.exportId, second.args.exportId]);
    expect(docxCalls().map((c) => c.args.outputPath)).toEqual(['/out/P.docx', '/out/P.docx']);
    expect(statuses.at(-1)).toBe('Exported Plan.docx');
  });

  it.each<[string, string | null, (cmd: string) => Promise<unknown>, string, string[], string[]]>([
    ['a cancelled dialog drops the build', null, () => Promise.resolve(null), 'Export cancelled', [], ['']],
    ['a failed build or write is the dialog', '/out/P.docx', (cmd) => (cmd === 'export_docx_native' ? Promise.reject('Disk full') : Promise.resolve(null)), 'Export failed', ['Disk full'], ['/out/P.docx']],
    ['a refused request is the dialog', '/out/P.docx', (cmd) => (cmd === 'prepare_export' ? Promise.reject('That export is being prepared already.') : Promise.resolve(null)), 'Export failed', ['That export is being prepared already.'], []],
  ])('%s', async (_name, chosen, reply, status, shown, written) => {
    native.savePath = chosen;
    native.answer = reply;
    await runExport('docx');
    const id = prepareCalls()[0].args.exportId;
    expect(docxCalls().map((c) => c.args)).toEqual(written.map((outputPath) => ({ outputPath, exportId: id, html: '' })));
    expect(statuses.at(-1)).toBe(status);
    expect(errors).toEqual(shown);
  });
});

describe('the other entries', () => {
  it('Markdown with pictures refuses the note itself, in any spelling', async () => {
    tab = { name: 'N.md', path: 'C:\\Notes\\N.md', content: 'x' };
    native.savePath = 'c:/notes/n.MD';
    await runExport('md-embedded');
    expect(statuses.at(-1)).toBe('Not exported: that name is the note itself. Pick another name');
    expect(native.calls.filter((c) => c.cmd === 'write_text_file')).toHaveLength(0);
    native.savePath = '/out/N (images embedded).md';
    await runExport('md-embedded');
    expect(native.calls.find((c) => c.cmd === 'write_text_file')?.args).toMatchObject({ path: '/out/N (images embedded).md', content: 'x!' });
    expect(statuses.at(-1)).toBe('Exported with 2 image(s) embedded (2 B), 1 could not be read');
  });

  it('without a tab nothing happens', async () => {
    tab = null;
    await runExport('pdf');
    expect(statuses).toEqual([]);
  });

  it.each<[string | null, boolean, string[]]>([
    ['/a/n.md', false, ['print', 'pdf', 'docx', 'md-embedded']],
    ['/a/page.html', false, ['print', 'pdf']],
    ['/a/plan.md', true, ['print', 'pdf', 'docx', 'md-embedded', 'plan-excel', 'plan-html']],
    [null, false, ['print', 'pdf', 'docx', 'md-embedded']],
  ])('menu of %s', (path, plan, formats) => {
    expect(exportItemsFor(path, plan).map((i) => i.format)).toEqual(formats);
  });
});

describe('plan exports', () => {
  const PLAN = readFileSync(join(__dirname, '../plan/exportFixtures/plan.md'), 'utf8');
  const written = () => native.calls.filter((c) => c.cmd === 'write_text_file' || c.cmd === 'write_binary_file');
  const reject = (which: string) => (cmd: string) => (cmd === which ? Promise.reject('Disk full') : Promise.resolve(null));

  it.each<[string, string, string | null, (cmd: string) => Promise<unknown>, string, string[], string[]]>([
    ['a chosen file is written', PLAN, '/out/P.html', () => Promise.resolve(null), 'Exported Plan.html', [], ['/out/P.html']],
    ['a cancelled dialog writes nothing', PLAN, null, () => Promise.resolve(null), 'Export cancelled', [], []],
    ['a note without a plan block asks for no file', '# Plan\n\njust notes\n', '/out/P.html', () => Promise.resolve(null), 'This file has no penrik-plan block', [], []],
    ['a failed write opens the error dialog', PLAN, '/out/P.html', reject('write_text_file'), 'Export failed', ['Disk full'], ['/out/P.html']],
  ])('HTML: %s', async (_name, content, chosen, reply, status, shown, paths) => {
    tab = { name: 'Plan.md', path: '/notes/Plan.md', content };
    native.savePath = chosen;
    native.answer = reply;
    await runExport('plan-html');
    expect(asked).toHaveLength(1);
    await runPlanExport(asked[0], null, asked[0].defaultZoom);
    expect(statuses).toEqual(['Exporting plan to HTML…', status]);
    expect(errors).toEqual(shown);
    expect(written().map((c) => c.args.path)).toEqual(paths);
  });

  it.each<['plan-html' | 'plan-excel', string, string]>([
    ['plan-html', '/notes/Plan-resources.html', 'Exported Plan-resources.html'],
    ['plan-excel', '/notes/Plan-resources.xlsx', 'Exported Plan-resources.xlsx'],
  ])('%s from the Resources view offers and reports the -resources name', async (key, offered, status) => {
    tab = { name: 'Plan.md', path: '/notes/Plan.md', content: PLAN };
    native.savePath = '/out/chosen';
    await runExport(key, { planMode: 'resources' });
    // The Resources view has no options to ask for: the export runs at once.
    expect(asked).toEqual([]);
    expect(native.offered).toEqual([offered]);
    expect(statuses.at(-1)).toBe(status);
    expect(written()).toHaveLength(1);
  });
});
