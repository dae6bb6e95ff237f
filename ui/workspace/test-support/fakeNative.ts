// A stand-in for the native side in page tests: files in memory, the session file,
// the start-up queues and the dialogs. Tests replace ui/shell/invoke with `invokeModule`.
import { vi } from 'vitest';

type Handler = (payload: unknown) => void;

export interface FakeFile {
  text: string;
  mtime: number;
  binary?: boolean;
  notUtf8?: boolean;
}

export const native = {
  files: new Map<string, FakeFile>(),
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
  /** Commands that wait for a promise before they run. */
  gates: new Map<string, Promise<unknown>>(),
  calls: [] as Array<{ cmd: string; args: Record<string, unknown> }>,
  listeners: new Map<string, Set<Handler>>(),
  clock: 1000,
  reset() {
    this.files.clear();
    this.session = null;
    this.initialFile = null;
    this.pendingOpen = [];
    this.pendingCapture = [];
    this.dialogAnswers = [];
    this.failing.clear();
    this.hanging.clear();
    this.gates.clear();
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
  names(): string[] {
    return this.calls.map((c) => c.cmd);
  },
};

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
    case 'plugin:dialog|open':
    case 'plugin:dialog|save':
      return native.dialogAnswers.shift() ?? null;
    default:
      return null;
  }
}

export const invokeModule = {
  inShell: () => true,
  errorText: (err: unknown) => (typeof err === 'string' ? err : err instanceof Error ? err.message : String(err)),
  invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    native.calls.push({ cmd, args: args ?? {} });
    if (native.hanging.has(cmd)) return new Promise(() => {});
    const gate = native.gates.get(cmd);
    if (gate) await gate;
    const fail = native.failing.get(cmd);
    if (fail !== undefined) throw fail;
    return run(cmd, args ?? {});
  }),
  invokeBytes: vi.fn(async () => null),
  listen: vi.fn(async (event: string, handler: Handler) => {
    let set = native.listeners.get(event);
    if (!set) native.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }),
};
