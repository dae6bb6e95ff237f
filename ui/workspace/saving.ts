// Save, Save As and the "Unsaved changes" dialog's answers. Every write of a tab
// goes through the tab's save queue.
import { writeDiagramXml } from '../diagram/diagramEditor';
import { requestDiagramSave } from '../diagram/requests';
import {
  checkFile,
  EMAIL_READ_ONLY,
  extSaveName,
  saveDocument,
  saveDocumentAs,
  saveDocumentToExt,
  type SavedDocument,
} from '../documents/documents';
import { isExtPath } from '../documents/external';
import { isDiagramPath, isEmailPath } from '../documents/kinds';
import { folderOf } from '../documents/paths';
import { flushKbSave } from '../kb/kbSave';
import { movePicturesAfterSave } from '../pictures/movePictures';
import { errorText } from '../shell/invoke';
import { changedOnDisk } from './diskChanges';
import { SaveQueue } from './saveQueue';
import { promptText } from './prompt';
import { isDirty, type Tab, type Vault } from './session';
import type { Store } from './store';
import { activeTabOf, applySaved, markUnreachable, patchTab } from './tabs';
import { EXT_VAULT_KIND, vaultRoot } from './vaults';

/** What the saving needs of the rest of the workspace. */
export interface SavingHost {
  store: Store;
  setStatus(text: string): void;
  removeTabs(ids: string[], keepActiveId: string | null): void;
}

type Outcome =
  | { kind: 'saved'; name: string; note: string }
  | { kind: 'cancelled' }
  | { kind: 'unreachable'; name: string }
  | { kind: 'changed-on-disk'; name: string }
  | { kind: 'gone' };

export class Saving {
  readonly queue = new SaveQueue();

  constructor(private readonly host: SavingHost) {}

  private tab(id: string): Tab | undefined {
    return this.host.store.get().tabs.find((t) => t.id === id);
  }

  private activeVault(): Vault | null {
    const s = this.host.store.get();
    return s.vaults.find((v) => v.id === s.activeVaultId) ?? null;
  }

  /**
   * An untitled document saved while an external folder is active goes into that
   * folder under a typed name: the system's dialog cannot reach it. Null when no
   * name was given.
   */
  private async saveIntoExtFolder(tab: Tab, vault: Vault, bookmarkId: string): Promise<SavedDocument | null> {
    const typed = await promptText({
      title: `Save as (in ${vault.name})`,
      value: tab.name || 'Untitled.md',
      confirmLabel: 'Save',
    });
    if (typed === null || typed.trim() === '') return null;
    return saveDocumentToExt(tab, bookmarkId, extSaveName(typed));
  }

  /**
   * Writes one tab: to its path, or through the save dialog (Save As in the active
   * folder) when it has none or `saveAs` is set. Answers null when the dialog was
   * cancelled, else the saved document and the note of the picture step.
   */
  private async write(tab: Tab, saveAs: boolean): Promise<{ doc: SavedDocument; note: string } | null> {
    if (tab.path && !saveAs) return { doc: (await saveDocument(tab)) as SavedDocument, note: '' };
    const vault = this.activeVault();
    if (!tab.path && vault?.kind === EXT_VAULT_KIND && typeof vault.bookmarkId === 'string') {
      const doc = await this.saveIntoExtFolder(tab, vault, vault.bookmarkId);
      return doc ? { doc, note: '' } : null;
    }
    // A saved file offers its own folder when no sidebar folder is active.
    const folder = (vault ? vaultRoot(vault) : null) ?? (tab.path && !isExtPath(tab.path) ? folderOf(tab.path) : null);
    const doc = await saveDocumentAs(tab, folder);
    if (!doc) return null;
    return movePicturesAfterSave(tab, tab.path, doc as SavedDocument);
  }

  /**
   * Saves a tab with the text it holds when its turn comes. `check` first asks
   * whether the file can be reached, and writes nothing when it cannot.
   */
  saveTab(id: string, opts: { saveAs: boolean; check: boolean }): Promise<Outcome> {
    return this.queue.run(
      id,
      async (): Promise<Outcome> => {
        const tab = this.tab(id);
        if (!tab) return { kind: 'gone' };
        if (opts.check && !opts.saveAs && tab.path && !isExtPath(tab.path)) {
          const check = await checkFile(tab.path);
          if (check.state === 'unreachable') {
            this.host.store.update((s) => markUnreachable(s, id));
            return { kind: 'unreachable', name: tab.name };
          }
          // Another program wrote the file since the tab last saw it: writing now
          // would drop that version unasked.
          if (check.state === 'ok' && (await changedOnDisk(tab, check.stat))) {
            const { mtime, size } = check.stat;
            this.host.store.update((s) =>
              s.diskPrompts.some((p) => p.tabId === id)
                ? {}
                : { diskPrompts: [...s.diskPrompts, { tabId: id, kind: 'modified', mtime, size }] },
            );
            return { kind: 'changed-on-disk', name: tab.name };
          }
        }
        const result = await this.write(tab, opts.saveAs);
        if (!result) return { kind: 'cancelled' };
        if (!this.tab(id)) return { kind: 'gone' };
        this.host.store.update((s) => applySaved(s, id, tab.content, result.doc));
        return { kind: 'saved', name: result.doc.name, note: result.note };
      },
      // A Save As always shows its own dialog; plain saves asked meanwhile join.
      !opts.saveAs,
    );
  }

  /** Save (Ctrl+S) or Save As (Ctrl+Shift+S) of the active tab. */
  async run(saveAs: boolean): Promise<void> {
    const s = this.host.store.get();
    if (s.sidebarOpen && s.sidebarView === 'kb') {
      await flushKbSave();
      return;
    }
    const tab = activeTabOf(s);
    if (!tab) return;
    if (tab.path && isEmailPath(tab.path)) {
      this.host.setStatus(EMAIL_READ_ONLY);
      return;
    }
    if (tab.path && isDiagramPath(tab.path)) {
      if (saveAs) this.host.setStatus('Save As does not work on diagrams yet. Copy the file instead');
      else requestDiagramSave(tab.path);
      return;
    }
    try {
      const out = await this.saveTab(tab.id, { saveAs, check: true });
      if (out.kind === 'saved') this.host.setStatus(`Saved ${out.name}${out.note}`);
      else if (out.kind === 'unreachable') {
        this.host.setStatus(`Can't reach ${out.name}. Your text is kept: use Save a copy to save it elsewhere`);
      }
    } catch (e) {
      this.host.setStatus(errorText(e) || 'Could not save file');
    }
  }

  /** The answer of the "Unsaved changes" dialog. */
  async resolveCloseRequest(answer: 'save' | 'discard' | 'cancel'): Promise<void> {
    const { store, setStatus } = this.host;
    const req = store.get().closeRequest;
    if (!req || req.busy) return;
    if (answer === 'cancel') {
      store.update(() => ({ closeRequest: null }));
      setStatus('Close cancelled');
      return;
    }
    if (answer === 'discard') {
      store.update(() => ({ closeRequest: null }));
      this.host.removeTabs(req.ids, req.keepActiveId);
      return;
    }
    store.update(() => ({ closeRequest: { ...req, busy: true } }));
    const stop = (status: string) => {
      store.update(() => ({ closeRequest: null }));
      setStatus(status);
    };
    const toSave = store
      .get()
      .tabs.filter((t) => req.ids.includes(t.id) && isDirty(t))
      .map((t) => t.id);
    const saved: string[] = [];
    for (const id of toSave) {
      const tab = this.tab(id);
      if (!tab || !isDirty(tab)) continue;
      if (tab.path && isDiagramPath(tab.path)) {
        try {
          await writeDiagramXml(tab.path, tab.content);
          store.update((s) => patchTab(s, id, () => ({ savedContent: tab.content })));
        } catch (e) {
          stop(`Could not save ${tab.name}: ${errorText(e)}`);
          return;
        }
        saved.push(tab.name);
        continue;
      }
      try {
        const out = await this.saveTab(id, { saveAs: false, check: false });
        if (out.kind === 'cancelled') {
          stop('Close cancelled');
          return;
        }
        saved.push(out.kind === 'saved' ? out.name : tab.name);
      } catch (e) {
        stop(errorText(e) || 'Could not save file');
        return;
      }
    }
    store.update(() => ({ closeRequest: null }));
    this.host.removeTabs(req.ids, req.keepActiveId);
    setStatus(saved.length === 1 ? `Saved and closed ${saved[0]}` : `Saved and closed ${saved.length} files`);
  }
}
