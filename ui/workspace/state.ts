// The workspace's state: what the frame shows about the open tabs, as one record
// that only the store replaces.
import { readBoolPref } from './prefs';
import { newTabId, type Tab, type Vault } from './session';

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
    ...initial,
  };
}
