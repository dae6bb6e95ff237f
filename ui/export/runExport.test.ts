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
  /** The document builds seen, and a failure they answer with when set. */
  builds: 0,
  buildFailure: null as Error | null,
}));
vi.mock('../shell/invoke', () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => {
    native.calls.push({ cmd, args });
    return native.answer(cmd, args);
  },
  // The PDF export's bytes form: a JSON header line, then the page as it is.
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
vi.mock('../shell/dialog', () => ({ save: async () => (native.dialog ? native.dialog : native.savePath) }));
vi.mock('./printDocument', async (original) => ({
  ...(await original<typeof import('./printDocument')>()),
  buildPrintHtml: async (text: string) => `<doc>${text}</doc>`,
  buildPrintPage: async (text: string) => {
    native.builds++;
    if (native.buildFailure) throw native.buildFailure;
    return text.includes('![')
      ? { html: `<doc><img src="mark-0"></doc>`, pictureMark: 'mark-', pictures: [{ path: '/notes/a.png', fallback: './a.png' }] }
      : { html: `<doc>${text}</doc>`, pictureMark: 'mark-', pictures: [] };
  },
}));
vi.mock('../pictures/embedded', () => ({
  embedImages: async (md: string) => ({ markdown: md + '!', embedded: 2, failed: 1 }),
  formatBytes: (n: number) => `${n} B`,
}));

import { connectExportHost, exportItemsFor, runExport, type ExportTab } from './runExport';
import { htmlToPdfFile, PDF_TIMEOUT_MS } from './printPdf';

const send = (payload: unknown) => [...native.listeners].forEach((l) => l(payload));
const pdfCalls = () => native.calls.filter((c) => c.cmd === 'export_pdf_native');

let statuses: string[] = [];
let errors: string[] = [];
let tab: ExportTab | null = null;

beforeEach(() => {
  native.calls.length = 0;
  native.listeners.clear();
  native.answer = () => Promise.resolve(null);
  native.savePath = '/out/chosen.pdf';
  native.dialog = null;
  native.builds = 0;
  native.buildFailure = null;
  statuses = [];
  errors = [];
  tab = { name: 'Plan.md', path: '/notes/Plan.md', content: '# Plan' };
  connectExportHost({
    activeTab: () => tab,
    setStatus: (t) => statuses.push(t),
    showExportError: (m) => errors.push(m),
    askPlanExport: () => {},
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
    expect(args).toMatchObject({ html: '<doc># Plan</doc>', outputPath: '/out/chosen.pdf' });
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
    native.answer = () => Promise.reject('The PDF path must be absolute: a.pdf');
    await runExport('pdf');
    expect(errors).toEqual(['The PDF path must be absolute: a.pdf']);
    expect(native.listeners.size).toBe(0);
    native.answer = () => Promise.reject("export_pdf_native isn't implemented on this OS");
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

  it('names the note pictures for the native side to fill in, and no list when there are none', async () => {
    tab = { name: 'P.md', path: '/notes/P.md', content: '![a](./a.png)' };
    const run = runExport('pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    expect(pdfCalls()[0].args).toMatchObject({
      html: '<doc><img src="mark-0"></doc>',
      pictureMark: 'mark-',
      pictures: [{ path: '/notes/a.png', fallback: './a.png' }],
    });
    send({ ok: true, exportId: pdfCalls()[0].args.exportId });
    await run;
    tab = { name: 'P.md', path: '/notes/P.md', content: 'no pictures' };
    const plain = runExport('pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(2));
    expect(Object.keys(pdfCalls()[1].args).sort()).toEqual(['exportId', 'html', 'outputPath']);
    send({ ok: true, exportId: pdfCalls()[1].args.exportId });
    await plain;
    expect(statuses.at(-1)).toBe('Exported P.pdf');
  });

  it('a cancelled dialog calls nothing', async () => {
    native.savePath = null;
    await runExport('pdf');
    expect(pdfCalls()).toHaveLength(0);
    expect(statuses).toEqual(['Exporting PDF…', 'Export cancelled']);
  });

  it('builds the document while the dialog is open; its failure shows only once a file is chosen', async () => {
    let answer: (path: string | null) => void = () => {};
    native.dialog = new Promise((resolve) => (answer = resolve));
    const run = runExport('pdf');
    await vi.waitFor(() => expect(native.builds).toBe(1));
    expect(pdfCalls()).toHaveLength(0);
    answer('/out/chosen.pdf');
    await vi.waitFor(() => expect(pdfCalls()).toHaveLength(1));
    send({ ok: true, exportId: pdfCalls()[0].args.exportId });
    await run;
    expect(statuses.at(-1)).toBe('Exported Plan.pdf');

    const unhandled: unknown[] = [];
    const note = (e: unknown) => unhandled.push(e);
    process.on('unhandledRejection', note);
    try {
      native.buildFailure = new Error('The diagram could not be drawn');
      for (const [chosen, status, shown] of [
        [null, 'Export cancelled', []],
        ['/out/chosen.pdf', 'Export failed', ['The diagram could not be drawn']],
      ] as const) {
        errors = [];
        native.dialog = new Promise((resolve) => (answer = resolve));
        const failing = runExport('pdf');
        await vi.waitFor(() => expect(native.builds).toBeGreaterThan(1));
        await settled();
        answer(chosen);
        await failing;
        expect(statuses.at(-1)).toBe(status);
        expect(errors).toEqual(shown);
        native.builds = 1;
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(unhandled).toEqual([]);
      expect(pdfCalls()).toHaveLength(1);
    } finally {
      process.off('unhandledRejection', note);
    }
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
