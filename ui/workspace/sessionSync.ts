// Keeps the stored session in step with the workspace: 1.5 s after the last change
// of what the record holds, and at once when asked (page unload, window close).
//
// A note of several megabytes must not cost a full copy of every tab on each pause,
// nor hold up typing while it is written: each tab's JSON is made once per tab
// record, and the long texts are escaped and encoded to UTF-8 a slice at a time, with
// the page free between slices, and kept while they stay the same. A pause after
// typing in one tab handles that tab's new text only; a record that equals the one
// last stored is not written at all.
import { joinBytes, textBytes } from '../shell/textBytes';
import { saveSessionState, type Tab } from './session';
import type { WorkspaceState } from './state';
import { activeTabOf } from './tabs';

export const SESSION_SAVE_DELAY_MS = 1500;

/** Characters of a text escaped and encoded in one step. */
const CHUNK_CHARS = 1 << 17;
/** The page is handed back after this long of work on the record. */
const SLICE_MS = 4;

const SESSION_KEYS = ['tabs', 'activeTabId', 'vaults', 'activeVaultId', 'recentFiles', 'untitledCounter'] as const;

type TextKey = 'content' | 'savedContent';

/** The JSON of one text as UTF-8 (in chunks), kept while the text stays the same. */
interface Encoded {
  text: string;
  bytes: Uint8Array[];
}

/** A piece of the record: JSON text, or a long text's JSON already encoded. */
type Piece = string | Encoded;

const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * JSON.stringify(text) as UTF-8, made a chunk at a time; between chunks the page gets
 * its turn whenever SLICE_MS have passed. A chunk never ends between the two halves
 * of a surrogate pair (each half alone would be escaped). The bytes stay in their
 * chunks: the record joins them when it is written, so a long text is not copied
 * once more only to be kept.
 */
export async function encodeJsonString(text: string, sliceStart = { at: performance.now() }): Promise<Uint8Array[]> {
  if (text.length <= CHUNK_CHARS) return [textBytes(JSON.stringify(text))];
  const parts: Uint8Array[] = [textBytes('"')];
  for (let from = 0; from < text.length; ) {
    let to = Math.min(text.length, from + CHUNK_CHARS);
    const last = text.charCodeAt(to - 1);
    if (to < text.length && last >= 0xd800 && last <= 0xdbff) to--;
    const json = JSON.stringify(text.slice(from, to));
    const bytes = textBytes(json.slice(1, -1));
    parts.push(bytes);
    from = to;
    if (performance.now() - sliceStart.at >= SLICE_MS) {
      await yieldToPage();
      sliceStart.at = performance.now();
    }
  }
  parts.push(textBytes('"'));
  return parts;
}

export class SessionSync {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly tabJson = new WeakMap<Tab, Piece[]>();
  private readonly texts = new Map<string, Partial<Record<TextKey, Encoded>>>();
  private lastStored: Piece[] | null = null;
  private writing: Promise<void> = Promise.resolve();
  /** Set after a backup restore wrote a session: nothing may overwrite it until reload. */
  blocked = false;

  constructor(private readonly state: () => WorkspaceState) {}

  /** Called by the store on every change. */
  onChange(before: WorkspaceState, after: WorkspaceState): void {
    if (!after.ready) return;
    if (!before.ready || SESSION_KEYS.some((k) => after[k] !== before[k])) this.schedule();
  }

  private schedule(): void {
    if (this.blocked) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveNow();
    }, SESSION_SAVE_DELAY_MS);
  }

  /** Stores the session at once (only once the restore has run); settles when written. */
  saveNow(): Promise<void> {
    this.cancel();
    const s = this.state();
    if (!s.ready || this.blocked) return this.writing;
    // One write at a time, in order: the last one asked is the one that stays.
    this.writing = this.writing.then(async () => {
      const long = this.longTextsToEncode(s);
      if (long.length > 0) await this.encodeLong(long);
      const pieces = this.record(s);
      if (this.lastStored && samePieces(this.lastStored, pieces)) return;
      if (await saveSessionState(joined(pieces))) this.lastStored = pieces;
    });
    return this.writing;
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** The long texts of the record that are not encoded yet. */
  private longTextsToEncode(s: WorkspaceState): Array<[Tab, TextKey, string]> {
    const out: Array<[Tab, TextKey, string]> = [];
    for (const tab of s.tabs) {
      if (this.tabJson.has(tab)) continue;
      for (const key of ['content', 'savedContent'] as const) {
        const text = tab[key];
        if (typeof text === 'string' && text.length > CHUNK_CHARS && !this.known(tab, key, text)) out.push([tab, key, text]);
      }
    }
    return out;
  }

  /** Encodes the long texts a slice at a time, into the cache the record is made from. */
  private async encodeLong(long: Array<[Tab, TextKey, string]>): Promise<void> {
    const slice = { at: performance.now() };
    for (const [tab, key, text] of long) {
      if (this.known(tab, key, text)) continue;
      const e = { text, bytes: await encodeJsonString(text, slice) };
      this.cacheOf(tab)[key] = e;
    }
  }

  /** The record's JSON, in pieces that are reused while they stay the same. */
  private record(s: WorkspaceState): Piece[] {
    const live = new Set<string>();
    const pieces: Piece[] = ['{"version":2,"tabs":['];
    s.tabs.forEach((t, i) => {
      live.add(t.id);
      if (i > 0) pieces.push(',');
      pieces.push(...this.jsonOfTab(t));
    });
    for (const id of this.texts.keys()) if (!live.has(id)) this.texts.delete(id);
    pieces.push(
      `],"activeTabId":${JSON.stringify(activeTabOf(s)?.id ?? null)}` +
        `,"vaults":${JSON.stringify(s.vaults)}` +
        `,"activeVaultId":${JSON.stringify(s.activeVaultId)}` +
        `,"recentFiles":${JSON.stringify(s.recentFiles)}` +
        `,"untitledCounter":${JSON.stringify(s.untitledCounter)}}`,
    );
    return pieces;
  }

  /** The pieces of JSON.stringify(tab), with the two long texts escaped only when they changed. */
  private jsonOfTab(tab: Tab): Piece[] {
    const known = this.tabJson.get(tab);
    if (known !== undefined) return known;
    const pieces: Piece[] = [];
    let json = '{';
    for (const [key, value] of Object.entries(tab)) {
      if (value === undefined || typeof value === 'function') continue;
      if (json.length > 1 || pieces.length > 0) json += ',';
      json += `${JSON.stringify(key)}:`;
      if ((key === 'content' || key === 'savedContent') && typeof value === 'string') {
        pieces.push(json, this.encoded(tab, key, value));
        json = '';
      } else {
        json += JSON.stringify(value);
      }
    }
    pieces.push(`${json}}`);
    this.tabJson.set(tab, pieces);
    return pieces;
  }

  private cacheOf(tab: Tab): Partial<Record<TextKey, Encoded>> {
    let cache = this.texts.get(tab.id);
    if (!cache) this.texts.set(tab.id, (cache = {}));
    return cache;
  }

  /** The text's encoding when the tab holds it already (in either field), kept under `key`. */
  private known(tab: Tab, key: TextKey, text: string): Encoded | null {
    const cache = this.cacheOf(tab);
    for (const e of [cache.content, cache.savedContent]) {
      if (e && e.text === text) {
        cache[key] = e;
        return e;
      }
    }
    return null;
  }

  /** A text's JSON as UTF-8; long texts are encoded beforehand, a slice at a time. */
  private encoded(tab: Tab, key: TextKey, text: string): Encoded {
    const known = this.known(tab, key, text);
    if (known) return known;
    const e = { text, bytes: [textBytes(JSON.stringify(text))] };
    this.cacheOf(tab)[key] = e;
    return e;
  }
}

/** Whether two records are the same: equal JSON pieces and the very same encoded texts. */
function samePieces(a: Piece[], b: Piece[]): boolean {
  return a.length === b.length && a.every((p, i) => p === b[i]);
}

/** The record's bytes, in one buffer. */
function joined(pieces: Piece[]): Uint8Array {
  return joinBytes(pieces.flatMap((p) => (typeof p === 'string' ? [textBytes(p)] : p.bytes)));
}
