// The workspace's state: what the frame shows about the open tabs, as one record
// that only the store replaces.
import { readBoolPref, readNumberPref, readStringPref } from './prefs';
import { newTabId, type Tab, type Vault } from './session';
import { SIDEBAR_DEFAULT_WIDTH, type ExpandedMap, type VaultNode } from './vaults';
import { readFontStack, readTheme, type FontStack, type Theme } from './look';
import type { PlanExportRequest } from '../export/runExport';

export type EditorMode = 'live' | 'source' | 'reading';

export interface DiskChangePrompt {
  tabId: string;
  kind: 'modified' | 'deleted';
  mtime: number | null;
  size: number | null;
}

export interface CloseRequest {
  ids: string[];
  keepActiveId: string | null;
  busy?: boolean;
}

/** A delete the user still has to confirm. */
export interface DeleteRequest {
  path: string;
  name: string;
  folder: boolean;
}

export interface WorkspaceState {
  tabs: Tab[];
  activeTabId: string | null;
  cursorLine: number;
  mode: EditorMode;
  status: string;
  ready: boolean;
  untitledCounter: number;
  recentFiles: string[];
  vaults: Vault[];
  activeVaultId: string | null;
  sidebarOpen: boolean;
  sidebarView: 'vault' | 'kb';
  diskPrompts: DiskChangePrompt[];
  unreachable: string[];
  closeRequest: CloseRequest | null;
  visited: string[];
  recentOpen: boolean;
  focusMode: boolean;
  diagramAvailable: boolean;
  closingForBackup: boolean;
  /** The active folder's tree; null while it loads or after a failure. */
  vaultTree: VaultNode | null;
  /** While the tree loads: its first rows' folders, listed one by one; else null. */
  treeHead: VaultNode | null;
  treeExpanded: ExpandedMap;
  sidebarWidth: number;
  deleteRequest: DeleteRequest | null;
  tabLayout: 'single' | 'multi';
  tabMaxRows: number;
  theme: Theme;
  fontStack: FontStack;
  fullscreen: boolean;
  /** Something is dragged over the window. */
  dropOverlay: boolean;
  /** The text of the open "Export failed" dialog. */
  exportError: string | null;
  /** A plan export waiting for its options dialog. */
  planExport: PlanExportRequest | null;
}

/** The part of an editor the frame talks to. */
export interface ActiveEditor {
  getCursorLine(): number;
  insertText(text: string): void;
  undo(): void;
  redo(): void;
}

export function untitledTab(): Tab {
  return { id: newTabId(), name: 'Untitled.md', path: null, content: '', savedContent: '' };
}

export function initialState(initial?: Partial<WorkspaceState>): WorkspaceState {
  const first = untitledTab();
  return {
    tabs: [first],
    activeTabId: null,
    cursorLine: 1,
    mode: 'live',
    status: 'Ready',
    ready: false,
    untitledCounter: 1,
    recentFiles: [],
    vaults: [],
    activeVaultId: null,
    sidebarOpen: readBoolPref('sidebarOpen', true),
    sidebarView: 'vault',
    diskPrompts: [],
    unreachable: [],
    closeRequest: null,
    visited: [first.id],
    recentOpen: false,
    focusMode: false,
    diagramAvailable: false,
    closingForBackup: false,
    vaultTree: null,
    treeHead: null,
    treeExpanded: readExpandedMap(),
    sidebarWidth: readNumberPref('sidebarWidth', SIDEBAR_DEFAULT_WIDTH),
    deleteRequest: null,
    tabLayout: readStringPref('ui.tabLayout', 'single') === 'multi' ? 'multi' : 'single',
    tabMaxRows: readTabMaxRows(),
    theme: readTheme(),
    fontStack: readFontStack(),
    fullscreen: false,
    dropOverlay: false,
    exportError: null,
    planExport: null,
    ...initial,
  };
}

function readExpandedMap(): ExpandedMap {
  try {
    const v: unknown = JSON.parse(readStringPref('treeExpanded', '{}'));
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
    const out: ExpandedMap = {};
    for (const [k, x] of Object.entries(v)) if (typeof x === 'boolean') out[k] = x;
    return out;
  } catch {
    return {};
  }
}

function readTabMaxRows(): number {
  const n = Math.round(readNumberPref('ui.tabMaxRows', 3));
  return Number.isFinite(n) ? Math.min(8, Math.max(1, n)) : 3;
}
