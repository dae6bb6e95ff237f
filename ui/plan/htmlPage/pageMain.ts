// The drawing code of an exported plan page. It reads the plan from window.__PLAN__
// and draws the table and the Gantt chart with the plan view's geometry, building
// every node with text content and attributes only. Only what is in view is drawn.
import { COLUMNS } from '../columns';
import {
  HEADER_HEIGHT,
  ROW_HEIGHT,
  datesSpan,
  dayColumns,
  dayX,
  linkAnchors,
  linkPoints,
  roundedPath,
  todayX,
  visibleRows,
  windowRange,
} from '../gantt';
import { highlightColor } from '../highlightColors';
import type { PlanPageData, PlanPageRow } from '../planPageData';
import { PAGE_COLUMN_WIDTHS, PAGE_EXTRA_WIDTH } from '../planPageData';
import { planTimeline, todayScrollLeft, type Timeline } from '../timeline';
import type { Zoom } from '../types';

const SVG = 'http://www.w3.org/2000/svg';
const OVERSCAN = 10;
const MARGIN_DAYS = 40;

type Attrs = Record<string, string | number>;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string, attrs?: Attrs): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  if (attrs) for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
}

function sv(tag: string, attrs: Attrs, parent?: Element, title?: string): SVGElement {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  if (title !== undefined) {
    const t = document.createElementNS(SVG, 'title');
    t.textContent = title;
    e.appendChild(t);
  }
  parent?.appendChild(e);
  return e;
}

const ALERTS: Record<string, string> = {
  overdue: 'Overdue: past End and not 100%',
  lateStart: 'Should have started: past Start and still 0%',
};

function startPage(data: PlanPageData) {
  const taskPane = document.getElementById('task-pane') as HTMLDivElement;
  const ganttPane = document.getElementById('gantt-pane') as HTMLDivElement;
  const divider = document.querySelector('.divider') as HTMLDivElement;
  const resources = data.mode === 'resources';
  let zoom: Zoom = data.zoom;
  const collapsed = new Set<number>(data.collapsed);
  let selected: number | null = null;
  let rows: PlanPageRow[] = [];
  let labels: Map<number, PlanPageData['labels'][number]> = new Map();
  let tl: Timeline = { start: 0, days: 1, dayWidth: 16 };
  const keys = resources ? ['label'] : data.colOrder;
  const width = (k: string) => {
    if (k === 'label') return Math.max(160, data.taskW - 16);
    const stored = data.cols[k];
    const base = PAGE_COLUMN_WIDTHS[k] ?? PAGE_EXTRA_WIDTH;
    return typeof stored === 'number' && stored > 0 ? stored : base;
  };
  const headerText = (k: string) => (k === 'label' ? 'Resource / Task' : (COLUMNS[k]?.label ?? data.extraLabels[k] ?? k));

  // --- layout -------------------------------------------------------------------
  taskPane.style.width = `${data.taskW}px`;
  const table = el('div', 'table');
  const thead = el('div', 'thead');
  const tableWidth = keys.reduce((n, k) => n + width(k), 16);
  table.style.width = `${tableWidth}px`;
  for (const k of keys) {
    const th = el('div', `th c-${COLUMNS[k] || k === 'label' ? k : 'extra'}`, headerText(k));
    th.style.width = `${width(k)}px`;
    thead.appendChild(th);
  }
  const tbody = el('div', 'tbody');
  table.append(thead, tbody);
  taskPane.appendChild(table);

  const chart = el('div', 'chart');
  const head = sv('svg', { class: 'gantt-head', height: HEADER_HEIGHT });
  const body = sv('svg', { class: 'gantt-body' });
  const defs = sv('defs', {}, body);
  const grad = sv('linearGradient', { id: 'pg', x1: 0, x2: 1, y1: 0, y2: 0 }, defs);
  sv('stop', { offset: 0, 'stop-color': '#5BA0E8' }, grad);
  sv('stop', { offset: 1, 'stop-color': '#0C447C' }, grad);
  for (const [id, size, cls] of [
    ['ar', 7, 'arrow'],
    ['ara', 8, 'arrow-active'],
  ] as const) {
    const m = sv('marker', { id, markerWidth: size, markerHeight: size, refX: 5, refY: 3, orient: 'auto' }, defs);
    sv('path', { d: 'M0,0 L5,3 L0,6 Z', class: cls }, m);
  }
  const pat = sv('pattern', { id: 'cf', width: 6, height: 6, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' }, defs);
  sv('rect', { width: 6, height: 6, fill: 'rgba(226,80,74,0.18)' }, pat);
  sv('line', { x1: 0, y1: 0, x2: 0, y2: 6, stroke: '#E2504A', 'stroke-width': 1.4 }, pat);
  const layer = sv('g', {}, body);
  chart.append(head, body);
  ganttPane.appendChild(chart);

  // --- rows and timeline ----------------------------------------------------------
  const computeRows = () => {
    rows = resources ? data.tasks : visibleRows(data.tasks, [...collapsed]);
    labels = new Map(data.labels.map((l, i) => [i + 1, l]));
    tbody.style.height = `${rows.length * ROW_HEIGHT}px`;
  };
  const computeTimeline = () => {
    tl = planTimeline(
      data.tasks.map((r) => ({ computedStart: r.cs, computedEnd: r.ce })),
      data.configStart,
      zoom,
      data.today,
    );
    const w = tl.days * tl.dayWidth;
    chart.style.width = `${w}px`;
    head.setAttribute('width', String(w));
    body.setAttribute('width', String(w));
  };

  // --- drawing ---------------------------------------------------------------------
  const fmt = (disp: string, iso: string) => disp || iso;
  const tooltip = (r: PlanPageRow) => {
    let t = `${r.name}\n${fmt(r.startDisp, r.cs)} → ${fmt(r.endDisp, r.ce)}`;
    if (!r.isSummary && !r.isMilestone) t += `\n${r.dispDays}d · ${r.dispPercent}%`;
    if (r.resource) t += `\n${r.resource}`;
    return t;
  };

  const drawTable = (first: number, last: number) => {
    tbody.replaceChildren();
    for (let i = first; i < last; i++) {
      const r = rows[i];
      const label = resources ? labels.get(r.id) : undefined;
      const cls = ['row'];
      if (r.isSummary) cls.push('summary');
      if (r.isMilestone) cls.push('milestone');
      if (label?.kind === 'resource') cls.push('resource');
      const hl = resources ? undefined : highlightColor(data.colors[r.id]);
      if (hl) cls.push(`hl-${hl.name}`);
      if (selected === r.id) cls.push('selected');
      const row = el('div', cls.join(' '), undefined, { 'data-row-id': r.id });
      row.style.top = `${i * ROW_HEIGHT}px`;
      row.addEventListener('click', () => select(r.id));
      for (const k of keys) {
        const td = el('div', `td c-${COLUMNS[k] || k === 'label' ? k : 'extra'}`);
        td.style.width = `${width(k)}px`;
        if (k === 'label' && label) {
          const name = el('span', 'name');
          if (label.kind === 'task') {
            if (label.parent !== undefined) name.appendChild(el('span', 'muted', `${label.parent} › `));
            name.appendChild(document.createTextNode(`${label.milestone ? '◆ ' : ''}${label.text}`));
            td.title = label.parent !== undefined ? `${label.parent} › ${label.text}` : label.text;
            td.style.paddingLeft = '22px';
          } else {
            name.textContent = label.text;
          }
          td.appendChild(name);
          if (label.kind === 'resource') td.appendChild(el('span', 'muted', `${label.total}d · ${label.count}${label.overloaded ? ' · ⚠' : ''}`));
        } else if (k === 'task') {
          td.style.paddingLeft = `${4 + 13 * Math.min(r.depth, 6)}px`;
          if (r.isSummary) {
            const b = el('button', 'collapse', collapsed.has(r.id) ? '▸' : '▾', {
              type: 'button',
              title: collapsed.has(r.id) ? 'Expand' : 'Collapse',
            });
            b.addEventListener('click', (e) => {
              e.stopPropagation();
              if (collapsed.has(r.id)) collapsed.delete(r.id);
              else collapsed.add(r.id);
              computeRows();
              draw();
            });
            td.appendChild(b);
          } else td.appendChild(el('span', 'spacer'));
          td.appendChild(el('span', 'name', r.name));
          const alert = ALERTS[r.status];
          if (alert) {
            const mark = el('span', `alert-${r.status}`, undefined, { title: alert });
            mark.appendChild(el('span', 'cal'));
            td.appendChild(mark);
          }
        } else {
          let text = '';
          if (k === 'id') text = String(r.id);
          else if (k === 'start') text = r.startDisp;
          else if (k === 'end') text = r.endDisp;
          else if (k === 'days') text = r.dispDays;
          else if (k === 'percent') text = `${r.dispPercent}%`;
          else if (k === 'predecessor') text = r.predText;
          else if (k === 'resource') text = r.resource;
          else if (k === 'notes') text = r.notes;
          else text = r.extra[k] ?? '';
          td.textContent = text;
          if (!COLUMNS[k]) td.title = text;
        }
        row.appendChild(td);
      }
      tbody.appendChild(row);
    }
  };

  const drawChart = (first: number, last: number) => {
    const dw = tl.dayWidth;
    const height = Math.max(ROW_HEIGHT, rows.length * ROW_HEIGHT);
    body.setAttribute('height', String(height));
    const fromCol = Math.max(0, Math.floor(ganttPane.scrollLeft / dw) - MARGIN_DAYS);
    const toCol = Math.min(tl.days, Math.ceil((ganttPane.scrollLeft + (ganttPane.clientWidth || 1200)) / dw) + MARGIN_DAYS);
    const cols = dayColumns(tl, zoom, data.workdays, data.holidays, fromCol, toCol);
    const x0 = fromCol * dw;
    const x1 = toCol * dw;
    head.replaceChildren();
    layer.replaceChildren();
    for (const s of cols.shades) {
      sv('rect', { x: s.index * dw, y: 23, width: dw, height: 23, class: s.kind }, head);
      sv('rect', { x: s.index * dw, y: 0, width: dw, height, class: s.kind }, layer);
    }
    for (const m of cols.months) {
      sv('line', { x1: m.index * dw, x2: m.index * dw, y1: 0, y2: HEADER_HEIGHT, class: 'grid-strong' }, head);
      sv('text', { x: m.index * dw + 6, y: zoom === 'month' ? 28 : 15, class: 'month-label' }, head).textContent = m.label;
    }
    for (const t of cols.ticks) {
      sv('text', { x: t.index * dw + 3, y: 39, class: 'tick-label' }, head).textContent = t.label;
      sv('line', { x1: t.index * dw, x2: t.index * dw, y1: 0, y2: height, class: 'grid' }, layer);
    }
    for (const m of cols.months) sv('line', { x1: m.index * dw, x2: m.index * dw, y1: 0, y2: height, class: 'grid-strong' }, layer);
    sv('line', { x1: x0, x2: x1, y1: 45.5, y2: 45.5, class: 'grid-strong' }, head);
    const tx = todayX(tl, data.today);
    if (tx !== null) {
      sv('path', { d: `M${tx - 4},45 L${tx + 4},45 L${tx},40 Z`, class: 'today-mark' }, head);
      sv('line', { x1: tx, x2: tx, y1: 0, y2: height, class: 'today' }, layer);
    }
    const centre = (i: number) => i * ROW_HEIGHT + ROW_HEIGHT / 2;
    const at = new Map<number, number>();
    for (let i = first; i < last; i++) {
      const r = rows[i];
      at.set(r.id, i);
      if (selected === r.id) sv('rect', { x: x0, width: x1 - x0, y: i * ROW_HEIGHT, height: ROW_HEIGHT, class: 'row-selected' }, layer);
    }
    for (let i = first; i < last; i++) {
      const r = rows[i];
      const c = centre(i);
      const tip = tooltip(r);
      let shape: SVGElement;
      if (r.isMilestone) {
        const x = dayX(tl, r.cs) + dw / 2;
        shape = sv('path', { d: `M${x},${c - 7} L${x + 7},${c} L${x},${c + 7} L${x - 7},${c} Z`, class: 'milestone-mark' }, layer, tip);
      } else if (r.isSummary) {
        const s = datesSpan(tl, r.cs, r.ce);
        const e = s.x + s.width;
        shape = sv('path', { d: `M${s.x},${c - 3} L${e},${c - 3} L${e},${c + 5} L${e - 5},${c + 3} L${s.x + 5},${c + 3} L${s.x},${c + 5} Z`, class: 'summary-bar' }, layer, tip);
      } else {
        const s = datesSpan(tl, r.cs, r.ce);
        const g = sv('g', {}, layer);
        shape = sv('rect', { x: s.x, y: c - 8, width: s.width, height: 16, rx: 4, class: `bar bar-${r.status}` }, g, tip);
        const pct = Math.round(Math.min(100, Math.max(0, r.percent)));
        sv('rect', { x: s.x, y: c - 8, width: (s.width * pct) / 100, height: 16, rx: 4, class: 'progress' }, g);
        const end = s.x + s.width;
        const pctLabel = data.showPct && pct > 0 && pct < 100;
        if (pctLabel) sv('text', { x: end + 6, y: c + 4, class: 'bar-label' }, g).textContent = `${pct}%`;
        if (!resources && data.showRes && r.resource) sv('text', { x: end + (pctLabel ? 36 : 6), y: c + 4, class: 'bar-label' }, g).textContent = r.resource;
      }
      shape.setAttribute('data-row-id', String(r.id));
      shape.addEventListener('click', () => select(r.id));
    }
    if (!resources && data.showLinks) {
      const lines: Array<{ d: string; active: boolean }> = [];
      for (let i = first; i < last; i++) {
        const r = rows[i];
        for (const dep of r.deps) {
          const j = at.get(dep.on);
          if (j === undefined) continue;
          const p = rows[j];
          const a = linkAnchors({ isMilestone: p.isMilestone, computedStart: p.cs, computedEnd: p.ce }, tl);
          const b = linkAnchors({ isMilestone: r.isMilestone, computedStart: r.cs, computedEnd: r.ce }, tl);
          lines.push({ d: roundedPath(linkPoints(dep.type, { ...a, y: centre(j) }, { ...b, y: centre(i) })), active: selected === r.id || selected === dep.on });
        }
      }
      lines.sort((p, q) => Number(p.active) - Number(q.active));
      for (const l of lines) sv('path', { d: l.d, class: l.active ? 'dep active' : 'dep', 'marker-end': l.active ? 'url(#ara)' : 'url(#ar)' }, layer);
    }
    for (const cr of data.conflictRanges) {
      if (cr.row < first || cr.row >= last) continue;
      const s = datesSpan(tl, cr.from, cr.to);
      sv('rect', { x: s.x, y: centre(cr.row) - 9, width: s.width, height: 18, fill: 'url(#cf)', class: 'conflict' }, layer);
    }
  };

  let queued = false;
  const draw = () => {
    const top = Math.max(0, ganttPane.scrollTop - HEADER_HEIGHT);
    const [first, last] = windowRange(top, ganttPane.clientHeight || 800, ROW_HEIGHT, rows.length, OVERSCAN);
    drawTable(first, last);
    drawChart(first, last);
  };
  const schedule = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      draw();
    });
  };
  const select = (id: number) => {
    selected = selected === id ? null : id;
    draw();
  };
  const scrollToToday = () => {
    ganttPane.scrollLeft = todayScrollLeft(tl, data.today, ganttPane.clientWidth);
  };

  // --- behaviour ---------------------------------------------------------------------
  let syncing = false;
  const follow = (from: HTMLElement, to: HTMLElement) => () => {
    if (!syncing && to.scrollTop !== from.scrollTop) {
      syncing = true;
      to.scrollTop = from.scrollTop;
      requestAnimationFrame(() => (syncing = false));
    }
    schedule();
  };
  ganttPane.addEventListener('scroll', follow(ganttPane, taskPane));
  taskPane.addEventListener('scroll', follow(taskPane, ganttPane));
  taskPane.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      ganttPane.scrollTop += e.deltaY;
    },
    { passive: false },
  );
  for (const b of document.querySelectorAll<HTMLButtonElement>('[data-zoom]')) {
    b.addEventListener('click', () => {
      zoom = b.dataset.zoom as Zoom;
      for (const o of document.querySelectorAll('[data-zoom]')) o.classList.toggle('active', o === b);
      computeTimeline();
      draw();
      scrollToToday();
    });
  }
  document.querySelector('[data-today]')?.addEventListener('click', scrollToToday);
  divider.addEventListener('pointerdown', (e) => {
    const x0 = e.clientX;
    const w0 = taskPane.getBoundingClientRect().width;
    const move = (ev: PointerEvent) => {
      taskPane.style.width = `${Math.min(900, Math.max(160, w0 + ev.clientX - x0))}px`;
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
  window.addEventListener('resize', schedule);

  computeRows();
  computeTimeline();
  draw();
  scrollToToday();
}

const data = (window as unknown as { __PLAN__?: PlanPageData }).__PLAN__;
if (data) startPage(data);
