// A plan in a workspace tab: whether the tab shows as a plan, the plan surface and
// the source bar, new plan tabs, and each tab's own plan undo history. The frame
// hands in its workspace; only the few members below are used.
import { lazy, Suspense, useCallback, useMemo, useState } from 'react';
import { runExport, type ExportKey } from '../export/runExport';
import { isMarkdownPath } from '../documents/kinds';
import { todayIso } from './calendar';
import { hasPlanBlock } from './planBlock';
import { defaultHolidayProfile } from './holidays';
import { newPlanHistory, planRedo, planUndo, recordPlanChange, type PlanHistory } from './history';
import type { PlanMode } from './PlanView';
import { newPlanTemplate } from './template';

export interface PlanTab {
  id: string;
  name: string;
  path: string | null;
  content: string;
  planView?: 'plan' | 'source';
}

interface HostState {
  tabs: PlanTab[];
  activeTabId: string | null;
  untitledCounter: number;
}

/** The workspace, as far as plans need it. */
export interface PlanHost {
  get(): HostState;
  update(fn: (s: HostState) => Partial<HostState>): void;
  setTabContent(tabId: string, text: string): void;
  handleNew(kind: string, text?: string, base?: string): unknown;
}

// Tabs are replaced, never changed in place, so a tab's answer holds for its life.
// The frame asks on every render and the window's key handler on every key: a note
// of several megabytes is searched once per text, not on each of those.
const planOf = new WeakMap<PlanTab, boolean>();

// Whether a tab's text holds a plan block. An editor's next text is usually the same
// text with a key typed into it: when the editor says the edit kept every line
// holding "```", the answer goes over to the tab holding the new text unsearched.
const blockOf = new WeakMap<PlanTab, boolean>();

// The last text searched or carried over, and its answer, for a tab replaced with
// its text unchanged.
let lastSearched: { text: string; found: boolean } | null = null;

function holdsPlanBlock(text: string): boolean {
  if (lastSearched?.text === text) return lastSearched.found;
  const found = hasPlanBlock(text);
  lastSearched = { text, found };
  return found;
}

/**
 * The text of `after` was made from the text of `before` by an edit that left every
 * line holding "```" as it was, so every backtick fence, a plan block's too, is where
 * and what it was. No text is compared: comparing two texts of a note made of pieces
 * joins each into one copy of several megabytes first, on every key. A `before` whose
 * answer is not known yet hands nothing over.
 */
export function keepPlanAnswer(before: PlanTab, after: PlanTab): void {
  const found = blockOf.get(before);
  if (found === undefined || before === after) return;
  blockOf.set(after, found);
  lastSearched = { text: after.content, found };
}

export function isPlanTab(tab: PlanTab | null | undefined): boolean {
  if (!tab) return false;
  let plan = planOf.get(tab);
  if (plan === undefined) {
    let found = false;
    if (isMarkdownPath(tab.path ?? tab.name)) {
      found = blockOf.get(tab) ?? holdsPlanBlock(tab.content);
      blockOf.set(tab, found);
    }
    plan = found;
    planOf.set(tab, plan);
  }
  return plan;
}

/** Whether the tab shows its plan rather than the text editor. */
export function showsPlan(tab: PlanTab | null | undefined): boolean {
  return isPlanTab(tab) && tab!.planView !== 'source';
}

function activeTab(s: HostState): PlanTab | null {
  return s.tabs.find((t) => t.id === s.activeTabId) ?? s.tabs[0] ?? null;
}

/** "Project Plan": a new untitled plan for today with the default set's holidays. */
export function newPlanTab(host: PlanHost): void {
  const holidays = defaultHolidayProfile()?.holidays.map((h) => h.date) ?? [];
  host.handleNew('md', newPlanTemplate(todayIso(), holidays), `project-plan-${host.get().untitledCounter}`);
}

function setPlanView(host: PlanHost, tabId: string, view: 'plan' | 'source'): void {
  host.update((s) => ({ tabs: s.tabs.map((t) => (t.id === tabId ? { ...t, planView: view } : t)) }));
}

// --- history ----------------------------------------------------------------------------

const histories = new Map<string, PlanHistory>();

function historyOf(host: PlanHost, tabId: string): PlanHistory {
  // Histories of closed tabs go with them.
  if (histories.size > 0) {
    const open = new Set(host.get().tabs.map((t) => t.id));
    for (const id of histories.keys()) if (!open.has(id)) histories.delete(id);
  }
  let h = histories.get(tabId);
  if (!h) {
    h = newPlanHistory();
    histories.set(tabId, h);
  }
  return h;
}

/** A new text from the plan view: recorded as an undo step, then stored in the tab. */
export function changePlanText(host: PlanHost, tabId: string, text: string): void {
  const tab = host.get().tabs.find((t) => t.id === tabId);
  if (!tab || tab.content === text) return;
  recordPlanChange(historyOf(host, tabId), tab.content, text);
  host.setTabContent(tabId, text);
}

/**
 * Undo or redo in the active tab when it shows its plan; answers whether it did,
 * so that the key goes to the editor otherwise.
 */
export function stepPlanHistory(host: PlanHost, step: 'undo' | 'redo'): boolean {
  const tab = activeTab(host.get());
  if (!tab || !showsPlan(tab)) return false;
  const h = historyOf(host, tab.id);
  const text = step === 'undo' ? planUndo(h, tab.content) : planRedo(h, tab.content);
  if (text !== null) host.setTabContent(tab.id, text);
  return true;
}

// --- the surface and the source bar ----------------------------------------------------------

const modes = new Map<string, PlanMode>();

/** The view a tab's plan shows ("tasks" or "resources"); exports take it from here. */
export function planViewMode(tabId: string): PlanMode {
  return modes.get(tabId) ?? 'tasks';
}

/** Save, Save As and the Export menu at the start of the plan's toolbar. */
function PlanFileButtons(props: { tabId: string }) {
  const [open, setOpen] = useState(false);
  const save = (shift: boolean) => window.dispatchEvent(new CustomEvent('penrik-save', { detail: { shift } }));
  const run = (key: ExportKey) => {
    setOpen(false);
    // The export learns which view is shown, and so which sheet or page to make.
    const exportWith = runExport as (key: ExportKey, options?: { planMode?: PlanMode }) => Promise<void>;
    void exportWith(key, { planMode: planViewMode(props.tabId) });
  };
  return (
    <>
      <button type="button" title="Save (Ctrl+S)" onClick={() => save(false)}>
        Save
      </button>
      <button type="button" title="Save As (Ctrl+Shift+S)" onClick={() => save(true)}>
        Save As
      </button>
      <span className="plan-export-menu">
        <button type="button" title="Export" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
          Export ▾
        </button>
        {open ? (
          <>
            <div className="plan-menu-layer" onPointerDown={() => setOpen(false)} />
            <div className="plan-menu plan-export-items" role="menu">
              <button type="button" role="menuitem" onClick={() => run('plan-excel')}>
                Excel
              </button>
              <button type="button" role="menuitem" onClick={() => run('plan-html')}>
                HTML
              </button>
            </div>
          </>
        ) : null}
      </span>
    </>
  );
}

// The plan view loads with the first plan shown.
const PlanView = lazy(() => import('./PlanView').then((m) => ({ default: m.PlanView })));

/** The plan of the active tab, when it shows one. */
export function PlanSurface(props: { host: PlanHost; tab: PlanTab | null }) {
  const { host, tab } = props;
  const id = tab?.id ?? '';
  const onChange = useCallback((text: string) => changePlanText(host, id, text), [host, id]);
  const toSource = useCallback(() => setPlanView(host, id, 'source'), [host, id]);
  const onModeChange = useCallback((mode: PlanMode) => void modes.set(id, mode), [id]);
  // Kept from one frame to the next, so that a change elsewhere in the workspace does not
  // draw the plan again.
  const fileActions = useMemo(() => <PlanFileButtons tabId={id} />, [id]);
  if (!tab || !showsPlan(tab)) return null;
  return (
    <div className="plan-surface">
      <Suspense fallback={null}>
        <PlanView key={tab.id} content={tab.content} onChange={onChange} onSwitchToSource={toSource} onModeChange={onModeChange} fileActions={fileActions} />
      </Suspense>
    </div>
  );
}

/** The bar over a plan's text in source view. */
export function PlanSourceBar(props: { host: PlanHost; tab: PlanTab | null }) {
  const { host, tab } = props;
  if (!tab || !isPlanTab(tab) || tab.planView !== 'source') return null;
  return (
    <div className="plan-source-bar">
      <span>
        This file has a <code>```penrik-plan</code> block
      </span>
      <button type="button" onClick={() => setPlanView(host, tab.id, 'plan')}>
        Open as Plan
      </button>
    </div>
  );
}
