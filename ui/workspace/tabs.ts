// The operations on tabs, as plain functions: the state in, the change out. Nothing
// here talks to the native side or keeps state of its own, so every rule is tested
// with a table of states.
import type { Text } from '@codemirror/state';
import type { OpenedDocument, SavedDocument } from '../documents/documents';
import { toLf } from '../documents/documents';
import { comparablePath, isInsideFolder, samePath } from '../documents/paths';
import { docHolds, docMadeFrom, sameText, textOfDoc } from '../editor/docText';
import { isDirty, knowDirty, newTabId, type SessionState, type Tab, type Vault } from './session';
import { untitledTab, type WorkspaceState } from './state';
import { vaultRoot } from './vaults';

export const RECENT_LIMIT = 10;

type Patch = Partial<WorkspaceState>;

/** The tab shown: the active one, or the first when the active id names none. */
export function activeTabOf(s: Pick<WorkspaceState, 'tabs' | 'activeTabId'>): Tab | null {
  return s.tabs.find((t) => t.id === s.activeTabId) ?? s.tabs[0] ?? null;
}

/** The id of the sidebar folder a path lies in: the deepest one that holds it. */
export function vaultIdFor(path: string | null | undefined, vaults: Vault[]): string | undefined {
  if (!path) return undefined;
  const byDepth = [...vaults]
    .filter((v) => typeof v?.path === 'string')
    .sort((a, b) => comparablePath(vaultRoot(b)).length - comparablePath(vaultRoot(a)).length);
  return byDepth.find((v) => isInsideFolder(path, vaultRoot(v)))?.id;
}

/** Puts a path first in the recent files, without duplicates, at most ten. */
export function pushRecent(list: string[], path: string | null | undefined): string[] {
  if (!path) return list;
  return [path, ...list.filter((p) => !samePath(p, path))].slice(0, RECENT_LIMIT);
}

function withVault(tab: Tab, vaults: Vault[]): Tab {
  const vaultId = vaultIdFor(tab.path, vaults);
  if (vaultId) return { ...tab, vaultId };
  if (tab.vaultId === undefined) return tab;
  const { vaultId: _dropped, ...rest } = tab;
  return rest;
}

function mapTab(s: WorkspaceState, id: string, fn: (t: Tab) => Tab): Tab[] {
  return s.tabs.map((t) => (t.id === id ? fn(t) : t));
}

/** Changes fields of one tab. */
export function patchTab(s: WorkspaceState, id: string, fn: (t: Tab) => Partial<Tab>): Patch {
  return { tabs: mapTab(s, id, (t) => ({ ...t, ...fn(t) })) };
}

/** Restored tabs that the frame can show: objects with an id and texts. */
export function usableTabs(list: unknown[]): Tab[] {
  const out: Tab[] = [];
  for (const t of list) {
    if (typeof t !== 'object' || t === null) continue;
    const tab = t as Partial<Tab>;
    if (tab.kb === true || typeof tab.id !== 'string') continue;
    const content = typeof tab.content === 'string' ? tab.content : '';
    out.push({
      ...(tab as Tab),
      name: typeof tab.name === 'string' && tab.name !== '' ? tab.name : 'Untitled.md',
      path: typeof tab.path === 'string' && tab.path !== '' ? tab.path : null,
      content,
      savedContent: typeof tab.savedContent === 'string' ? tab.savedContent : content,
    });
  }
  return out;
}

/** Takes over a stored session: its tabs (unless none is left), folders and recent files. */
export function restoreSession(s: WorkspaceState, record: SessionState): Patch {
  const tabs = usableTabs(record.tabs as unknown[]);
  const next: Patch = {
    vaults: record.vaults,
    activeVaultId: record.activeVaultId,
    recentFiles: record.recentFiles,
    untitledCounter: typeof record.untitledCounter === 'number' ? record.untitledCounter : 1,
  };
  if (tabs.length === 0) return { ...next, tabs: s.tabs };
  return {
    ...next,
    tabs,
    activeTabId: tabs.some((t) => t.id === record.activeTabId) ? record.activeTabId : tabs[0].id,
    visited: [],
    cursorLine: 1,
  };
}

export interface Shown {
  patch: Patch;
  tab: Tab;
  existed: boolean;
  /** The status line for a tab that was open already (none for a new tab). */
  status: string | null;
}

/** Shows a document in a tab: the tab of its path when one is open, else a new one. */
export function showDocument(s: WorkspaceState, doc: OpenedDocument, id = newTabId()): Shown {
  const existing = s.tabs.find((t) => samePath(t.path, doc.path));
  if (!existing) {
    const tab = withVault(
      {
        id,
        name: doc.name,
        path: doc.path,
        content: doc.content,
        savedContent: doc.savedContent,
        diskMtime: doc.diskMtime,
        diskSize: doc.diskSize,
      },
      s.vaults,
    );
    return {
      patch: { tabs: [...s.tabs, tab], activeTabId: tab.id, cursorLine: 1, recentFiles: pushRecent(s.recentFiles, doc.path) },
      tab,
      existed: false,
      status: null,
    };
  }
  const differs = toLf(doc.savedContent) !== toLf(existing.savedContent);
  const dirty = isDirty(existing);
  let tab = existing;
  let status: string;
  let diskPrompts = s.diskPrompts;
  if (differs && dirty) {
    diskPrompts = queueModifiedPrompt(diskPrompts, existing.id, doc);
    status = `${existing.name} was changed both on disk and in the editor`;
  } else if (differs) {
    tab = reloaded(existing, doc);
    status = `Reloaded ${existing.name} from disk`;
  } else {
    status = `${existing.name} is already open${dirty ? ' (with unsaved changes)' : ''}`;
    if (existing.diskMtime !== doc.diskMtime || existing.diskSize !== doc.diskSize) {
      tab = { ...existing, diskMtime: doc.diskMtime, diskSize: doc.diskSize };
    }
  }
  return {
    patch: {
      tabs: mapTab(s, existing.id, () => tab),
      activeTabId: existing.id,
      cursorLine: 1,
      recentFiles: pushRecent(s.recentFiles, doc.path),
      diskPrompts,
    },
    tab,
    existed: true,
    status,
  };
}

function queueModifiedPrompt(
  prompts: WorkspaceState['diskPrompts'],
  tabId: string,
  st: { diskMtime: number | null; diskSize: number | null },
): WorkspaceState['diskPrompts'] {
  if (prompts.some((p) => p.tabId === tabId)) return prompts;
  return [...prompts, { tabId, kind: 'modified', mtime: st.diskMtime, size: st.diskSize }];
}

function reloaded(t: Tab, doc: OpenedDocument): Tab {
  return {
    ...t,
    content: doc.content,
    savedContent: doc.savedContent,
    diskMtime: doc.diskMtime,
    diskSize: doc.diskSize,
    extReload: (t.extReload ?? 0) + 1,
  };
}

/**
 * A tab takes the text read from disk, but only while its text is still
 * `contentAtStart`: text typed while the file was read is never replaced here.
 * Answers null when the tab is gone or its text changed meanwhile.
 */
export function applyReload(s: WorkspaceState, id: string, contentAtStart: string, doc: OpenedDocument): Patch | null {
  const t = s.tabs.find((x) => x.id === id);
  if (!t || t.content !== contentAtStart) return null;
  return { tabs: mapTab(s, id, (x) => reloaded(x, doc)) };
}

/** A new document of a kind, appended and activated. */
export function newDocument(s: WorkspaceState, kind: string, text: string, base?: string, id = newTabId()) {
  const name = base ? `${base}.${kind}` : `new-${s.untitledCounter}.${kind}`;
  const tab: Tab = { id, name, path: null, content: text, savedContent: text };
  const patch: Patch = {
    tabs: [...s.tabs, tab],
    activeTabId: tab.id,
    cursorLine: 1,
    mode: 'live',
    untitledCounter: s.untitledCounter + 1,
  };
  return { patch, tab };
}

// The editor's document each tab's text was made from, where an editor handed it over,
// and a document known to hold the tab's saved text (null: none known).
const docOfTab = new WeakMap<Tab, Text>();
const savedDocOfTab = new WeakMap<Tab, Text | null>();

/**
 * The editor's text of a tab; null when nothing changes. With the editor's document
 * the text was made from, the new text is compared with the tab's and the saved one
 * through the documents: an edit that leaves the length as it was (a replaced
 * character, a key typed and taken back) would otherwise compare two texts of several
 * megabytes character by character and join each into a copy, on every such key.
 */
export function setContent(s: WorkspaceState, id: string, text: string, doc?: Text): Patch | null {
  const t = s.tabs.find((x) => x.id === id);
  if (!t) return null;
  // A document that is not the one the text was made from is no help.
  if (doc && !sameText(textOfDoc(doc), text)) doc = undefined;
  if (!doc) return t.content === text ? null : { tabs: mapTab(s, id, (x) => ({ ...x, content: text })) };
  // The document the tab's text came from, if known, spares reading what the two share.
  if (docHolds(doc, t.content, docOfTab.get(t) ?? null)) return null;
  const next: Tab = { ...t, content: text };
  const savedDoc = savedDocOfTab.has(t) ? savedDocOfTab.get(t)! : docMadeFrom(t.savedContent);
  const clean = docHolds(doc, t.savedContent, savedDoc);
  docOfTab.set(next, doc);
  // A document found to hold the saved text shares the most with the edits to come.
  savedDocOfTab.set(next, clean ? doc : savedDoc);
  knowDirty(next, !clean);
  return { tabs: s.tabs.map((x) => (x === t ? next : x)) };
}

/** Removes tabs; the tab to keep active stays active when the active one goes. */
export function removeTabs(s: WorkspaceState, ids: string[], keepActiveId: string | null = null): Patch {
  const gone = new Set(ids);
  const active = activeTabOf(s);
  const firstAt = s.tabs.findIndex((t) => gone.has(t.id));
  let tabs = s.tabs.filter((t) => !gone.has(t.id));
  let activeTabId = s.activeTabId;
  let cursorLine = s.cursorLine;
  if (tabs.length === 0) {
    const fresh = untitledTab();
    tabs = [fresh];
    activeTabId = fresh.id;
    cursorLine = 1;
  } else if (active && gone.has(active.id)) {
    activeTabId =
      keepActiveId && tabs.some((t) => t.id === keepActiveId)
        ? keepActiveId
        : tabs[Math.min(Math.max(firstAt, 0), tabs.length - 1)].id;
    cursorLine = 1;
  }
  return {
    tabs,
    activeTabId,
    cursorLine,
    // Prompts of closed tabs would never show and would hold back the ones behind them.
    diskPrompts: s.diskPrompts.filter((p) => !gone.has(p.tabId)),
    unreachable: s.unreachable.filter((id) => !gone.has(id)),
  };
}

/** Closing some tabs: the "Unsaved changes" request when any has unsaved text, else their removal. */
export function closeTabs(s: WorkspaceState, ids: string[], keepActiveId: string | null = null): Patch {
  if (ids.length === 0) return {};
  const dirty = s.tabs.some((t) => ids.includes(t.id) && isDirty(t));
  return dirty ? { closeRequest: { ids, keepActiveId } } : removeTabs(s, ids, keepActiveId);
}

/** The ids of the tabs other than `id`, or after it in tab order. */
export function othersOf(s: WorkspaceState, id: string): string[] {
  return s.tabs.filter((t) => t.id !== id).map((t) => t.id);
}

export function rightOf(s: WorkspaceState, id: string): string[] {
  const at = s.tabs.findIndex((t) => t.id === id);
  return at < 0 ? [] : s.tabs.slice(at + 1).map((t) => t.id);
}

export function reorderTab(s: WorkspaceState, draggedId: string, targetId: string): Patch {
  const from = s.tabs.findIndex((t) => t.id === draggedId);
  const to = s.tabs.findIndex((t) => t.id === targetId);
  if (from < 0 || to < 0 || from === to) return {};
  const tabs = [...s.tabs];
  const [moved] = tabs.splice(from, 1);
  tabs.splice(to, 0, moved);
  return { tabs };
}

/** The tab `step` places after the active one, round the end. */
export function cycleTarget(s: WorkspaceState, step: 1 | -1): string | null {
  if (s.tabs.length < 2) return null;
  const at = s.tabs.findIndex((t) => t.id === activeTabOf(s)?.id);
  return s.tabs[(at + step + s.tabs.length) % s.tabs.length].id;
}

export function markUnreachable(s: WorkspaceState, id: string): Patch {
  return { unreachable: s.unreachable.includes(id) ? s.unreachable : [...s.unreachable, id] };
}

/**
 * A tab takes what was written. Text typed while the write ran stays in the tab
 * (unsaved), so no keystroke is lost; the saved text is what reached the disk.
 *
 * Another tab of the path just written would hold text older than the file: a clean
 * one is closed (the saved tab shows the file now); one with unsaved text keeps it
 * and gets the "changed on disk" question, so nothing is overwritten unasked.
 */
export function applySaved(s: WorkspaceState, id: string, contentAtStart: string, doc: SavedDocument): Patch {
  const saved = s.tabs.find((t) => t.id === id);
  if (!saved) return {};
  const others = s.tabs.filter((t) => t.id !== id && samePath(t.path, doc.path));
  const stale = others.filter((t) => !isDirty(t)).map((t) => t.id);
  let diskPrompts = s.diskPrompts;
  for (const t of others) if (isDirty(t)) diskPrompts = queueModifiedPrompt(diskPrompts, t.id, doc);
  const next: WorkspaceState = {
    ...s,
    tabs: mapTab(s, id, (t) =>
      withVault(
        {
          ...t,
          name: doc.name,
          path: doc.path,
          content: t.content === contentAtStart ? doc.content : t.content,
          savedContent: doc.savedContent,
          diskMtime: doc.diskMtime,
          diskSize: doc.diskSize,
        },
        s.vaults,
      ),
    ),
    unreachable: s.unreachable.filter((x) => x !== id),
    diskPrompts,
  };
  // The document whose text was written holds the saved text now.
  const written = docOfTab.get(saved);
  if (written && sameText(textOfDoc(written), doc.savedContent)) {
    const now = next.tabs.find((t) => t.id === id)!;
    savedDocOfTab.set(now, written);
    if (sameText(now.content, doc.savedContent)) docOfTab.set(now, written);
  }
  const removal = stale.length > 0 ? removeTabs(next, stale, id) : {};
  return {
    tabs: next.tabs,
    unreachable: next.unreachable,
    diskPrompts: next.diskPrompts,
    ...removal,
  };
}
