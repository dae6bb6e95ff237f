// The Knowledge Base commands on top of the workspace's fake native side: listing
// and creating notes, the checked save with its conflict copies, the trash and the
// sync's queries, over the same in-memory files.
import { invokeModule, native } from '../../workspace/test-support/fakeNative';
import { idFromFileName, parseKbEntry } from '../model';
import type { KbEntry } from '../commands';

export const kbNative = {
  trashed: [] as string[],
  pending: null as unknown,
  device: 'DEVICE',
  seconds: 1718000000,
  reset() {
    this.trashed = [];
    this.pending = null;
    this.seconds = 1718000000;
  },
};

function folder(path: string): string {
  return path.slice(0, path.lastIndexOf('/'));
}
function name(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}
function splitName(file: string): [string, string] {
  const dot = file.lastIndexOf('.');
  return dot > 0 ? [file.slice(0, dot), file.slice(dot)] : [file, ''];
}

function entryOf(path: string, text: string): KbEntry {
  const note = parseKbEntry(text, '', new Date(0), path);
  const stem = splitName(name(path))[0];
  const conflict = /^(.*) \(conflict (.*)\)$/.exec(stem);
  const created = Date.parse(note.meta.created);
  const e: KbEntry = {
    path,
    filename: name(path),
    title: note.meta.title || (conflict ? conflict[1] : stem),
    tags: note.meta.tags,
    type: note.meta.type,
    status: note.meta.status,
    createdMs: Number.isNaN(created) ? native.files.get(path)!.mtime : created,
    updatedMs: native.files.get(path)!.mtime,
    id: note.meta.id && !conflict ? note.meta.id : parseKbEntry(text, '', new Date(0)).meta.id,
    needsConversion: !idFromFileName(conflict ? conflict[1] : path),
  };
  if (conflict) {
    e.conflictOf = conflict[1] + splitName(name(path))[1];
    e.conflictTag = conflict[2];
  }
  return e;
}

function freeName(dir: string, file: string): string {
  if (!native.files.has(`${dir}/${file}`)) return `${dir}/${file}`;
  const [stem, ext] = splitName(file);
  for (let n = 1; ; n++) if (!native.files.has(`${dir}/${stem}-${n}${ext}`)) return `${dir}/${stem}-${n}${ext}`;
}

function run(cmd: string, args: Record<string, unknown>): { handled: boolean; value?: unknown } {
  const path = String(args.path ?? '');
  switch (cmd) {
    case 'kb_list':
    case 'kb_search': {
      const root = String(args.root);
      const q = String(args.query ?? '').toLowerCase();
      const list = [...native.files.entries()]
        .filter(([p]) => p.startsWith(root + '/') && p.endsWith('.md') && !p.includes('/.trash/'))
        .map(([p, f]) => entryOf(p, f.text))
        .filter((e) => !q || e.title.toLowerCase().includes(q))
        .map((e) => (q ? { ...e, snippet: e.title, score: 1 } : e));
      return { handled: true, value: list };
    }
    case 'kb_create': {
      const target = freeName(String(args.root), String(args.filename));
      native.put(target, String(args.content));
      return { handled: true, value: target };
    }
    case 'write_text_file': {
      if (args.expect === undefined) return { handled: false };
      const disk = native.files.get(path);
      const lf = (t: string) => t.replace(/\r\n/g, '\n');
      let copy: string | null = null;
      if (disk && disk.text !== '' && lf(disk.text) !== lf(String(args.expect)) && lf(disk.text) !== lf(String(args.content))) {
        const [stem, ext] = splitName(name(path));
        const device = String(args.device ?? '').trim() ? String(args.device) : 'device';
        let secs = kbNative.seconds;
        while (native.files.has(`${folder(path)}/${stem} (conflict ${device} ${secs})${ext}`)) secs++;
        copy = `${stem} (conflict ${device} ${secs})${ext}`;
        native.put(`${folder(path)}/${copy}`, disk.text);
      }
      native.put(path, String(args.content));
      return { handled: true, value: copy };
    }
    case 'file_delete': {
      if (!native.files.has(path)) throw `Path does not exist: ${path}`;
      native.files.delete(path);
      kbNative.trashed.push(path);
      return { handled: true, value: null };
    }
    case 'sync_pending':
      return { handled: true, value: kbNative.pending };
    case 'sync_set_hold':
    case 'reveal_in_explorer':
      return { handled: true, value: null };
    default:
      return { handled: false };
  }
}

const base = invokeModule.invoke.getMockImplementation()!;

/** Puts the Knowledge Base commands in front of the fake native side. Call in beforeEach. */
export function installKbNative(): void {
  kbNative.reset();
  invokeModule.invoke.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    const a = args ?? {};
    const probe = cmd === 'write_text_file' ? a.expect !== undefined : ['kb_list', 'kb_search', 'kb_create', 'file_delete', 'sync_pending', 'sync_set_hold', 'reveal_in_explorer'].includes(cmd);
    if (!probe) return base(cmd, args);
    native.calls.push({ cmd, args: a });
    if (native.hanging.has(cmd)) return new Promise(() => {});
    const held = native.holds.get(cmd)?.shift();
    if (held) {
      held.arrive(a);
      await held.gate;
    }
    const fail = native.failing.get(cmd);
    if (fail !== undefined) throw fail;
    return run(cmd, a).value;
  });
}

