// The Export menu's entries, carried out for the active tab: the status line says
// what happens and how it ended; a failure opens the "Export failed" dialog.
import { flushPendingEditorChanges } from '../editor/changeDelivery';
import { loadCaptureSettings } from '../capture/captureSettings';
import type { PlanExportMode } from '../plan/planExport';
import type { Zoom } from '../plan/types';
import { exportTitle, printKind } from './printDocument';

export type ExportKey = 'print' | 'pdf' | 'docx' | 'md-embedded' | 'plan-excel' | 'plan-html';

/** The entries of the Export menu for a document, in order. */
export function exportItemsFor(
  pathOrName: string | null,
  plan = false,
): { label: string; format: ExportKey }[] {
  const items: { label: string; format: ExportKey }[] = [
    { label: 'Print', format: 'print' },
    { label: 'PDF', format: 'pdf' },
  ];
  if (printKind(pathOrName) === 'markdown') {
    items.push({ label: 'Word (.docx)', format: 'docx' }, { label: 'Markdown (images embedded)', format: 'md-embedded' });
  }
  if (plan) items.push({ label: 'Excel', format: 'plan-excel' }, { label: 'HTML', format: 'plan-html' });
  return items;
}

/** A plan export waiting for its options dialog, held in the frame's state. */
export interface PlanExportRequest {
  format: 'excel' | 'html';
  mode: PlanExportMode;
  content: string;
  baseName: string;
  defaultZoom: Zoom;
  sourcePath: string | null;
  extraColumns: { key: string; header: string }[];
  hidden: string[];
}

export interface ExportTab {
  name: string;
  path: string | null;
  content: string;
}

/** What the exports need of the frame; the workspace connects it at start. */
export interface ExportHost {
  activeTab(): ExportTab | null;
  setStatus(text: string): void;
  showExportError(message: string): void;
  askPlanExport(request: PlanExportRequest): void;
}

let host: ExportHost | null = null;

export function connectExportHost(h: ExportHost | null): void {
  host = h;
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}

function failed(h: ExportHost, e: unknown): void {
  h.setStatus('Export failed');
  h.showExportError(messageOf(e));
}

/**
 * Runs one entry of the Export menu for the active tab; reports in the status line.
 * `planMode` is the plan table's mode when a plan is shown.
 */
export async function runExport(key: ExportKey, options: { planMode?: PlanExportMode } = {}): Promise<void> {
  const h = host;
  if (!h) return;
  flushPendingEditorChanges();
  const tab = h.activeTab();
  if (!tab) return;
  const text = tab.content;
  const path = tab.path;
  const title = exportTitle(tab.name);
  const kind = printKind(path ?? tab.name);
  const settings = loadCaptureSettings();
  try {
    switch (key) {
      case 'print': {
        h.setStatus('Opening print dialog…');
        const print = await import('./printPdf');
        if (/mac/i.test(navigator.userAgent)) await print.printNative(text, path, title, settings.pdfStyle, kind);
        else await print.exportToPdf(text, path, title, settings.pdfStyle, kind);
        h.setStatus('Print dialog opened');
        return;
      }
      case 'pdf': {
        h.setStatus('Exporting PDF…');
        const { exportPdfNative } = await import('./printPdf');
        const answer = await exportPdfNative(text, path, title, settings.pdfStyle, kind);
        h.setStatus(
          answer === 'ok'
            ? `Exported ${title}.pdf`
            : answer === 'cancelled'
              ? 'Export cancelled'
              : "Native PDF isn't supported on this OS yet.",
        );
        return;
      }
      case 'docx': {
        h.setStatus('Exporting DOCX…');
        const { exportDocx } = await import('./docxExport');
        const answer = await exportDocx(text, path, title, settings.docxStyle);
        h.setStatus(answer === 'ok' ? `Exported ${title}.docx` : 'Export cancelled');
        return;
      }
      case 'md-embedded': {
        h.setStatus('Exporting Markdown with images…');
        const { exportMarkdownEmbedded } = await import('./markdownEmbedded');
        const r = await exportMarkdownEmbedded(text, path, title);
        if (r.status === 'cancelled') h.setStatus('Export cancelled');
        else if (r.status === 'same-file') h.setStatus('Not exported: that name is the note itself. Pick another name');
        else if (r.status === 'ok') {
          const unread = r.failed !== 0 ? `, ${r.failed} could not be read` : '';
          h.setStatus(`Exported with ${r.embedded} image(s) embedded (${r.size})${unread}`);
        }
        return;
      }
      case 'plan-excel':
      case 'plan-html': {
        const { parsePlan } = await import('../plan/format');
        const parsed = parsePlan(text);
        const request: PlanExportRequest = {
          format: key === 'plan-excel' ? 'excel' : 'html',
          mode: options.planMode ?? 'tasks',
          content: text,
          baseName: title,
          defaultZoom: parsed.ok ? parsed.config.view.zoom : 'week',
          sourcePath: path,
          extraColumns: parsed.ok ? parsed.extraColumns.filter((c) => c.shown).map((c) => ({ key: c.key, header: c.name })) : [],
          hidden: parsed.ok ? (parsed.config.view.hidden ?? []) : [],
        };
        if (request.mode === 'resources') await runPlanExport(request, null, request.defaultZoom);
        else h.askPlanExport(request);
        return;
      }
    }
  } catch (e) {
    failed(h, e);
  }
}

/** Runs a plan export with the options chosen (none in resources mode). */
export async function runPlanExport(request: PlanExportRequest, columns: string[] | null, zoom: Zoom): Promise<void> {
  const h = host;
  if (!h) return;
  const suffix = request.mode === 'resources' ? '-resources' : '';
  const excel = request.format === 'excel';
  const ext = excel ? 'xlsx' : 'html';
  h.setStatus(excel ? 'Exporting plan to Excel…' : 'Exporting plan to HTML…');
  try {
    // The plan's page and workbook writers load with the first plan export.
    const run = excel ? (await import('../plan/planExport')).exportPlanExcel : (await import('../plan/planHtml')).exportPlanHtml;
    const answer = await run(request.content, request.baseName, request.mode, columns, zoom, request.sourcePath);
    h.setStatus(
      answer === 'ok'
        ? `Exported ${request.baseName}${suffix}.${ext}`
        : answer === 'cancelled'
          ? 'Export cancelled'
          : 'This file has no penrik-plan block',
    );
  } catch (e) {
    failed(h, e);
  }
}
