// The sidebar's folders: adding, switching and removing them, loading the active
// one's tree, and the file operations of the tree's toolbar and menu. Paths are
// compared exactly, as everywhere on this platform.
import { openDocumentByPath, statFile } from '../documents/documents';
import { NEW_FILE_KINDS } from '../documents/kinds';
import { baseName, samePath } from '../documents/paths';
import { addToKb } from '../kb/kbSession';
import { newDiagramInFolder } from '../diagram/newDiagram';
import { defaultHolidayProfile } from '../plan/holidays';
import { newPlanTemplate } from '../plan/template';
import { writeText as writeClipboardText } from '../shell/clipboard';
import { open as openDialog } from '../shell/dialog';
import { extCreate, extMkdir, extRename, extTrash, isExtPath, parseExtPath } from '../mobile/external';
import { errorText, invoke } from '../shell/invoke';
import { listExtTree } from './extTree';
import { readBoolPref, writeBoolPref, writeNumberPref, writeStringPref } from './prefs';
import { promptText } from './prompt';
import type { Tab } from './session';
import type { Store } from './store';
import type { WorkspaceState } from './state';
import {
  addVaultTo,
  clampSidebarWidth,
  expandAllTo,
  headOfTree,
  isExpanded,
  joinPath,
  newFileName,
  renameTarget,
  shareTree,
  TREE_ROW_HEIGHT,
  vaultLabels,
  vaultRoot,
  vaultRelativePath,
  type ExpandedMap,
  type VaultNode,
} from './vaults';
import { vaultIdFor } from './tabs';

// Each file operation of the tree goes to the external-folder command of the same
// purpose for a path inside an external folder.
export function listVaultTree(path: string): Promise<VaultNode> {
  if (isExtPath(path)) return listExtTree(parseExtPath(path).bookmarkId);
  return invoke<VaultNode>('vault_list_files', { path });
}

/** One folder's own entries in the tree's order; its sub-folders come without children. */
export function listVaultFolder(path: string): Promise<VaultNode> {
  return invoke<VaultNode>('vault_list_folder', { path });
}

/** A folder's tree with its fingerprint, or word that it is the tree of the fingerprint named. */
export type TreeAnswer = { tree: VaultNode; fingerprint: string | null } | { unchanged: true };

/**
 * The tree of a folder unless it is still the one whose fingerprint is `known`: then the
 * answer is only that, and a reload of a large unchanged folder has nothing to read.
 */
export async function listVaultTreeUnless(path: string, known: string): Promise<TreeAnswer> {
  if (isExtPath(path)) return { tree: await listVaultTree(path), fingerprint: null };
  const answer = await invoke<(VaultNode & { fingerprint?: string }) | { unchanged: true; fingerprint: string }>(
    'vault_list_files',
    { path, unless: known },
  );
  if ('unchanged' in answer) {
    // Only a fingerprint that was named can be unchanged.
    return known !== '' && answer.fingerprint === known ? { unchanged: true } : { tree: await listVaultTree(path), fingerprint: null };
  }
  const { fingerprint, ...tree } = answer;
  return { tree, fingerprint: fingerprint ?? null };
}
export async function createFileAt(path: string, text: string): Promise<void> {
  if (!isExtPath(path)) {
    await invoke('file_create', { path, content: text });
    return;
  }
  const { bookmarkId, relPath } = parseExtPath(path);
  await extCreate(bookmarkId, relPath, text);
}
/** Both paths lie in one folder, so both are of one kind. */
export async function renamePath(from: string, to: string): Promise<void> {
  if (!isExtPath(from) && !isExtPath(to)) {
    await invoke('file_rename', { from, to });
    return;
  }
  const fromParts = isExtPath(from) ? parseExtPath(from) : null;
  const toParts = isExtPath(to) ? parseExtPath(to) : null;
  const bookmarkId = (fromParts ?? toParts)?.bookmarkId ?? '';
  await extRename(bookmarkId, fromParts?.relPath ?? from, toParts?.relPath ?? to);
}
/** Into the system trash (or the external folder's own); when it refuses, nothing is deleted. */
export async function deletePath(path: string): Promise<void> {
  if (!isExtPath(path)) {
    await invoke('file_delete', { path });
    return;
  }
  const { bookmarkId, relPath } = parseExtPath(path);
  await extTrash(bookmarkId, relPath);
}
export async function createFolderAt(path: string): Promise<void> {
  if (!isExtPath(path)) {
    await invoke('folder_create', { path });
    return;
  }
  const { bookmarkId, relPath } = parseExtPath(path);
  await extMkdir(bookmarkId, relPath);
}

/** What the tree menu was opened on. */
export interface TreeTarget {
  path: string;
  kind: 'file' | 'folder';
  /** For a folder the folder itself, for a file its folder. */
  parent: string;
}

export type TreeMenuItem =
  | 'open'
  | 'open-default'
  | 'kb-entry'
  | 'new-file'
  | 'new-diagram'
  | 'new-folder'
  | 'rename'
  | 'delete'
  | 'copy-path'
  | 'copy-vault-path'
  | 'reveal';

export interface SidebarHost {
  store: Store;
  setStatus(text: string): void;
  openPathInTab(path: string): Promise<void>;
  removeTabs(ids: string[], keepActiveId: string | null): void;
  /** Paths being renamed: the disk check leaves their tabs alone meanwhile. */
  renaming: Set<string>;
}

function todayIso(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export class Sidebar {
  private loading: Promise<void> | null = null;
  /** The tree last loaded, the folder it is of and its fingerprint. */
  private known: { vaultId: string; tree: VaultNode; fingerprint: string } | null = null;
  private reloadWaiting = false;
  private readonly unsubscribe: () => void;

  constructor(private readonly host: SidebarHost) {
    // A new active folder shows "Loading…" until its tree arrives.
    this.unsubscribe = host.store.subscribe((before, after) => {
      if (before.activeVaultId !== after.activeVaultId) {
        if (after.vaultTree !== null || after.treeHead !== null) host.store.update(() => ({ vaultTree: null, treeHead: null }));
        void this.reloadTree();
      }
    });
  }

  dispose(): void {
    this.unsubscribe();
  }

  private get s(): WorkspaceState {
    return this.host.store.get();
  }

  private update(fn: (s: WorkspaceState) => Partial<WorkspaceState>): void {
    this.host.store.update(fn);
  }

  activeVault() {
    const s = this.s;
    return s.vaults.find((v) => v.id === s.activeVaultId) ?? null;
  }

  labels(): Map<string, string> {
    return vaultLabels(this.s.vaults);
  }

  // --- folders ------------------------------------------------------------------------

  addVault = (path: string): void => {
    const { vaults, id } = addVaultTo(this.s.vaults, path, Date.now());
    this.update(() => ({ vaults, activeVaultId: id, sidebarOpen: true, sidebarView: 'vault' }));
    writeBoolPref('sidebarOpen', true);
    // Tabs of files inside the new folder take its colour.
    this.update((s) => ({ tabs: s.tabs.map((t) => retagged(t, s)) }));
    this.host.setStatus(`Opened vault ${path}`);
  };

  openFolder = async (): Promise<void> => {
    try {
      const path = await openDialog({ directory: true, title: 'Open Folder' });
      if (typeof path === 'string' && path !== '') this.addVault(path);
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not open vault');
    }
  };

  switchVault = (id: string): void => {
    this.update(() => ({ activeVaultId: id, sidebarOpen: true, sidebarView: 'vault' }));
    writeBoolPref('sidebarOpen', true);
  };

  removeVault = (id: string): void => {
    const vault = this.s.vaults.find((v) => v.id === id);
    if (!vault) return;
    const label = this.labels().get(id) ?? vault.name;
    this.update((s) => {
      const next = { ...s, vaults: s.vaults.filter((v) => v.id !== id) };
      return {
        vaults: next.vaults,
        activeVaultId: s.activeVaultId === id ? null : s.activeVaultId,
        tabs: s.tabs.map((t) => retagged(t, next)),
      };
    });
    this.host.setStatus(`Removed ${label} from sidebar (files kept on disk)`);
  };

  private setOpen(open: boolean, view: 'vault' | 'kb'): void {
    this.update(() => ({ sidebarOpen: open, sidebarView: view }));
    writeBoolPref('sidebarOpen', open);
  }

  /** The folder view: opens it when the sidebar showed the Knowledge Base, else opens or closes. */
  toggleSidebar = (): void => {
    const s = this.s;
    if (s.sidebarView === 'kb') this.setOpen(true, 'vault');
    else this.setOpen(!s.sidebarOpen, 'vault');
  };

  /** The ribbon's Knowledge Base button. */
  toggleKbView = (): void => {
    const s = this.s;
    if (s.sidebarView === 'kb') this.setOpen(!s.sidebarOpen, 'kb');
    else this.setOpen(true, 'kb');
  };

  setWidth = (width: number, clamp = true): void => {
    const w = clamp ? clampSidebarWidth(width) : width;
    this.update(() => ({ sidebarWidth: w }));
    writeNumberPref('sidebarWidth', w);
  };

  // --- the tree -----------------------------------------------------------------------

  setExpanded(map: ExpandedMap): void {
    this.update(() => ({ treeExpanded: map }));
    writeStringPref('treeExpanded', JSON.stringify(map));
  }

  toggleFolder = (path: string, depth: number): void => {
    const map = this.s.treeExpanded;
    this.setExpanded({ ...map, [path]: !isExpanded(map, path, depth) });
  };

  expandAll = (how: 'all' | 'top' | 'none'): void => {
    const tree = this.s.vaultTree;
    if (tree) this.setExpanded(expandAllTo(tree, this.s.treeExpanded, how));
  };

  /**
   * Loads the active folder's tree. Reloads asked while one runs coalesce into one
   * that runs after it; an answer for a folder no longer active is dropped.
   */
  reloadTree = (): Promise<void> => {
    if (this.loading) {
      this.reloadWaiting = true;
      return this.loading;
    }
    this.loading = (async () => {
      try {
        do {
          this.reloadWaiting = false;
          await this.loadOnce();
        } while (this.reloadWaiting);
      } finally {
        this.loading = null;
      }
    })();
    return this.loading;
  };

  private async loadOnce(): Promise<void> {
    const vault = this.activeVault();
    if (!vault) {
      if (this.s.vaultTree !== null) this.update(() => ({ vaultTree: null }));
      return;
    }
    try {
      // The fingerprint counts only while the tree shown is the one it was taken of.
      const known = this.known;
      const since = known && known.vaultId === vault.id && known.tree === this.s.vaultTree ? known : null;
      // Marks for the benchmark's breakdown of a load: asked, first rows (below), answered,
      // in the state.
      performance.mark('penrik:tree-asked');
      const root = vaultRoot(vault);
      const whole = listVaultTreeUnless(root, since?.fingerprint ?? '');
      // With nothing shown yet, the rows in view come first, from their folders listed
      // one by one, while the whole tree is read.
      if (this.s.vaultTree === null && this.s.treeHead === null && !isExtPath(root)) void this.showHead(vault.id, root, whole);
      const answer = await whole;
      performance.mark('penrik:tree-answer');
      if (this.s.activeVaultId !== vault.id) return;
      if ('unchanged' in answer) {
        if (since && this.s.vaultTree === since.tree) return;
        // The tree shown changed meanwhile: load it whole.
        this.known = null;
        return this.loadOnce();
      }
      const tree = shareTree(this.s.vaultTree, answer.tree);
      if (tree !== this.s.vaultTree || this.s.treeHead !== null) this.update(() => ({ vaultTree: tree, treeHead: null }));
      performance.mark('penrik:tree-state');
      this.known = answer.fingerprint === null ? null : { vaultId: vault.id, tree, fingerprint: answer.fingerprint };
    } catch (e) {
      if (this.s.activeVaultId !== vault.id) return;
      this.update(() => ({ vaultTree: null, treeHead: null }));
      this.host.setStatus(errorText(e) || 'Could not load vault');
    }
  }

  /**
   * Shows the first rows of a folder's tree before the whole tree comes: the folder
   * listed on its own, then each open folder among the rows that fill the window, until
   * all of those are known. Given up once the whole tree answers (or fails), the folder
   * is no longer active or a tree is shown; a failure here is left to the whole listing.
   */
  private async showHead(vaultId: string, root: string, whole: Promise<unknown>): Promise<void> {
    let settled = false;
    const settle = () => {
      settled = true;
    };
    whole.then(settle, settle);
    const moot = () => settled || this.s.activeVaultId !== vaultId || this.s.vaultTree !== null;
    const rows = Math.ceil(window.innerHeight / TREE_ROW_HEIGHT);
    try {
      const head = await headOfTree(root, listVaultFolder, () => this.s.treeExpanded, rows, moot);
      if (head && !moot()) {
        this.update(() => ({ treeHead: head }));
        performance.mark('penrik:tree-head');
      }
    } catch {
      // The whole listing says what is wrong with the folder.
    }
  }

  // --- new files and folders ------------------------------------------------------------

  private async createAndOpen(path: string, text: string): Promise<void> {
    await createFileAt(path, text);
    await this.reloadTree();
    await this.host.openPathInTab(path);
  }

  /** A new file of a kind in the active folder. */
  newFileInVault = async (ext: string): Promise<void> => {
    const vault = this.activeVault();
    if (!vault) return;
    const typed = await promptText({ title: 'New file name', value: `Untitled.${ext}`, confirmLabel: 'Create' });
    if (typed === null || typed.trim() === '') return;
    try {
      await this.createAndOpen(joinPath(vaultRoot(vault), newFileName(typed, ext)), '');
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not create file');
    }
  };

  newPlanInVault = async (): Promise<void> => {
    const vault = this.activeVault();
    if (!vault) return;
    const typed = await promptText({ title: 'New project plan file name', value: 'project-plan.md', confirmLabel: 'Create' });
    if (typed === null || typed.trim() === '') return;
    try {
      const holidays = defaultHolidayProfile()?.holidays.map((h) => h.date) ?? [];
      await this.createAndOpen(joinPath(vaultRoot(vault), newFileName(typed, 'md')), newPlanTemplate(todayIso(), holidays));
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not create plan');
    }
  };

  newDiagramInVault = async (): Promise<void> => {
    const vault = this.activeVault();
    if (vault) await newDiagramInFolder(this.diagramHost(), vaultRoot(vault));
  };

  private diagramHost() {
    return {
      setStatus: (text: string) => this.host.setStatus(text),
      openPathInTab: (path: string) => this.host.openPathInTab(path),
      reloadTree: this.reloadTree,
    };
  }

  newFolderInVault = async (): Promise<void> => {
    const vault = this.activeVault();
    if (vault) await this.newFolderIn(vaultRoot(vault));
  };

  private async newFileIn(folder: string): Promise<void> {
    const typed = await promptText({ title: 'New file name', value: 'Untitled.md', confirmLabel: 'Create' });
    if (typed === null || typed.trim() === '') return;
    await this.createAndOpen(joinPath(folder, newFileName(typed, 'md')), '');
  }

  private async newFolderIn(folder: string): Promise<void> {
    const typed = await promptText({ title: 'New folder name', value: 'New Folder', confirmLabel: 'Create' });
    if (typed === null || typed.trim() === '') return;
    try {
      await createFolderAt(joinPath(folder, typed.trim()));
      await this.reloadTree();
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not create folder');
    }
  }

  // --- the tree menu ----------------------------------------------------------------------

  treeAction = async (item: TreeMenuItem, target: TreeTarget): Promise<void> => {
    try {
      switch (item) {
        case 'open':
          return await this.host.openPathInTab(target.path);
        case 'open-default':
          await invoke('open_external', { url: target.path });
          return this.host.setStatus('Opened in default app');
        case 'kb-entry': {
          const doc = await openDocumentByPath(target.path);
          return await addToKb(doc.content, baseName(target.path), target.path);
        }
        case 'new-file':
          return await this.newFileIn(target.parent);
        case 'new-diagram':
          return await newDiagramInFolder(this.diagramHost(), target.parent);
        case 'new-folder':
          return await this.newFolderIn(target.parent);
        case 'rename':
          return await this.rename(target.path);
        case 'delete':
          return this.askDelete(target.path, target.kind === 'folder');
        case 'copy-path':
          await writeClipboardText(target.path);
          return this.host.setStatus('Copied path to clipboard');
        case 'copy-vault-path':
          await writeClipboardText(vaultRelativePath(target.path, this.activeVault()));
          return this.host.setStatus('Copied vault path to clipboard');
        case 'reveal':
          await invoke('reveal_in_explorer', { path: target.path });
          return;
      }
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Tree action failed');
    }
  };

  // --- rename and delete --------------------------------------------------------------------

  /** Renames a file or folder in its folder; open tabs of the file follow it. */
  rename = async (oldPath: string): Promise<void> => {
    const oldName = baseName(oldPath.replace(/[\\/]+$/, ''));
    const typed = await promptText({ title: 'New name', value: oldName, confirmLabel: 'Rename' });
    if (typed === null) return;
    const name = typed.trim();
    if (name === '' || name === oldName) return;
    const to = renameTarget(oldPath, name);
    this.host.renaming.add(oldPath);
    try {
      await renamePath(oldPath, to);
      let stat = null;
      try {
        stat = await statFile(to);
      } catch {
        stat = null;
      }
      this.update((s) => {
        const tabs = s.tabs.map((t) =>
          samePath(t.path, oldPath)
            ? retagged(
                {
                  ...t,
                  name,
                  path: to,
                  diskMtime: stat ? stat.mtime : t.diskMtime,
                  diskSize: stat ? stat.size : t.diskSize,
                },
                s,
              )
            : t,
        );
        return { tabs };
      });
      await this.reloadTree();
      this.host.setStatus(`Renamed ${oldName} → ${name}`);
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not rename');
    } finally {
      this.host.renaming.delete(oldPath);
    }
  };

  /** The tree menu's Delete: at once when the user said not to ask, else the dialog. */
  askDelete(path: string, folder: boolean): void {
    if (readBoolPref('skipDeleteConfirm', false)) {
      void this.deleteNow(path);
      return;
    }
    this.update(() => ({ deleteRequest: { path, name: baseName(path.replace(/[\\/]+$/, '')), folder } }));
  }

  answerDelete = (confirmed: boolean, dontAskAgain: boolean): void => {
    const req = this.s.deleteRequest;
    this.update(() => ({ deleteRequest: null }));
    if (!req || !confirmed) return;
    if (dontAskAgain) writeBoolPref('skipDeleteConfirm', true);
    void this.deleteNow(req.path);
  };

  /** Moves a path to the trash and closes its tabs without asking. */
  deleteNow = async (path: string): Promise<void> => {
    try {
      await deletePath(path);
      const s = this.s;
      const gone = s.tabs.filter((t) => samePath(t.path, path)).map((t) => t.id);
      if (gone.length > 0) {
        const first = s.tabs.find((t) => !gone.includes(t.id));
        this.host.removeTabs(gone, first?.id ?? null);
      }
      await this.reloadTree();
      this.host.setStatus('Deleted');
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not delete');
    }
  };
}

/** A tab with the folder its path now lies in. */
function retagged(t: Tab, s: Pick<WorkspaceState, 'vaults'>): Tab {
  const vaultId = vaultIdFor(t.path, s.vaults);
  if (vaultId === t.vaultId) return t;
  if (vaultId) return { ...t, vaultId };
  const { vaultId: _dropped, ...rest } = t;
  return rest;
}

/** The new-file kinds the toolbar offers: label without the extension, and the extension. */
export function toolbarKinds(): Array<{ ext: string; label: string }> {
  return NEW_FILE_KINDS.map((k) => ({ ext: k.ext, label: k.label.replace(/\s*\([^)]*\)\s*$/, '') }));
}
