// A plan exported as one self-contained HTML page: the plan's data as JSON and the
// page's own drawing code, with nothing else to load.
import pageScript from 'virtual:plan-page-script';
import { defaultExportPath } from '../documents/documents';
import { save as saveDialog } from '../shell/dialog';
import { invoke } from '../shell/invoke';
import { todayIso } from './calendar';
import { exportFileName, type PlanExportMode } from './exportColumns';
import { parsePlan } from './format';
import { HIGHLIGHT_COLORS } from './highlightColors';
import { planPageData, type PlanPageOptions } from './planPageData';
import { schedulePlan } from './scheduler';
import type { Zoom } from './types';

/** Text made safe for HTML, inside elements and double-quoted attributes alike. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** JSON that cannot end the script element it sits in. */
export function scriptJson(value: unknown): string {
  return JSON.stringify(value).replace(/</g, '\\u003c');
}

const STYLE = `
:root{--surface:#fffdf8;--surface-strong:#ece7dc;--text:#24211c;--muted:#746d61;--border:#ded6c8;--accent:#28666e;--accent-strong:#194f57;--accent-soft:#d8ecec}
*{box-sizing:border-box}
html,body{margin:0;height:100%}
body{display:flex;flex-direction:column;font:13px system-ui,-apple-system,"Segoe UI",sans-serif;background:var(--surface);color:var(--text)}
.plan-bar-export-head{display:flex;align-items:center;gap:8px;padding:6px 12px;border-bottom:1px solid var(--border);background:var(--surface-strong);flex-wrap:wrap}
.plan-bar-export-head h1{font-size:15px;margin:0 8px 0 0}
.plan-bar-export-head button{border:1px solid var(--border);background:var(--surface);border-radius:4px;padding:3px 9px;cursor:pointer;color:inherit}
.plan-bar-export-head button.active{background:var(--accent-soft);border-color:var(--accent)}
.gap{flex:1}
.legend{display:inline-flex;align-items:center;gap:4px;color:var(--muted)}
.legend i{display:inline-block;width:14px;height:10px;border:1px solid;border-radius:2px}
.note{color:var(--muted)}
.view{display:flex;flex:1;min-height:0}
.task-pane,.gantt-pane{overflow:auto;position:relative}
.task-pane{flex:none}
.gantt-pane{flex:1}
.divider{width:5px;cursor:col-resize;background:var(--border);flex:none}
.thead{display:flex;position:sticky;top:0;z-index:2;height:46px;background:var(--surface-strong);border-bottom:1px solid var(--border);font-weight:600}
.th{flex:none;display:flex;align-items:center;justify-content:center;padding:0 4px;overflow:hidden;white-space:nowrap}
.th.c-id,.th.c-label{justify-content:flex-start;padding-left:6px}
.tbody{position:relative}
.row{position:absolute;left:0;right:0;height:32px;display:flex;align-items:center;border-bottom:1px solid var(--border);cursor:default}
.row.summary{font-weight:600}
.row.selected{background:var(--accent-soft)}
.row.milestone .name{color:#8b5cf6;font-weight:600}
.row.resource{background:var(--accent-soft)}
.row.resource .name{font-weight:700;color:var(--accent-strong)}
.td{flex:none;padding:0 6px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis}
.td.c-id,.td.c-days{text-align:right}
.td.c-percent{text-align:center}
.td.c-label{display:flex;justify-content:space-between;gap:6px}
.muted{color:var(--muted)}
.collapse{border:none;background:none;width:16px;padding:0;cursor:pointer;color:inherit}
.spacer{display:inline-block;width:16px}
/* drawn with borders: a colour emoji would not take the status colours */
.cal{display:inline-block;box-sizing:border-box;width:11px;height:11px;margin-left:4px;border:1.5px solid currentColor;border-top-width:3.5px;border-radius:2px;vertical-align:middle}
.alert-overdue{color:#ef4444}
.alert-lateStart{color:#f59e0b}
${HIGHLIGHT_COLORS.map((c) => `.row.hl-${c.name}{background:${c.swatch}}`).join('\n')}
.gantt-head{position:sticky;top:0;z-index:1;display:block;background:var(--surface-strong)}
.gantt-body{display:block}
.weekend{fill:#8080801a}
.holiday{fill:#e2504a21}
.grid{stroke:var(--border);opacity:.5}
.grid-strong{stroke:var(--border)}
.month-label{font-size:11px;font-weight:600;fill:var(--text)}
.tick-label{font-size:10px;fill:var(--muted)}
.today{stroke:#e2504a;stroke-width:1.3;stroke-dasharray:4 3}
.today-mark{fill:#e2504a}
.row-selected{fill:var(--accent-soft)}
.bar{fill:#e6f1fb;stroke:#185fa5;stroke-width:1}
.bar-overdue{fill:#fbe3e1;stroke:#ef4444;stroke-width:1.5}
.bar-lateStart{fill:#fbeccf;stroke:#f59e0b;stroke-width:1.5}
.progress{fill:url(#pg);pointer-events:none}
.milestone-mark{fill:#8b5cf6}
.summary-bar{fill:var(--muted)}
.bar-label{font-size:11px;fill:var(--muted)}
.dep{fill:none;stroke:var(--muted);stroke-width:1.3;opacity:.5}
.dep.active{stroke:var(--accent);stroke-width:2;opacity:1}
.arrow{fill:var(--muted)}
.arrow-active{fill:var(--accent)}
.conflict{stroke:#e2504a;stroke-width:1}
`;

/** The page text, or null when the text holds no readable plan. */
export function buildPlanHtml(text: string, baseName: string, today: string, options: PlanPageOptions = {}): string | null {
  const plan = parsePlan(text);
  if (!plan.ok) return null;
  const rows = schedulePlan(plan.tasks, plan.config, today).tasks;
  const data = planPageData(plan, rows, baseName, today, options);
  const zoomButtons = (['day', 'week', 'month'] as const)
    .map((z) => `<button type="button" data-zoom="${z}"${z === data.zoom ? ' class="active"' : ''}>${z === 'day' ? 'Day' : z === 'week' ? 'Week' : 'Month'}</button>`)
    .join('');
  const legend = [
    ['Task', '#e6f1fb', '#185fa5'],
    ['Should have started', '#fbeccf', '#f59e0b'],
    ['Overdue', '#fbe3e1', '#ef4444'],
  ]
    .map(([label, bg, border]) => `<span class="legend"><i style="background:${bg};border-color:${border}"></i>${escapeHtml(label)}</span>`)
    .join('');
  const note = `${data.mode === 'resources' ? 'Resource view' : 'Tasks view'} · read-only · ${today}`;
  return (
    '<!doctype html>\n' +
    '<html lang="th"><head><meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    `<title>${escapeHtml(`${baseName}: Plan`)}</title><style>${STYLE}</style></head>` +
    '<body><div class="plan-bar-export-head">' +
    `<h1>${escapeHtml(baseName)}</h1>` +
    `<span role="group" aria-label="Zoom">${zoomButtons}</span>` +
    '<button type="button" data-today="1">Today</button>' +
    `<span class="gap"></span>${legend}<span class="note">${escapeHtml(note)}</span>` +
    '</div>' +
    `<div class="view"><div class="task-pane" id="task-pane"></div><div class="divider" title="Drag to resize"></div><div class="gantt-pane" id="gantt-pane"></div></div>` +
    `<script>window.__PLAN__=${scriptJson(data)};\n${pageScript.replace(/<\/script/gi, '<\\/script')}</script>` +
    '</body></html>\n'
  );
}

/** Writes the plan in `text` to an HTML page the user picks; "no-plan" when no plan can be read. */
export async function exportPlanHtml(
  text: string,
  baseName: string,
  mode: PlanExportMode = 'tasks',
  columns?: string[] | null,
  zoom?: Zoom | null,
  sourcePath?: string | null,
): Promise<'ok' | 'cancelled' | 'no-plan'> {
  const page = buildPlanHtml(text, baseName, todayIso(), { mode, columns, zoom });
  if (page === null) return 'no-plan';
  const path = await saveDialog({
    defaultPath: defaultExportPath(sourcePath, exportFileName(baseName, mode, 'html')),
    filters: [{ name: 'HTML', extensions: ['html'] }],
  });
  if (!path) return 'cancelled';
  await invoke('write_text_file', { path, content: page });
  return 'ok';
}
