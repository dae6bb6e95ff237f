// The tab record and the session record the page hands to the native side, which
// stores it without looking inside.
import { invoke, invokeBytes, inShell } from '../shell/invoke';

export interface Tab {
  id: string;
  name: string;
  path: string | null;
  content: string;
  savedContent: string;
  diskMtime?: number | null;
  diskSize?: number | null;
  vaultId?: string;
  pinned?: boolean;
  language?: string;
  htmlView?: 'preview' | 'source' | 'split';
  planView?: 'plan' | 'source';
  extReload?: number;
  ephemeral?: boolean;
  kb?: boolean;
}

export interface Vault {
  id: string;
  name: string;
  path: string;
  colorHue: number;
  addedAt: number;
  kind?: string;
  bookmarkId?: string;
}

export interface SessionState {
  version: 2;
  tabs: Tab[];
  activeTabId: string | null;
  vaults: Vault[];
  activeVaultId: string | null;
  recentFiles: string[];
  untitledCounter?: number;
}

// Tabs are replaced, never changed in place, so a tab's answer holds for its life:
// two texts of several megabytes are compared once, not in every render.
const dirtyOf = new WeakMap<object, boolean>();

/**
 * Records a new tab's answer where the maker of the tab knows it without comparing the
 * two texts (an editor's document read part by part against the saved text).
 */
export function knowDirty(tab: Tab, dirty: boolean): void {
  dirtyOf.set(tab, dirty);
}

/** Whether a tab has unsaved changes: its text differs from the text last read or saved. */
export function isDirty(tab: Pick<Tab, 'content' | 'savedContent'>): boolean {
  let dirty = dirtyOf.get(tab);
  if (dirty === undefined) {
    dirty = tab.content !== tab.savedContent;
    dirtyOf.set(tab, dirty);
  }
  return dirty;
}

export function newTabId(): string {
  const c = typeof crypto !== 'undefined' ? crypto : undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `tab-${Date.now()}-${Math.random()}`;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/**
 * A damaged record can hold two tabs with one id, which the frame cannot tell apart.
 * A later tab that is an exact copy of an earlier one is dropped; any other gets a
 * fresh id, so no text is lost.
 */
function withUniqueTabIds(tabs: unknown[]): unknown[] {
  const seen = new Map<string, string>();
  const out: unknown[] = [];
  for (const t of tabs) {
    if (!isObject(t) || typeof t.id !== 'string') {
      out.push(t);
      continue;
    }
    const copy = JSON.stringify(t);
    const earlier = seen.get(t.id);
    if (earlier === undefined) {
      seen.set(t.id, copy);
      out.push(t);
    } else if (earlier !== copy) {
      let id = newTabId();
      while (seen.has(id)) id = newTabId();
      const renamed = { ...t, id };
      seen.set(id, JSON.stringify(renamed));
      out.push(renamed);
    }
  }
  return out;
}

/** A folder entry the frame can use: a damaged one (no object, no id or path) is left out. */
function isVault(v: unknown): v is Vault {
  return isObject(v) && typeof v.id === 'string' && typeof v.path === 'string';
}

/** Reads a stored record; null for anything that is not a session of a known version. */
export function parseSessionState(raw: unknown): SessionState | null {
  if (!isObject(raw) || !Array.isArray(raw.tabs)) return null;
  const activeTabId = typeof raw.activeTabId === 'string' ? raw.activeTabId : null;
  if (raw.version === 2) {
    return {
      version: 2,
      tabs: withUniqueTabIds(raw.tabs) as Tab[],
      activeTabId,
      vaults: Array.isArray(raw.vaults) ? raw.vaults.filter(isVault) : [],
      activeVaultId: typeof raw.activeVaultId === 'string' ? raw.activeVaultId : null,
      recentFiles: Array.isArray(raw.recentFiles)
        ? raw.recentFiles.filter((p): p is string => typeof p === 'string')
        : [],
      untitledCounter: typeof raw.untitledCounter === 'number' ? raw.untitledCounter : 1,
    };
  }
  if (raw.version === 1 || raw.version === undefined) {
    return {
      version: 2,
      tabs: withUniqueTabIds(raw.tabs).map((t) => {
        if (!isObject(t)) return t as Tab;
        const { vaultId: _dropped, ...rest } = t;
        return rest as unknown as Tab;
      }),
      activeTabId,
      vaults: [],
      activeVaultId: null,
      recentFiles: [],
    };
  }
  return null;
}

export async function loadSessionState(): Promise<SessionState | null> {
  if (!inShell()) return null;
  try {
    const text = await invoke<string | null>('load_session');
    if (typeof text !== 'string') return null;
    return parseSessionState(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * Stores the record's JSON text, given as UTF-8 in one buffer; answers whether it was
 * stored. Failures are otherwise ignored (the next change tries again).
 */
export async function saveSessionState(json: Uint8Array): Promise<boolean> {
  try {
    await invokeBytes('save_session', json);
    return true;
  } catch {
    return false;
  }
}
