// A small stand-in for the native side of the phone shell's page tests: a notes
// folder in memory with its trash, and any command answered by a test's own
// handler. Tests replace ui/shell/invoke with `mobileInvokeModule`.
import { vi } from 'vitest';
import type { DirEntryInfo, TrashItem } from '../appState';

type Handler = (args: Record<string, unknown>) => unknown;

export const NOTES = '/data/mobile-workspace/notes';
export const KB = '/data/mobile-workspace/knowledge';

export const mobileNative = {
  files: new Map<string, { text: string; mtimeMs: number }>(),
  trash: [] as Array<TrashItem & { text: string }>,
  handlers: new Map<string, Handler>(),
  calls: [] as Array<{ cmd: string; args: Record<string, unknown> }>,
  listeners: new Map<string, Set<(p: unknown) => void>>(),
  pendingOpen: [] as string[],
  clock: 1_700_000_000_000,
  reset() {
    this.files.clear();
    this.trash = [];
    this.handlers.clear();
    this.calls = [];
    this.listeners.clear();
    this.pendingOpen = [];
  },
  put(path: string, text = '') {
    this.files.set(path, { text, mtimeMs: ++this.clock });
  },
  emit(event: string, payload: unknown) {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  },
  commands(cmd: string): unknown[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  },
};

const name = (path: string) => path.slice(path.lastIndexOf('/') + 1);

function listDir(dir: string): DirEntryInfo[] {
  const out: DirEntryInfo[] = [];
  for (const [path, f] of mobileNative.files) {
    if (path.slice(0, path.lastIndexOf('/')) !== dir) continue;
    out.push({ name: name(path), path, isDir: false, isPlan: false, mtimeMs: f.mtimeMs });
  }
  return out.sort((a, b) => b.mtimeMs - a.mtimeMs);
}

const builtIn: Record<string, Handler> = {
  mobile_roots: () => ({ notesRoot: NOTES, kbRoot: KB }),
  mobile_list_dir: (a) => listDir(String(a.dir)),
  take_pending_open: () => mobileNative.pendingOpen.splice(0),
  app_platform: () => 'desktop',
  read_text_file: (a) => {
    const f = mobileNative.files.get(String(a.path));
    if (!f) throw 'No such file or directory (os error 2)';
    return f.text;
  },
  write_text_file: (a) => void mobileNative.put(String(a.path), String(a.content)),
  file_create: (a) => {
    const path = String(a.path);
    if (mobileNative.files.has(path)) throw `File already exists: ${path}`;
    mobileNative.put(path, String(a.content));
  },
  mobile_trash: (a) => {
    const path = String(a.path);
    const f = mobileNative.files.get(path);
    if (!f) throw 'No such file or directory (os error 2)';
    mobileNative.files.delete(path);
    const trashedName = `${++mobileNative.clock}-${name(path)}`;
    mobileNative.trash.unshift({ trashedName, originalPath: path, name: name(path), deletedMs: mobileNative.clock, text: f.text });
    return trashedName;
  },
  mobile_list_trash: () => mobileNative.trash.map(({ text: _t, ...item }) => item),
  mobile_restore_trash: (a) => {
    const i = mobileNative.trash.findIndex((t) => t.trashedName === a.trashedName);
    if (i < 0) throw 'Item not found in trash';
    const [item] = mobileNative.trash.splice(i, 1);
    mobileNative.put(item.originalPath, item.text);
    return item.originalPath;
  },
  mobile_delete_trash: (a) => {
    mobileNative.trash = mobileNative.trash.filter((t) => t.trashedName !== a.trashedName);
  },
  mobile_empty_trash: () => {
    mobileNative.trash = [];
  },
  'plugin:app|version': () => '1.2.3',
};

async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  mobileNative.calls.push({ cmd, args });
  const handler = mobileNative.handlers.get(cmd) ?? builtIn[cmd];
  if (!handler) throw `unknown command ${cmd}`;
  return handler(args);
}

export const mobileInvokeModule = {
  invoke: vi.fn(invoke),
  invokeBytes: vi.fn(async () => {
    throw 'no bytes here';
  }),
  inShell: () => true,
  listen: vi.fn(async (event: string, handler: (p: unknown) => void) => {
    const set = mobileNative.listeners.get(event) ?? new Set();
    set.add(handler);
    mobileNative.listeners.set(event, set);
    return () => set.delete(handler);
  }),
  errorText: (e: unknown) => (e instanceof Error ? e.message : String(e)),
};
