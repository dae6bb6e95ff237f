// The page's calls of the native Knowledge Base commands and the file commands the
// Knowledge Base uses. Listing and searching never fail: they answer an empty list.
import { inShell, invoke } from '../shell/invoke';
import { readRawPref } from '../workspace/prefs';
import { newEntryMeta, newUlid, parseKbEntry, writeFrontMatter, type NewEntryFields } from './model';

/** One note as the native listing reports it. */
export interface KbEntry {
  path: string;
  filename: string;
  title: string;
  tags: string[];
  type: string;
  status: string;
  createdMs: number;
  updatedMs: number;
  snippet?: string;
  score?: number;
  id: string;
  needsConversion: boolean;
  conflictOf?: string;
  conflictTag?: string;
}

// --- the preview of the phone layout in a plain browser ----------------------------------

/** Outside the shell, with "penrik.mobileMock" set, the client answers sample entries. */
function previewActive(): boolean {
  return !inShell() && readRawPref('penrik.mobileMock') === 'true';
}

const HOUR_MS = 3_600_000;
const PREVIEW_NOW = Date.now();

function sample(id: string, title: string, type: string, tags: string[], hoursAgo: number, extra: Partial<KbEntry> = {}): KbEntry {
  const ms = PREVIEW_NOW - hoursAgo * HOUR_MS;
  return {
    path: `/mock/knowledge/${extra.filename ?? `${id}.md`}`,
    filename: `${id}.md`,
    title,
    tags,
    type,
    status: 'curated',
    createdMs: ms,
    updatedMs: ms,
    id,
    needsConversion: false,
    ...extra,
  };
}

const PREVIEW_ENTRIES: KbEntry[] = [
  sample('01JAA0000000000000000000A1', 'ขั้นตอนขอเบิกค่าเดินทาง', 'reference', ['การเงิน', 'เอกสาร'], 2),
  sample('01JAA0000000000000000000A2', 'สรุปประชุมทีมประจำสัปดาห์', 'case', ['ประชุม'], 5, { status: 'inbox' }),
  sample('01JAA0000000000000000000A2', 'สรุปประชุมทีมประจำสัปดาห์', 'case', ['ประชุม'], 6, {
    filename: '01JAA0000000000000000000A2 (conflict Phone 1700000000).md',
    conflictOf: '01JAA0000000000000000000A2.md',
    conflictTag: 'Phone 1700000000',
  }),
  sample('01JAA0000000000000000000A3', 'คำสั่ง git ที่ใช้บ่อย', 'snippet', ['git', 'คำสั่ง'], 30),
  sample('', 'ไอเดียปรับหน้าจอมือถือ', 'idea', [], 80, { filename: 'ideas-mobile.md', needsConversion: true }),
];

const PREVIEW_NOTE = `---
id: 01JAA0000000000000000000A1
title: ขั้นตอนขอเบิกค่าเดินทาง
tags: [การเงิน, เอกสาร]
type: reference
status: curated
---
# ขั้นตอนขอเบิกค่าเดินทาง

1. กรอกแบบฟอร์มเบิกค่าใช้จ่าย
2. แนบใบเสร็จทุกใบ
3. ส่งให้หัวหน้าอนุมัติภายใน 7 วัน
`;

// --- the native calls ----------------------------------------------------------------------

export async function listKbEntries(root: string): Promise<KbEntry[]> {
  if (!root) return [];
  if (previewActive()) return PREVIEW_ENTRIES.map((e) => ({ ...e, tags: [...e.tags] }));
  try {
    const list = await invoke<KbEntry[]>('kb_list', { root });
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

/**
 * One listing per folder and refresh: whoever asks during the same refresh (the list,
 * the tag suggestions) shares the one call.
 */
export function kbListingPerRefresh(): (root: string, refresh: number) => Promise<KbEntry[]> {
  let last: { root: string; refresh: number; list: Promise<KbEntry[]> } | null = null;
  return (root, refresh) => {
    if (!last || last.root !== root || last.refresh !== refresh) last = { root, refresh, list: listKbEntries(root) };
    return last.list;
  };
}

/** A search whose `signal` aborts is given up: its answer is not read, and it answers []. */
export async function searchKbEntries(root: string, query: string, signal?: AbortSignal): Promise<KbEntry[]> {
  if (!root) return [];
  const q = query.trim();
  if (!q) return listKbEntries(root);
  if (previewActive()) {
    const needle = q.toLowerCase();
    return PREVIEW_ENTRIES.filter((e) => e.title.toLowerCase().includes(needle)).map((e) => ({ ...e, tags: [...e.tags], snippet: e.title }));
  }
  try {
    const list = await invoke<KbEntry[]>('kb_search', { root, query: q }, signal ? { signal } : undefined);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export function readKbText(path: string): Promise<string> {
  if (previewActive()) return Promise.resolve(PREVIEW_NOTE);
  return invoke<string>('read_text_file', { path });
}

export async function writeKbTextAtomic(path: string, text: string): Promise<void> {
  await invoke('write_text_file', { path, content: text, atomic: true });
}

/**
 * Writes over an entry only when the file still holds `expected`; otherwise the
 * native side keeps the text it found as a conflict copy and answers its name.
 * An empty `expected` means the file must not exist yet.
 */
export async function saveKbEntryChecked(path: string, text: string, expected: string, device: string): Promise<string | null> {
  if (previewActive()) return null;
  const answer = await invoke<string | null>('write_text_file', { path, content: text, expect: expected, device });
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

export async function createKbFile(folder: string, fileName: string, content: string): Promise<string> {
  return invoke<string>('kb_create', { root: folder, filename: fileName, content });
}

export interface CreateKbEntryFields extends NewEntryFields {
  content?: string;
}

export async function createKbEntry(root: string, fields: CreateKbEntryFields = {}): Promise<string> {
  const now = new Date();
  const id = newUlid(now);
  const meta = newEntryMeta(now, {
    id,
    title: fields.title ?? '',
    tags: fields.tags,
    type: fields.type ?? 'personal',
    source: fields.source,
    status: fields.status ?? 'inbox',
  });
  return createKbFile(root, `${id}.md`, writeFrontMatter({ meta, body: fields.content ?? '' }));
}

/** The text as it is created: with its header's id, or with a fresh one written into it. */
export function entryTextWithId(text: string): { id: string; text: string } {
  const note = parseKbEntry(text, '', new Date());
  if (note.meta.id) return { id: note.meta.id, text };
  note.meta.id = newUlid();
  return { id: note.meta.id, text: writeFrontMatter(note) };
}

export async function createKbEntryFromText(root: string, text: string): Promise<string> {
  const entry = entryTextWithId(text);
  return createKbFile(root, `${entry.id}.md`, entry.text);
}

export async function deleteKbFile(path: string): Promise<void> {
  await invoke('file_delete', { path });
}

export async function revealKbFile(path: string): Promise<void> {
  await invoke('reveal_in_explorer', { path });
}

function normalised(path: string): string {
  let p = path.replace(/\\/g, '/');
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return p;
}

/** Paths compared without regard to letter case or slash direction. */
export function sameKbPath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (a == null || b == null) return false;
  return normalised(a).toLowerCase() === normalised(b).toLowerCase();
}
