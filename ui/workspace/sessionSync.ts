// Keeps the stored session in step with the workspace: 1.5 s after the last change
// of what the record holds, and at once when asked (page unload, window close).
//
// A note of several megabytes must not cost a full copy of every tab on each pause:
// each tab's JSON is made once per tab record and the escaped texts are kept while
// they stay the same, so a pause after typing in one tab escapes that tab's new text
// only; a record that equals the one last stored is not written at all.
import { saveSessionState, type Tab } from './session';
import type { WorkspaceState } from './state';
import { activeTabOf } from './tabs';

export const SESSION_SAVE_DELAY_MS = 1500;

const SESSION_KEYS = ['tabs', 'activeTabId', 'vaults', 'activeVaultId', 'recentFiles', 'untitledCounter'] as const;

type TextKey = 'content' | 'savedContent';

/** The JSON of one text, kept while the text stays the same. */
interface Escaped {
  text: string;
  json: string;
}

export class SessionSync {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly tabJson = new WeakMap<Tab, string>();
  private readonly texts = new Map<string, Partial<Record<TextKey, Escaped>>>();
  private lastStored: string[] | null = null;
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
    const parts = this.recordParts(s);
    // One write at a time, in order: the last one asked is the one that stays.
    this.writing = this.writing.then(async () => {
      if (this.lastStored && sameParts(this.lastStored, parts)) return;
      if (await saveSessionState(parts)) this.lastStored = parts;
    });
    return this.writing;
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** The record's JSON text, in pieces that are reused while they stay the same. */
  recordParts(s: WorkspaceState): string[] {
    const live = new Set<string>();
    const parts = ['{"version":2,"tabs":['];
    s.tabs.forEach((t, i) => {
      live.add(t.id);
      parts.push(i === 0 ? this.jsonOfTab(t) : `,${this.jsonOfTab(t)}`);
    });
    for (const id of this.texts.keys()) if (!live.has(id)) this.texts.delete(id);
    parts.push(
      `],"activeTabId":${JSON.stringify(activeTabOf(s)?.id ?? null)}` +
        `,"vaults":${JSON.stringify(s.vaults)}` +
        `,"activeVaultId":${JSON.stringify(s.activeVaultId)}` +
        `,"recentFiles":${JSON.stringify(s.recentFiles)}` +
        `,"untitledCounter":${JSON.stringify(s.untitledCounter)}}`,
    );
    return parts;
  }

  /** Exactly JSON.stringify(tab), with the two long texts escaped only when they changed. */
  private jsonOfTab(tab: Tab): string {
    const known = this.tabJson.get(tab);
    if (known !== undefined) return known;
    const fields: string[] = [];
    for (const [key, value] of Object.entries(tab)) {
      if (value === undefined || typeof value === 'function') continue;
      const json =
        (key === 'content' || key === 'savedContent') && typeof value === 'string'
          ? this.escaped(tab, key, value)
          : JSON.stringify(value);
      fields.push(`${JSON.stringify(key)}:${json}`);
    }
    const json = `{${fields.join(',')}}`;
    this.tabJson.set(tab, json);
    return json;
  }

  private escaped(tab: Tab, key: TextKey, text: string): string {
    let cache = this.texts.get(tab.id);
    if (!cache) this.texts.set(tab.id, (cache = {}));
    for (const e of [cache.content, cache.savedContent]) {
      if (e && e.text === text) {
        cache[key] = e;
        return e.json;
      }
    }
    const e = { text, json: JSON.stringify(text) };
    cache[key] = e;
    return e.json;
  }
}

function sameParts(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((p, i) => p === b[i]);
}
