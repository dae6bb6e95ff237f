// Conversion of older entries: every note gets a permanent id, made from its
// creation time and its path so that two devices converting the same note arrive at
// the same file, is renamed to it, and the links to it in its folder follow.
//
// The run writes every new file first, then rewrites the links (in the old files as
// well, so that a run stopped before they are gone finds them matching their new
// files), and only then moves the old files to the trash: a run stopped anywhere
// leaves what a second run completes. Every write over an existing file is a checked
// save against the text this run read, so a change made meanwhile is kept as a
// conflict copy, never written over.
import { baseName, folderOf } from '../documents/paths';
import { idFromFileName, isUlid, quoteFrontMatterValue, splitHeader, ulidFromTime } from './model';
import type { KbEntry } from './commands';

export interface ConversionResult {
  converted: number;
  healed: number;
  skippedConflicts: number;
  failed: string[];
}

export interface ConversionIo {
  list(): Promise<KbEntry[]>;
  read(path: string): Promise<string>;
  /** A checked save: writes only over `expect` (empty: over no file); keeps anything else as a copy. */
  write(path: string, text: string, expect: string): Promise<void>;
  remove(path: string): Promise<void>;
  exists(path: string): Promise<boolean>;
}

// --- times ---------------------------------------------------------------------------

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?([Zz]|[+-]\d{2}:\d{2})?)?$/;

/**
 * A creation time in milliseconds since 1970: RFC 3339 with an offset or "Z"; a
 * time without offset, or a bare date, counts as UTC; anything else gives 0. The
 * same text gives the same number on every device, whatever its zone or engine.
 */
export function parseCreatedMs(value: string): number {
  const m = RFC3339.exec(value.trim());
  if (!m) return 0;
  const [year, month, day, hour = 0, minute = 0, second = 0] = m.slice(1, 7).map((v) => (v === undefined ? undefined : Number(v))) as number[];
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return 0;
  const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > daysInMonth) return 0;
  const ms = m[7] ? Number(m[7].slice(0, 3).padEnd(3, '0')) : 0;
  let offsetMin = 0;
  const zone = m[8];
  if (zone && zone !== 'Z' && zone !== 'z') {
    const h = Number(zone.slice(1, 3));
    const mi = Number(zone.slice(4, 6));
    if (h > 23 || mi > 59) return 0;
    offsetMin = (zone[0] === '-' ? -1 : 1) * (h * 60 + mi);
  }
  const utc = Date.UTC(year, month - 1, day, hour, minute, Math.min(second, 59), ms);
  const t = utc - offsetMin * 60_000;
  return t > 0 ? t : 0;
}

/** The header's own created value, as the first header line beginning "created:" gives it. */
function createdOf(text: string): number {
  const t = text.startsWith('\ufeff') ? text.slice(1) : text;
  const header = splitHeader(t);
  if (!header) return 0;
  for (const line of header.block.split(/\r?\n/)) {
    if (!line.startsWith('created:')) continue;
    let v = line.slice('created:'.length).trim();
    if (v.startsWith('"')) v = v.slice(1);
    if (v.endsWith('"')) v = v.slice(0, -1);
    return parseCreatedMs(v);
  }
  return 0;
}

// --- ids and paths ------------------------------------------------------------------------

function normalised(path: string): string {
  let p = path.replace(/\\/g, '/');
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return p;
}

export function conversionRelativePath(root: string, path: string): string {
  const r = normalised(root);
  const p = normalised(path);
  if (p.slice(0, r.length + 1).toLowerCase() === (r + '/').toLowerCase()) return p.slice(r.length + 1);
  return p;
}

export async function conversionId(text: string, relativePath: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(relativePath)));
  return ulidFromTime(createdOf(text), digest.subarray(0, 10));
}

// --- header repair and links ----------------------------------------------------------------

export function healFrontMatter(text: string, id: string, title: string): string {
  const bom = text.startsWith('\ufeff') ? '\ufeff' : '';
  const t = text.slice(bom.length);
  const header = splitHeader(t);
  if (!header) {
    const br = text.includes('\r\n') ? '\r\n' : '\n';
    return ['---', `id: ${id}`, 'schema: 2', `title: ${quoteFrontMatterValue(title)}`, '---'].map((l) => l + br).join('') + text;
  }
  const br = /^---[ \t]*\r\n/.test(t) ? '\r\n' : '\n';
  const openLen = /^---[ \t]*\r?\n/.exec(t)![0].length;
  const closing = t.slice(openLen + header.block.length, header.bodyStart);
  const closingBreak = /\r?\n$/.exec(closing)?.[0] ?? '';
  const lines = header.block === '' ? [] : header.block.replace(/\r?\n$/, '').split(/\r?\n/);
  const kept = lines.filter((l) => !/^(id|schema)[ \t]*:/i.test(l));
  return bom + ['---', `id: ${id}`, 'schema: 2', ...kept, '---'].join(br) + closingBreak + t.slice(header.bodyStart);
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Markdown links whose target is a renamed file's bare name now point at its new name. */
export function rewriteEntryLinks(text: string, renames: Map<string, string>): string {
  let out = text;
  for (const [from, to] of renames) {
    const forms = new Set([from, encodeURI(from)]);
    for (const name of forms) {
      const re = new RegExp(`\\]\\((\\./)?<?${escapeRegExp(name)}>?(#[^)\\s]*)?\\)`, 'g');
      out = out.replace(re, (_m, dot: string | undefined, frag: string | undefined) => `](${dot ?? ''}${to}${frag ?? ''})`);
    }
  }
  return out;
}

// --- the run ----------------------------------------------------------------------------------

interface Plan {
  entry: KbEntry;
  text: string;
  repaired: string;
  newPath: string;
  folder: string;
  oldName: string;
  newName: string;
  ok: boolean;
}

function label(e: KbEntry): string {
  return e.title || e.filename;
}

function message(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

export async function convertOlderEntries(root: string, io: ConversionIo): Promise<ConversionResult> {
  const result: ConversionResult = { converted: 0, healed: 0, skippedConflicts: 0, failed: [] };
  const fail = (e: KbEntry, why: unknown) => result.failed.push(`${label(e)}: ${message(why)}`);
  const plans: Plan[] = [];
  const renames = new Map<string, Map<string, string>>();

  // 1. Read and plan; repair in place the entries already named by their id.
  for (const entry of await io.list()) {
    if (!entry.needsConversion) continue;
    if (entry.conflictOf !== undefined) {
      result.skippedConflicts++;
      continue;
    }
    try {
      const text = await io.read(entry.path);
      const ownId = idFromFileName(entry.path);
      if (ownId) {
        const healed = healFrontMatter(text, ownId, entry.title);
        if (healed !== text) await io.write(entry.path, healed, text);
        result.healed++;
        continue;
      }
      const id = await conversionId(text, conversionRelativePath(root, entry.path));
      if (!isUlid(id)) throw new Error('could not make an id');
      const oldName = baseName(entry.path);
      const repaired = healFrontMatter(text, id, oldName.replace(/\.md$/i, ''));
      const sep = entry.path.includes('\\') && !entry.path.includes('/') ? '\\' : '/';
      const folder = folderOf(entry.path) ?? '';
      const newName = `${id}.md`;
      plans.push({ entry, text, repaired, newPath: `${folder}${sep}${newName}`, folder, oldName, newName, ok: true });
      let map = renames.get(folder);
      if (!map) renames.set(folder, (map = new Map()));
      map.set(oldName, newName);
    } catch (e) {
      fail(entry, e);
    }
  }

  // 2. A file already at a new name must be this entry's converted text (links
  // rewritten or not yet); anything else is another note, and the entry stays.
  const existing = new Map<Plan, string>();
  for (const plan of plans) {
    try {
      if (!(await io.exists(plan.newPath))) continue;
      const there = await io.read(plan.newPath);
      const links = renames.get(plan.folder)!;
      if (there !== plan.repaired && there !== rewriteEntryLinks(plan.repaired, links)) {
        throw new Error(`${plan.newName} already exists with different text`);
      }
      existing.set(plan, there);
    } catch (e) {
      plan.ok = false;
      renames.get(plan.folder)!.delete(plan.oldName);
      fail(plan.entry, e);
    }
  }

  // 3. Write the new files, their own links already pointing at the new names.
  for (const plan of plans) {
    if (!plan.ok) continue;
    try {
      const text = rewriteEntryLinks(plan.repaired, renames.get(plan.folder)!);
      const there = existing.get(plan);
      if (there !== text) await io.write(plan.newPath, text, there ?? '');
    } catch (e) {
      plan.ok = false;
      renames.get(plan.folder)!.delete(plan.oldName);
      fail(plan.entry, e);
    }
  }

  // 4. Links in the notes of those folders, the old files included.
  if (plans.some((p) => p.ok)) {
    let all: KbEntry[] = [];
    try {
      all = await io.list();
    } catch {
      all = [];
    }
    for (const entry of all) {
      const links = renames.get(folderOf(entry.path) ?? '');
      if (!links || links.size === 0) continue;
      try {
        const text = await io.read(entry.path);
        const rewritten = rewriteEntryLinks(text, links);
        if (rewritten !== text) await io.write(entry.path, rewritten, text);
      } catch {
        // best effort: this note keeps its old links
      }
    }
  }

  // 5. Only now the old files go.
  for (const plan of plans) {
    if (!plan.ok) continue;
    try {
      await io.remove(plan.entry.path);
      result.converted++;
    } catch (e) {
      fail(plan.entry, e);
    }
  }
  return result;
}

export function conversionSummary(r: ConversionResult, syncAfterOk: boolean): string {
  const n = r.converted + r.healed;
  const parts = [`Converted ${n} ${n === 1 ? 'entry' : 'entries'}.`];
  if (r.skippedConflicts > 0) {
    parts.push(`${r.skippedConflicts} with two versions were left as they are: choose a version (the +1 badge in the list), then convert again.`);
  }
  if (r.failed.length > 0) parts.push(`Could not convert: ${r.failed.join('; ')}.`);
  if (!syncAfterOk) parts.push('The sync afterwards did not finish; it will run again later.');
  return parts.join(' ');
}
