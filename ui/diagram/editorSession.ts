// One editing session of a diagram in the editor's frame: the editor's embed protocol
// and the bridge's messages, drafts handed to the tab, saves checked against the disk,
// and the choices when the file changed or vanished outside the program. The page
// component shows its state and passes the frame's messages in.
import { base64ToBytes, bytesToBase64 } from '../shell/base64';
import { errorText } from '../shell/errorText';
import { normalizeLineEnds, parseDiagram, sameStat, type DiagramStat } from './files';

export type SaveState = 'idle' | 'dirty' | 'saving' | 'saved' | 'error' | 'conflict';
export type Conflict = { kind: 'deleted' } | { kind: 'modified'; text: string; stat: DiagramStat };
type DiskCheck = 'same' | 'gone' | { text: string; stat: DiagramStat };

export const DRAFT_DELAY_MS = 400;
export const START_LIMIT_MS = 25_000;
export const PICTURE_LIMIT_MS = 15_000;
export const MAX_TROUBLES = 8;
export const NO_PICTURE = 'The editor did not hand back the picture.';

/** Hides the editor's links to its code host and that host's logo. */
export const EDITOR_CONFIG = {
  css:
    'a[href*="github.com"], img[src*="github-logo.svg"], img[src*="github-logo-white.svg"] ' +
    '{ display: none !important; }',
};

/** The editor's address query: embedded, speaking JSON, asking for its configuration. */
export function editorQuery(): string {
  return new URLSearchParams([
    ['embed', '1'],
    ['proto', 'json'],
    ['spin', '1'],
    ['configure', '1'],
    ['lang', 'en'],
    ['ui', 'simple'],
    ['noSaveBtn', '1'],
    ['noExitBtn', '1'],
    ['saveAndExit', '0'],
  ]).toString();
}

export const EDITOR_BASE = 'penrik-diagram://localhost';

export function editorAddress(): string {
  return `${EDITOR_BASE}/index.html?${editorQuery()}`;
}

export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/** An export's data (a data address or plain text) as base64. */
export function exportDataBase64(data: string): string {
  if (/^data:/i.test(data)) {
    const comma = data.indexOf(',');
    const header = comma < 0 ? data : data.slice(0, comma);
    const payload = comma < 0 ? '' : data.slice(comma + 1);
    if (header.includes(';base64')) return payload;
    return bytesToBase64(new TextEncoder().encode(decodeURIComponent(payload)));
  }
  return bytesToBase64(new TextEncoder().encode(data));
}

/** The text of a picture's data address. */
export function dataUrlText(data: string): string {
  const comma = data.indexOf(',');
  const header = comma < 0 ? data : data.slice(0, comma);
  const payload = comma < 0 ? '' : data.slice(comma + 1);
  if (header.includes(';base64')) {
    return new TextDecoder().decode(base64ToBytes(payload));
  }
  return decodeURIComponent(payload);
}

export interface SessionDeps {
  path: string;
  draft: string | null;
  onDraft: (xml: string | null) => void;
  onStatus: (text: string) => void;
  onDone: () => void;
  /** Posts to the editor's frame window with the target origin "*". */
  post: (message: unknown) => void;
  readText: (path: string) => Promise<string>;
  stat: (path: string) => Promise<DiagramStat>;
  write: (path: string, text: string) => Promise<void>;
  fileChanged: (path: string) => void;
  openExternal: (url: string) => Promise<void>;
  saveFile: (path: string, name: string, base64: string) => Promise<string | null>;
  savePdf: (path: string, html: string) => Promise<string | null>;
}

export interface SessionView {
  frameAddress: string | null;
  loadError: string | null;
  saveState: SaveState;
  leaveAsked: boolean;
  presentAvailable: boolean;
  started: boolean;
  startFailed: boolean;
  troubles: string[];
  conflict: Conflict | null;
}

export class EditorSession {
  view: SessionView = {
    frameAddress: null,
    loadError: null,
    saveState: 'idle',
    leaveAsked: false,
    presentAvailable: false,
    started: false,
    startFailed: false,
    troubles: [],
    conflict: null,
  };
  private listeners = new Set<() => void>();
  private configured = false;
  private initialised = false;
  private contentToLoad: string | null = null;
  private pendingXml: string | null = null;
  /** What the editor shows: the XML loaded into it or its latest change. */
  private shownXml: string | null = null;
  private exportWaiter: ((data: string | null) => void) | null = null;
  private saveInFlight: Promise<void> | null = null;
  private baseText: string | null = null;
  private baseStat: DiagramStat = 'unknown';
  private draftTimer: ReturnType<typeof setTimeout> | null = null;
  private startTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private deps: SessionDeps) {}

  get name(): string {
    return fileNameOf(this.deps.path);
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<SessionView>): void {
    if (this.disposed) return;
    this.view = { ...this.view, ...patch };
    for (const fn of this.listeners) fn();
  }

  private get conflict(): Conflict | null {
    return this.view.conflict;
  }

  /** Reads the file and shows the editor. */
  async load(): Promise<void> {
    const { path, draft } = this.deps;
    this.disposed = false;
    try {
      const text = await this.deps.readText(path);
      const stat = await this.deps.stat(path);
      this.baseText = text;
      this.baseStat = stat;
      if (draft !== null && draft !== '') {
        this.contentToLoad = draft;
        this.pendingXml = draft;
        this.set({ saveState: 'dirty' });
      } else {
        this.contentToLoad = text.trim() === '' ? null : parseDiagram(text).xml;
      }
      this.shownXml = this.contentToLoad;
      if (this.disposed) return;
      this.set({ frameAddress: editorAddress() });
      this.startTimer = setTimeout(() => {
        this.startTimer = null;
        if (!this.view.started && !this.view.loadError) this.set({ startFailed: true });
      }, START_LIMIT_MS);
    } catch (e) {
      this.set({ loadError: errorText(e) });
    }
  }

  dispose(): void {
    if (this.draftTimer) clearTimeout(this.draftTimer);
    if (this.startTimer) clearTimeout(this.startTimer);
    this.draftTimer = null;
    this.startTimer = null;
    this.disposed = true;
  }

  // --- messages ------------------------------------------------------------------------

  /** A message from the editor's frame window; only JSON strings are taken. */
  receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let msg: Record<string, unknown>;
    try {
      const parsed: unknown = JSON.parse(data);
      if (!parsed || typeof parsed !== 'object') return;
      msg = parsed as Record<string, unknown>;
    } catch {
      return;
    }
    const text = (v: unknown): v is string => typeof v === 'string';
    switch (msg.event) {
      case 'configure':
        if (this.configured) return;
        this.configured = true;
        this.send({ action: 'configure', config: EDITOR_CONFIG });
        return;
      case 'init':
        if (this.initialised) return;
        this.initialised = true;
        this.set({ started: true, startFailed: false });
        this.send({ action: 'load', xml: this.contentToLoad ?? '', autosave: 1, exportProtocol: true });
        return;
      case 'penrik-trouble':
        if (text(msg.what) && this.view.troubles.length < MAX_TROUBLES && !this.view.troubles.includes(msg.what)) {
          this.set({ troubles: [...this.view.troubles, msg.what] });
        }
        return;
      case 'autosave':
        if (!text(msg.xml)) return;
        this.pendingXml = msg.xml;
        this.shownXml = msg.xml;
        if (!this.conflict) this.set({ saveState: 'dirty' });
        this.handDraft(msg.xml);
        return;
      case 'save':
        if (text(msg.xml)) {
          this.pendingXml = msg.xml;
          this.shownXml = msg.xml;
        }
        void this.flush();
        return;
      case 'export': {
        const asked = msg.message as Record<string, unknown> | undefined;
        if (asked && typeof asked === 'object' && asked.penrik === 'save') {
          this.exportWaiter?.(text(msg.data) ? msg.data : null);
          return;
        }
        if (!text(msg.data)) return;
        const name = text(msg.filename) ? msg.filename : `diagram.${text(msg.format) ? msg.format : 'drawio'}`;
        const data = msg.data;
        this.runExport(() => this.deps.saveFile(this.deps.path, name, exportDataBase64(data)));
        return;
      }
      case 'penrik-download':
        if (text(msg.name) && text(msg.data)) {
          const { name, data } = msg;
          this.runExport(() => this.deps.saveFile(this.deps.path, name, data));
        }
        return;
      case 'penrik-print':
        if (text(msg.html)) {
          const html = msg.html;
          this.deps.onStatus('Making the PDF…');
          this.runExport(() => this.deps.savePdf(this.deps.path, html));
        }
        return;
      case 'penrik-error':
        if (text(msg.message)) this.deps.onStatus(msg.message);
        return;
      case 'penrik-features':
        this.set({ presentAvailable: msg.present === true });
        return;
      case 'penrik-open-link':
        if (text(msg.url) && /^https?:\/\//i.test(msg.url)) void this.deps.openExternal(msg.url).catch(() => {});
        return;
      default:
        return;
    }
  }

  private send(message: unknown): void {
    this.deps.post(JSON.stringify(message));
  }

  /** Asks the bridge to start the editor's presentation mode. */
  present(): void {
    this.deps.post({ penrik: 'present' });
  }

  private runExport(run: () => Promise<string | null>): void {
    run().then(
      (chosen) => this.deps.onStatus(chosen ? `Exported ${fileNameOf(chosen)}` : ''),
      (e) => this.deps.onStatus(`Could not export: ${errorText(e)}`),
    );
  }

  private handDraft(xml: string | null): void {
    if (this.draftTimer) clearTimeout(this.draftTimer);
    this.draftTimer = null;
    if (xml === null) {
      this.deps.onDraft(null);
      return;
    }
    this.draftTimer = setTimeout(() => {
      this.draftTimer = null;
      this.deps.onDraft(xml);
    }, DRAFT_DELAY_MS);
  }

  // --- the disk ------------------------------------------------------------------------

  private async checkDisk(): Promise<DiskCheck> {
    const stat = await this.deps.stat(this.deps.path);
    if (stat === 'unknown') return 'same';
    if (stat === 'missing') return this.baseStat === 'missing' ? 'same' : 'gone';
    if (typeof this.baseStat === 'object' && sameStat(stat, this.baseStat)) return 'same';
    const text = await this.deps.readText(this.deps.path);
    if (text === this.baseText) {
      this.baseStat = stat;
      return 'same';
    }
    return { text, stat };
  }

  private raise(found: Exclude<DiskCheck, 'same'>): void {
    const conflict: Conflict = found === 'gone' ? { kind: 'deleted' } : { kind: 'modified', ...found };
    this.set({ conflict, saveState: 'conflict' });
  }

  /** Writes the unsaved changes, after checking that the file is still the one loaded. */
  private async saveNow(): Promise<void> {
    if (this.pendingXml === null || this.conflict) return;
    let found: DiskCheck;
    try {
      found = await this.checkDisk();
    } catch {
      found = 'same';
    }
    if (found !== 'same') {
      this.raise(found);
      return;
    }
    // Taken after the check: a change that arrived during it is the one to write.
    const xml = this.pendingXml;
    if (xml === null) return;
    this.pendingXml = null;
    this.set({ saveState: 'saving' });
    try {
      const text = this.deps.path.toLowerCase().endsWith('.svg') ? dataUrlText(await this.askPicture()) : xml;
      await this.deps.write(this.deps.path, text);
      this.baseText = normalizeLineEnds(text);
      try {
        this.baseStat = await this.deps.stat(this.deps.path);
      } catch {
        this.baseStat = 'unknown';
      }
      if (this.pendingXml === null) {
        this.handDraft(null);
        this.set({ saveState: 'saved' });
      } else {
        this.set({ saveState: 'dirty' });
      }
    } catch (e) {
      if (this.pendingXml === null) this.pendingXml = xml;
      this.set({ saveState: 'error' });
      this.deps.onStatus(`Could not save ${this.name}: ${errorText(e)}`);
    }
  }

  /** The picture with the diagram inside, as the editor exports it; fails after 15 s. */
  private askPicture(): Promise<string> {
    return new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => done(null), PICTURE_LIMIT_MS);
      const done = (data: string | null) => {
        clearTimeout(timer);
        if (this.exportWaiter === done) this.exportWaiter = null;
        if (data) resolve(data);
        else reject(new Error(NO_PICTURE));
      };
      this.exportWaiter = done;
      this.send({ action: 'export', format: 'xmlsvg', penrik: 'save' });
    });
  }

  /** Saves what is unsaved; true when everything is saved afterwards. */
  async flush(): Promise<boolean> {
    while (this.saveInFlight) await this.saveInFlight;
    if (this.pendingXml !== null) {
      const run = this.saveNow().finally(() => {
        if (this.saveInFlight === run) this.saveInFlight = null;
      });
      this.saveInFlight = run;
      await run;
    }
    return this.pendingXml === null && !this.conflict;
  }

  /** The watch's look at the disk: takes over an outside change, or raises the conflict. */
  async watch(): Promise<void> {
    if (this.conflict || this.saveInFlight) return;
    let found: DiskCheck;
    try {
      found = await this.checkDisk();
    } catch {
      return;
    }
    if (found === 'same' || this.conflict || this.saveInFlight) return;
    if (found === 'gone' || this.pendingXml !== null) {
      this.raise(found);
      return;
    }
    this.deps.fileChanged(this.deps.path);
    try {
      this.applyOther(found.text, found.stat);
      this.deps.onStatus(`${this.name} was changed outside Penrik. The editor now shows that version.`);
    } catch (e) {
      this.raise(found);
      this.deps.onStatus(`${this.name} was changed outside Penrik and can't be read: ${errorText(e)}`);
    }
  }

  private applyOther(text: string, stat: DiagramStat): void {
    const xml = text.trim() === '' ? '' : parseDiagram(text).xml;
    this.pendingXml = null;
    this.handDraft(null);
    this.baseText = text;
    this.baseStat = stat;
    this.contentToLoad = xml;
    this.shownXml = xml;
    this.send({ action: 'load', xml, autosave: 1, exportProtocol: true });
    this.set({ saveState: 'idle' });
  }

  // --- the bars --------------------------------------------------------------------------

  keepMine(): void {
    const c = this.conflict;
    if (!c || c.kind !== 'modified') return;
    this.baseText = c.text;
    this.baseStat = c.stat;
    this.set({ conflict: null, saveState: this.pendingXml === null ? 'idle' : 'dirty' });
  }

  useOther(): void {
    const c = this.conflict;
    if (!c || c.kind !== 'modified') return;
    this.set({ conflict: null });
    try {
      this.applyOther(c.text, c.stat);
    } catch (e) {
      this.set({ conflict: c, saveState: 'conflict' });
      this.deps.onStatus(`The other version of ${this.name} can't be read: ${errorText(e)}`);
    }
  }

  /** Writes the diagram again after the file vanished: the unsaved changes, else what the editor shows. */
  async saveAgain(): Promise<void> {
    if (this.conflict?.kind !== 'deleted') return;
    this.baseText = null;
    this.baseStat = 'missing';
    if (this.pendingXml === null) this.pendingXml = this.shownXml ?? '';
    this.set({ conflict: null });
    await this.flush();
  }

  leaveDeleted(): void {
    this.pendingXml = null;
    this.handDraft(null);
    this.deps.onDone();
  }

  /** The toolbar's View button. */
  leave(): void {
    if (this.conflict) {
      this.deps.onStatus('Choose which version of the diagram to keep first');
      return;
    }
    if (this.pendingXml !== null) this.set({ leaveAsked: true });
    else this.deps.onDone();
  }

  async leaveSaving(): Promise<void> {
    this.set({ leaveAsked: false });
    if (await this.flush()) this.deps.onDone();
  }

  leaveDiscarding(): void {
    this.set({ leaveAsked: false });
    this.pendingXml = null;
    this.handDraft(null);
    this.deps.onDone();
  }

  leaveCancelled(): void {
    this.set({ leaveAsked: false });
  }

  get canSave(): boolean {
    return !this.conflict && (this.view.saveState === 'dirty' || this.view.saveState === 'error');
  }

  get saving(): boolean {
    return this.saveInFlight !== null;
  }
}
