// A stand-in for the native side in page tests: files in memory, the session file,
// the start-up queues and the dialogs. Tests replace ui/shell/invoke with `invokeModule`.
// Single calls can be held and released, so overlapping work can be played out.
import { vi } from 'vitest';
import { errorText } from '../../shell/errorText';

type Handler = (payload: unknown) => void;

export interface HeldCall {
  /** Settles with the call's arguments once the call arrives. */
  reached: Promise<Record<string, unknown>>;
  gate: Promise<void>;
  arrive(args: Record<string, unknown>): void;
  /** Lets the call go on. */
  release(): void;
}

export interface FakeFile {
  text: string;
  mtime: number;
  binary?: boolean;
  notUtf8?: boolean;
}

export const EXT_REFUSED = 'External-folder vaults are only available on iOS/iPadOS.';

export const native = {
  files: new Map<string, FakeFile>(),
  folders: new Set<string>(),
  session: null as string | null,
  initialFile: null as { path: string; content: string } | null,
  pendingOpen: [] as string[],
  pendingCapture: [] as string[],
  /** Answers of the next open and save dialogs, in order (null: cancelled). */
  dialogAnswers: [] as Array<string | null>,
  /** Commands that fail with the given text. */
  failing: new Map<string, string>(),
  /** Commands that never answer. */
  hanging: new Set<string>(),
  /** Calls held back: the next call of a command waits for its hold's release. */
  holds: new Map<string, HeldCall[]>(),
  calls: [] as Array<{ cmd: string; args: Record<string, unknown> }>,
  listeners: new Map<string, Set<Handler>>(),
  /**
   * External folders: listings by "bookmarkId|relDir" and the answers of the other
   * external-folder commands. Anything not given is refused, as this build does.
   */
  extLists: new Map<string, unknown[]>(),
  extAnswers: new Map<string, unknown>(),
  clock: 1000,
  reset() {
    this.extLists.clear();
    this.extAnswers.clear();
    this.files.clear();
    this.folders.clear();
    this.session = null;
    this.initialFile = null;
    this.pendingOpen = [];
    this.pendingCapture = [];
    this.dialogAnswers = [];
    this.failing.clear();
    this.hanging.clear();
    this.holds.clear();
    this.calls = [];
    this.listeners.clear();
    this.clock = 1000;
  },
  put(path: string, text: string, extra: Partial<FakeFile> = {}) {
    this.files.set(path, { text, mtime: ++this.clock, ...extra });
  },
  emit(event: string, payload: unknown) {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  },
  /**
   * Holds the next call of `cmd` that has no hold yet: it waits, and does its work
   * only when released (a write writes then, a read reads then).
   */
  hold(cmd: string): HeldCall {
    let arrive!: (args: Record<string, unknown>) => void;
    let release!: () => void;
    const held: HeldCall = {
      reached: new Promise((r) => (arrive = r)),
      gate: new Promise<void>((r) => (release = r)),
      arrive: (args) => arrive(args),
      release: () => release(),
    };
    let list = this.holds.get(cmd);
    if (!list) this.holds.set(cmd, (list = []));
    list.push(held);
    return held;
  },
  names(): string[] {
    return this.calls.map((c) => c.cmd);
  },
};

interface FakeNode {
  kind: 'folder' | 'file';
  name: string;
  path: string;
  children?: FakeNode[];
  editable?: boolean;
}

/** The tree below a folder, from the files (and empty folders) held: folders first, then by name. */
function treeOf(root: string): FakeNode {
  if (!native.folders.has(root) && ![...native.files.keys()].some((p) => p.startsWith(root + '/'))) {
    throw `Folder does not exist: ${root}`;
  }
  const top: FakeNode = { kind: 'folder', name: root.slice(root.lastIndexOf('/') + 1), path: root, children: [] };
  const folderAt = (parent: FakeNode, name: string): FakeNode => {
    let f = parent.children!.find((c) => c.kind === 'folder' && c.name === name);
    if (!f) parent.children!.push((f = { kind: 'folder', name, path: `${parent.path}/${name}`, children: [] }));
    return f;
  };
  const paths = [...native.files.keys(), ...[...native.folders].map((p) => p + '/')];
  for (const p of paths) {
    if (!p.startsWith(root + '/')) continue;
    const parts = p.slice(root.length + 1).split('/');
    let at = top;
    for (const seg of parts.slice(0, -1)) at = folderAt(at, seg);
    const leaf = parts[parts.length - 1];
    if (leaf !== '') at.children!.push({ kind: 'file', name: leaf, path: p, editable: true });
  }
  const sort = (n: FakeNode) => {
    n.children?.sort((a, b) => (a.kind !== b.kind ? (a.kind === 'folder' ? -1 : 1) : a.name < b.name ? -1 : 1));
    n.children?.forEach(sort);
  };
  sort(top);
  return top;
}

function run(cmd: string, args: Record<string, unknown>): unknown {
  const path = typeof args.path === 'string' ? args.path : '';
  switch (cmd) {
    case 'read_text_file': {
      const f = native.files.get(path);
      if (!f) throw `File does not exist: ${path}`;
      if (f.binary) throw "This looks like a binary file and can't be edited as text.";
      if (f.notUtf8) throw "This file isn't valid UTF-8 text and can't be edited.";
      return f.text;
    }
    case 'write_text_file':
      native.put(path, String(args.content));
      return null;
    case 'file_stat': {
      const f = native.files.get(path);
      return f ? { mtime_ms: f.mtime, size: new TextEncoder().encode(f.text).length } : null;
    }
    case 'load_session':
      return native.session;
    case 'save_session':
      native.session = String(args.payload);
      return null;
    case 'app_platform':
      return 'desktop';
    case 'open_initial_file':
      return native.initialFile;
    case 'take_pending_open': {
      const list = native.pendingOpen;
      native.pendingOpen = [];
      return list;
    }
    case 'take_pending_capture': {
      const list = native.pendingCapture;
      native.pendingCapture = [];
      return list;
    }
    case 'file_create':
      if (native.files.has(path)) throw `File already exists: ${path}`;
      native.put(path, String(args.content ?? ''));
      return null;
    case 'file_rename': {
      const from = String(args.from);
      const to = String(args.to);
      const f = native.files.get(from);
      if (!f) throw `File does not exist: ${from}`;
      native.files.delete(from);
      native.files.set(to, f);
      return null;
    }
    case 'file_delete':
      if (!native.files.delete(path)) throw `File does not exist: ${path}`;
      return null;
    case 'folder_create':
      native.folders.add(path);
      return null;
    case 'path_is_dir':
      return native.folders.has(path);
    case 'filter_supported_paths':
      return (args.paths as string[]).filter((p) => /\.(md|markdown|txt)$/i.test(p));
    case 'vault_list_files': {
      const tree = treeOf(path);
      if (typeof args.unless !== 'string') return tree;
      // The text of the answer stands for its fingerprint.
      const fingerprint = JSON.stringify(tree);
      return args.unless === fingerprint ? { unchanged: true, fingerprint } : { ...tree, fingerprint };
    }
    case 'vault_list_folder': {
      const folder = treeOf(path);
      return { ...folder, children: folder.children!.map(({ children: _below, ...n }) => n) };
    }
    case 'plugin:dialog|open':
    case 'plugin:dialog|save':
      return native.dialogAnswers.shift() ?? null;
    case 'ext_vault_list': {
      const list = native.extLists.get(`${String(args.bookmarkId)}|${String(args.relDir)}`);
      if (!list) throw EXT_REFUSED;
      return list;
    }
    default:
      if (cmd.startsWith('ext_vault_')) {
        if (!native.extAnswers.has(cmd)) throw EXT_REFUSED;
        return native.extAnswers.get(cmd);
      }
      return null;
  }
}

export const invokeModule = {
  inShell: () => true,
  errorText,
  invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    native.calls.push({ cmd, args: args ?? {} });
    if (native.hanging.has(cmd)) return new Promise(() => {});
    const held = native.holds.get(cmd)?.shift();
    if (held) {
      held.arrive(args ?? {});
      await held.gate;
    }
    const fail = native.failing.get(cmd);
    if (fail !== undefined) throw fail;
    return run(cmd, args ?? {});
  }),
  // The session's raw-bytes form is its JSON form's payload.
  invokeBytes: vi.fn(async (cmd: string, bytes: Uint8Array) =>
    cmd === 'save_session' ? invokeModule.invoke(cmd, { payload: new TextDecoder().decode(bytes) }) : null,
  ),
  listen: vi.fn(async (event: string, handler: Handler) => {
    let set = native.listeners.get(event);
    if (!set) native.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }),
};
