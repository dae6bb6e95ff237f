// The phone's open document: opening, the 600 ms autosave, Back.
//
// Saving is one run at a time. A save asked for while one runs joins it, and the
// run writes again as long as the text changed while it was writing, so two saves
// never expect the same old text and nothing typed during a save is left behind.
// Every save of a file this page read or wrote is checked against that text: a
// change another program made meanwhile is kept as a second version, not lost. A
// new entry gets its file from one creation only, shared by the save and by a
// picture or QR code that needs a folder to land in.
import { useEffect, useRef } from 'react';
import { copyAssetsIntoKb } from '../kb/capture';
import { createKbEntry, createKbFile, entryTextWithId, saveKbEntryChecked } from '../kb/commands';
import { CONFLICT_KEPT } from '../kb/kbSession';
import { parseKbEntry, titleFallback } from '../kb/model';
import { setSyncHold } from '../sync/commands';
import { hasPlanBlock } from '../plan/planBlock';
import { languageForPath } from '../editor/languages';
import { errorText } from '../shell/invoke';
import { destroy as destroyWindow, onCloseRequested } from '../shell/window';
import type { MobileDocument, MobileDocumentOps, MobileShellOps } from './appState';
import { isExtPath } from './external';
import { readDocumentText, writeDocumentText } from './fileLayer';
import { holdList } from './kbSync';
import { copyQrCode, insertQrCode, type ToolHost } from './editorTools';
import type { EditorHandle } from '../editor/MarkdownEditor';
import type { QrContent } from '../qr/qrPayload';

export const AUTOSAVE_MS = 600;
export const SYNC_AFTER_CLOSE_MS = 1_200;
/** The longest a window close waits for the last save. */
export const CLOSE_SAVE_WAIT_MS = 3_000;
export const FILE_CONFLICT_KEPT = 'This file was also changed on another device. Both versions were kept.';

/** The native calls the document needs; tests give their own. */
export interface DocumentIo {
  read(path: string): Promise<string>;
  write(path: string, text: string): Promise<void>;
  /** Writes when the file still holds `expected`; answers the name of the copy kept otherwise. */
  writeChecked(path: string, text: string, expected: string): Promise<string | null>;
  /** Creates `<id>.md` in the root and answers its path. */
  createEntryFile(root: string, fileName: string, text: string): Promise<string>;
}

export const nativeDocumentIo: DocumentIo = {
  read: readDocumentText,
  write: writeDocumentText,
  writeChecked: (path, text, expected) => saveKbEntryChecked(path, text, expected, ''),
  createEntryFile: createKbFile,
};

export type SaveOutcome = 'saved' | 'nothing' | 'failed';

/** The file name: what follows the last "/" (a backslash is a character of the name). */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The file name less its last extension. */
export function stemOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function failure(e: unknown): string {
  return (e instanceof Error ? e.message : errorText(e)) || String(e);
}

interface Creation {
  session: string;
  /** The text the file was created from. */
  source: string;
  done: Promise<string>;
}

/** Hooks the document gives to the rest of the phone layout. */
export interface DocumentHooks {
  /** Asks for an automatic sync run outside its pace (after Back). */
  syncSoon?: () => void;
}

export class MobileDocumentController implements MobileDocumentOps {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: Promise<SaveOutcome> | null = null;
  /** The text last handed to a save, per document; a change after it needs another write. */
  private savedText: string | null = null;
  private creation: Creation | null = null;
  private syncTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private shell: () => MobileShellOps,
    private readonly io: DocumentIo = nativeDocumentIo,
    private readonly hooks: DocumentHooks = {},
  ) {}

  private get r() {
    return this.shell().refs.current;
  }

  private get doc(): MobileDocument | null {
    return this.r.document;
  }

  /** Puts a document on screen; the ref is set first so timers see it at once. */
  private setDocument(doc: MobileDocument | null, extra: Parameters<MobileShellOps['update']>[0] = {}): void {
    this.r.document = doc;
    const patch = typeof extra === 'function' ? extra : () => extra;
    this.shell().update((s) => ({ ...patch(s), document: doc }));
  }

  /** Changes the open document when it is still `same` (the one a save started from). */
  private patchDocument(sameAs: (d: MobileDocument) => boolean, patch: Partial<MobileDocument>): void {
    const d = this.doc;
    if (!d || !sameAs(d)) return;
    this.setDocument({ ...d, ...patch });
  }

  private unsaved(): boolean {
    const d = this.doc;
    return !!d && this.savedText !== null && d.content !== this.savedText;
  }

  /**
   * A document the shell put on screen itself (a new file from Files): it becomes the
   * open one, with its text as the last known disk text.
   */
  adopt = (doc: MobileDocument | null): void => {
    const mine = this.r.document;
    if (doc === mine) return;
    if (doc && (!mine || doc.path !== mine.path || doc.kind !== mine.kind) && doc.path) {
      this.cancelTimer();
      this.savedText = doc.content;
      this.creation = null;
      this.r.lastKnown = { path: doc.path, text: doc.content };
    }
    this.r.document = doc;
  };

  // --- opening ------------------------------------------------------------------------

  /** Saves the open document before another takes its place; false keeps it open. */
  private async leaveCurrent(): Promise<boolean> {
    if (!this.doc) return true;
    return (await this.flush()) !== 'failed';
  }

  private show(doc: MobileDocument, known: { path: string; text: string } | null): void {
    this.cancelTimer();
    this.savedText = doc.content;
    this.creation = null;
    this.r.lastKnown = known;
    this.r.newEntryPath = null;
    this.setDocument(doc, { saveState: 'idle', moreMenuOpen: false, exportSheetOpen: false, saveAsOpen: false });
  }

  /** Leaves the open document and reads `path`; null (with the status said) when either fails. */
  private readForOpen = async (path: string): Promise<string | null> => {
    if (!(await this.leaveCurrent())) return null;
    try {
      return await this.io.read(path);
    } catch (e) {
      this.shell().showStatus(`Could not open: ${failure(e)}`);
      return null;
    }
  };

  openFile = async (path: string): Promise<void> => {
    const text = await this.readForOpen(path);
    if (text === null) return;
    this.shell().update({ syntaxLanguage: languageForPath(path) });
    this.show({ kind: hasPlanBlock(text) ? 'plan' : 'note', path, content: text, read: true }, { path, text });
  };

  openEntry = async (path: string): Promise<void> => {
    const text = await this.readForOpen(path);
    if (text === null) return;
    this.show({ kind: 'kb', path, content: text, read: true }, { path, text });
  };

  newEntry = async (): Promise<void> => {
    if (!(await this.leaveCurrent())) return;
    this.show({ kind: 'kb', path: null, content: '', read: false, session: `new-${Date.now()}` }, null);
  };

  /** Edit/Done: saves first; an entry with a file is edited from the text on disk. */
  toggleEditing = async (): Promise<void> => {
    await this.flush();
    const d = this.doc;
    if (!d) return;
    if (d.read && d.kind === 'kb' && d.path && this.shell().state.roots) {
      // The hold for the entry follows from read turning false; it is asked for first.
      void setSyncHold('kb', holdList(this.shell().state.roots!.kbRoot, { ...d, read: false }, this.r.newEntryPath));
      await this.startEditingFromDisk(d.path);
      return;
    }
    this.setDocument({ ...d, read: !d.read });
  };

  private async startEditingFromDisk(path: string): Promise<void> {
    try {
      const text = await this.io.read(path);
      this.r.lastKnown = { path, text };
      const d = this.doc;
      if (d && d.path === path) {
        if (!this.unsaved()) this.savedText = text;
        this.setDocument({ ...d, content: this.unsaved() ? d.content : text, read: false });
      }
    } catch {
      const d = this.doc;
      if (d && d.path === path) this.setDocument({ ...d, read: false });
    }
  }

  // --- changes and saving ---------------------------------------------------------------

  change = (text: string): void => {
    const d = this.doc;
    if (!d || d.content === text) return;
    this.setDocument({ ...d, content: text }, { saveState: 'saving' });
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.save();
    }, AUTOSAVE_MS);
  };

  private cancelTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Runs a waiting save at once, and waits for one under way. */
  flush = async (): Promise<SaveOutcome> => {
    const waiting = this.timer !== null;
    this.cancelTimer();
    if (waiting || this.running || this.unsaved()) return this.save();
    return 'nothing';
  };

  saveNow = async (): Promise<boolean> => (await this.flush()) !== 'failed';

  /** One save run; a call while one runs joins it. */
  save = (): Promise<SaveOutcome> => {
    if (this.running) return this.running;
    const run = (async () => {
      try {
        let outcome: SaveOutcome;
        let wrote = false;
        do {
          outcome = await this.saveOnce();
          if (outcome === 'saved') wrote = true;
        } while (outcome === 'saved' && this.unsaved());
        if (outcome === 'failed') return outcome;
        if (wrote) this.shell().update({ saveState: 'saved' });
        return wrote ? 'saved' : outcome;
      } finally {
        this.running = null;
      }
    })();
    this.running = run;
    return run;
  };

  private async saveOnce(): Promise<SaveOutcome> {
    const d = this.doc;
    if (!d) return 'nothing';
    const content = d.content;
    try {
      if (d.kind === 'kb' && d.path === null) return await this.saveNewEntry(d, content);
      if (d.path === null) return 'nothing';
      if (content === this.savedText && this.r.lastKnown?.path === d.path) return 'nothing';
      await this.writeFile(d, d.path, content);
      return 'saved';
    } catch (e) {
      this.shell().showStatus(`Save failed: ${failure(e)}`);
      return 'failed';
    }
  }

  private async writeFile(d: MobileDocument, path: string, content: string): Promise<void> {
    const known = this.r.lastKnown;
    let copy: string | null = null;
    if (known && known.path === path && !isExtPath(path)) copy = await this.io.writeChecked(path, content, known.text);
    else await this.io.write(path, content);
    this.r.lastKnown = { path, text: content };
    if (this.doc?.path === path) this.savedText = content;
    if (d.kind === 'kb') this.shell().bumpKb();
    else void this.shell().reloadListing();
    if (copy) this.shell().showStatus(d.kind === 'kb' ? CONFLICT_KEPT : FILE_CONFLICT_KEPT);
  }

  private async saveNewEntry(d: MobileDocument, content: string): Promise<SaveOutcome> {
    const roots = this.shell().state.roots;
    if (!roots) return 'nothing';
    const note = parseKbEntry(content, '', new Date());
    if (!note.meta.title.trim() && !note.body.trim() && !this.creation) return 'nothing';
    const made = this.createEntry(roots.kbRoot, d, content);
    const path = await made.done;
    if (made.source === content) {
      if (this.doc?.session === d.session || this.doc?.path === path) this.savedText = content;
      return 'saved';
    }
    // The file was made from other text (a picture asked for it first): write ours over it.
    const now = this.doc && (this.doc.path === path || this.doc.session === d.session) ? this.doc : { ...d, path };
    await this.writeFile(now, path, content);
    return 'saved';
  }

  /** The one creation of a new entry's file; a second ask while it runs gets the same. */
  private createEntry(kbRoot: string, d: MobileDocument, text: string): Creation {
    const session = d.session ?? '';
    if (this.creation && this.creation.session === session) return this.creation;
    const entry = entryTextWithId(text);
    const done = (async () => {
      const path = await this.io.createEntryFile(kbRoot, `${entry.id}.md`, entry.text);
      // What was created is exactly this text, not a read-back another program may
      // already have changed: it is what the next checked save expects.
      this.r.lastKnown = { path, text: entry.text };
      this.r.newEntryPath = path;
      this.patchDocument((x) => x.session === session && x.path === null, { path });
      this.shell().bumpKb();
      return path;
    })();
    const creation: Creation = { session, source: text, done };
    this.creation = creation;
    done.catch(() => {
      if (this.creation === creation) this.creation = null;
    });
    return creation;
  }

  /**
   * The path a picture or QR code is stored beside: the document's own, or, for a new
   * entry, the file of its one creation. Null when there is none to have.
   */
  ensurePath = async (): Promise<string | null> => {
    const d = this.doc;
    if (!d) return null;
    if (d.path) return d.path;
    const roots = this.shell().state.roots;
    if (d.kind !== 'kb' || !roots) return null;
    return this.createEntry(roots.kbRoot, d, d.content === '' ? '\n' : d.content).done;
  };

  // --- closing ----------------------------------------------------------------------------

  closeDocument = async (): Promise<void> => {
    if ((await this.flush()) === 'failed') return;
    this.cancelTimer();
    this.savedText = null;
    this.creation = null;
    this.r.newEntryPath = null;
    this.setDocument(null, { saveState: 'idle', moreMenuOpen: false });
    if (this.syncTimer) clearTimeout(this.syncTimer);
    this.syncTimer = setTimeout(() => {
      this.syncTimer = null;
      this.hooks.syncSoon?.();
    }, SYNC_AFTER_CLOSE_MS);
  };

  /** The document keeps its kind under a new path (Save As). */
  savedAs = (path: string, text: string): void => {
    const d = this.doc;
    if (!d) return;
    this.cancelTimer();
    this.r.lastKnown = { path, text };
    this.r.newEntryPath = null;
    this.savedText = d.content === text ? text : this.savedText;
    this.setDocument({ ...d, path, session: undefined }, { saveState: 'saved' });
  };

  // --- tools that store beside the document ---------------------------------------------------

  private toolEditor: EditorHandle | null = null;

  attachEditor = (handle: EditorHandle | null): void => {
    this.toolEditor = handle;
  };

  /** What the pictures, QR codes and tokens act on. */
  toolHost = (): ToolHost => ({
    editor: () => this.toolEditor,
    ensurePath: this.ensurePath,
    status: (text) => this.shell().showStatus(text),
  });

  insertQr = async (content: QrContent): Promise<void> => {
    if (await insertQrCode(this.toolHost(), content)) this.shell().update({ qrDialogOpen: false });
  };

  copyQr = async (content: QrContent): Promise<void> => {
    if (await copyQrCode(this.toolHost(), content)) this.shell().update({ qrDialogOpen: false });
  };

  // --- the Knowledge Base -------------------------------------------------------------------

  /** A note's text as a new entry (its own header not carried over), opened in the editor. */
  addToKb = async (text: string, fallbackTitle: string, sourcePath: string | null): Promise<void> => {
    const roots = this.shell().state.roots;
    if (!roots) return;
    try {
      const note = parseKbEntry(text, fallbackTitle, new Date());
      const title = note.meta.title || fallbackTitle || titleFallback(note.body);
      const body = await copyAssetsIntoKb(note.body, sourcePath, roots.kbRoot);
      const path = await createKbEntry(roots.kbRoot, { title, content: body, type: 'personal' });
      this.shell().bumpKb();
      void setSyncHold('kb', holdList(roots.kbRoot, { kind: 'kb', path, content: '', read: false }, null));
      const written = await this.io.read(path);
      if (!(await this.leaveCurrent())) return;
      this.show({ kind: 'kb', path, content: written, read: false }, { path, text: written });
      this.shell().showStatus(`Added to Knowledge Base: ${title}`);
    } catch (e) {
      this.shell().showStatus(`Could not create KB entry: ${failure(e)}`);
    }
  };

  dispose = (): void => {
    this.cancelTimer();
    if (this.syncTimer) clearTimeout(this.syncTimer);
    this.syncTimer = null;
  };
}

/** The document's operations for the phone shell, with the page-wide flush points. */
export function useMobileDocument(shell: MobileShellOps, hooks: DocumentHooks = {}): MobileDocumentOps & MobileDocumentController {
  const shellRef = useRef(shell);
  shellRef.current = shell;
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  const controller = useRef<MobileDocumentController | null>(null);
  if (!controller.current) {
    controller.current = new MobileDocumentController(() => shellRef.current, nativeDocumentIo, {
      syncSoon: () => hooksRef.current.syncSoon?.(),
    });
  }
  const c = controller.current;
  c.adopt(shell.state.document);
  useEffect(() => installFlushPoints(c), [c]);
  useKbTags(shell);
  return c;
}

/**
 * Pending text is written when the window loses the focus or the page's visibility
 * changes, and the window's close waits for it (at most 3 s).
 */
export function installFlushPoints(c: MobileDocumentController): () => void {
  const flush = () => void c.flush();
  window.addEventListener('blur', flush);
  document.addEventListener('visibilitychange', flush);
  let closing = false;
  const off = onCloseRequested(async (request) => {
    request.preventDefault();
    if (closing) return;
    closing = true;
    await Promise.race([c.flush(), new Promise((r) => setTimeout(r, CLOSE_SAVE_WAIT_MS))]);
    await destroyWindow().catch(() => {
      closing = false;
    });
  }).catch(() => () => {});
  return () => {
    window.removeEventListener('blur', flush);
    document.removeEventListener('visibilitychange', flush);
    void off.then((f) => f());
    c.dispose();
  };
}

/** All tags of the Knowledge Base, sorted, for the entry form's suggestions. */
function useKbTags(shell: MobileShellOps): void {
  const kbRoot = shell.state.roots?.kbRoot ?? '';
  const refresh = shell.state.kbRefresh;
  const updateRef = useRef(shell.update);
  updateRef.current = shell.update;
  const { kbListing } = shell;
  useEffect(() => {
    if (!kbRoot) return;
    let live = true;
    void kbListing(kbRoot).then((entries) => {
      if (!live) return;
      const tags = new Set<string>();
      for (const e of entries) for (const t of e.tags ?? []) tags.add(t);
      updateRef.current({ allTags: [...tags].sort() });
    });
    return () => {
      live = false;
    };
  }, [kbRoot, refresh, kbListing]);
}
