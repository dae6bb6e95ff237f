// The editor's embed protocol against a fake frame and a small in-memory disk, with
// fake timers: start, drafts, saves, the picture handshake, conflicts and leaving.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorSession, type SessionDeps } from './editorSession';
import type { DiagramStat } from './files';

const A = '<mxfile><diagram id="a" name="Page-1"><mxGraphModel><root><mxCell id="0"/></root></mxGraphModel></diagram></mxfile>';
const B = A.replace('id="0"', 'id="0"/><mxCell id="B"');
const C = A.replace('id="0"', 'id="0"/><mxCell id="C"');

class Disk {
  files = new Map<string, { text: string; mtime: number }>();
  clock = 1000;
  writes: string[] = [];
  failWrite: string | null = null;
  gate: Promise<void> | null = null;
  put(path: string, text: string) {
    this.files.set(path, { text, mtime: ++this.clock });
  }
  stat = async (path: string): Promise<DiagramStat> => {
    const f = this.files.get(path);
    return f ? { mtime: f.mtime, size: f.text.length } : 'missing';
  };
  read = async (path: string): Promise<string> => {
    const f = this.files.get(path);
    if (!f) throw new Error(`File does not exist: ${path}`);
    return f.text;
  };
  write = async (path: string, text: string): Promise<void> => {
    await Promise.resolve();
    if (this.gate) await this.gate;
    if (this.failWrite) throw this.failWrite;
    this.writes.push(text);
    this.put(path, text);
  };
}

function setup(path = '/d/flow.drawio', opts: { text?: string; draft?: string | null } = {}) {
  const disk = new Disk();
  if (opts.text !== undefined) disk.put(path, opts.text);
  const posted: unknown[] = [];
  const statuses: string[] = [];
  const drafts: (string | null)[] = [];
  const done = vi.fn();
  const deps: SessionDeps = {
    path,
    draft: opts.draft ?? null,
    onDraft: (x) => drafts.push(x),
    onStatus: (t) => statuses.push(t),
    onDone: done,
    post: (m) => posted.push(m),
    readText: disk.read,
    stat: disk.stat,
    write: disk.write,
    fileChanged: vi.fn(),
    openExternal: vi.fn(async () => {}),
    saveFile: vi.fn(async () => '/d/out/Flow.png'),
    savePdf: vi.fn(async () => '/d/flow.pdf'),
  };
  const s = new EditorSession(deps);
  const from = (msg: unknown) => s.receive(JSON.stringify(msg));
  const sent = () => posted.map((m) => (typeof m === 'string' ? JSON.parse(m) : m));
  return { s, disk, posted, sent, statuses, drafts, done, deps, from };
}

async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('starting', () => {
  it('answers configure and init once each and loads the file', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    expect(t.s.view.frameAddress).toBe(
      'penrik-diagram://localhost/index.html?embed=1&proto=json&spin=1&configure=1&lang=en&ui=simple&noSaveBtn=1&noExitBtn=1&saveAndExit=0',
    );
    for (let i = 0; i < 2; i++) {
      t.from({ event: 'configure' });
      t.from({ event: 'init' });
    }
    const sent = t.sent();
    expect(sent.map((m) => m.action)).toEqual(['configure', 'load']);
    expect(sent[0].config.css).toContain('github.com');
    expect(sent[1]).toEqual({ action: 'load', xml: A, autosave: 1, exportProtocol: true });
    expect(typeof t.posted[0]).toBe('string');
    expect(t.s.view.started).toBe(true);
  });

  it('opens a blank file as a blank diagram and a draft as unsaved changes', async () => {
    const blank = setup('/d/new.drawio', { text: '  \n' });
    await blank.s.load();
    blank.from({ event: 'init' });
    expect(blank.sent()[0].xml).toBe('');

    const drafted = setup('/d/flow.drawio', { text: A, draft: B });
    await drafted.s.load();
    drafted.from({ event: 'init' });
    expect(drafted.sent()[0].xml).toBe(B);
    expect(drafted.s.view.saveState).toBe('dirty');
  });

  it('shows what it could not read instead of the editor', async () => {
    const missing = setup('/d/gone.drawio');
    await missing.s.load();
    expect(missing.s.view.loadError).toBe('File does not exist: /d/gone.drawio');
    const foreign = setup('/d/x.drawio', { text: '<html/>' });
    await foreign.s.load();
    expect(foreign.s.view.loadError).toBe('This is not a draw.io diagram.');
    expect(foreign.s.view.frameAddress).toBeNull();
  });

  it('reports a start that never came after 25 s, with the troubles, and drops the bar on a late init', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    for (const what of ['blocked script-src app.js', 'blocked script-src app.js', 'not loaded x.css']) {
      t.from({ event: 'penrik-trouble', what });
    }
    vi.advanceTimersByTime(24_999);
    expect(t.s.view.startFailed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(t.s.view.startFailed).toBe(true);
    expect(t.s.view.troubles).toEqual(['blocked script-src app.js', 'not loaded x.css']);
    t.from({ event: 'init' });
    expect(t.s.view.startFailed).toBe(false);
  });

  it('takes only JSON strings', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.s.receive({ event: 'init' });
    t.s.receive('not json');
    t.s.receive('"init"');
    expect(t.posted).toEqual([]);
  });
});

describe('drafts and saving', () => {
  it('hands only the last of rapid changes to the tab, 400 ms after it', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    vi.advanceTimersByTime(300);
    t.from({ event: 'autosave', xml: C });
    vi.advanceTimersByTime(399);
    expect(t.drafts).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(t.drafts).toEqual([C]);
    expect(t.s.view.saveState).toBe('dirty');
  });

  it('writes a .drawio file as its XML and drops the draft', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    expect(await t.s.flush()).toBe(true);
    expect(t.disk.writes).toEqual([B]);
    expect(t.s.view.saveState).toBe('saved');
    expect(t.drafts).toEqual([null]);
    vi.advanceTimersByTime(1000);
    expect(t.drafts).toEqual([null]);
  });

  it('saves from the editor\'s own save event', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'save', xml: C });
    await settle();
    expect(t.disk.writes).toEqual([C]);
  });

  it('never overlaps two saves and writes the newest changes last', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    const first = t.s.flush();
    t.from({ event: 'autosave', xml: C }); // during the disk check: the newest is written
    const second = t.s.flush();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(t.disk.writes).toEqual([C]);

    let open!: () => void;
    t.disk.gate = new Promise<void>((r) => (open = r));
    t.from({ event: 'autosave', xml: B });
    const third = t.s.flush();
    await settle();
    t.from({ event: 'autosave', xml: A }); // during the write
    const fourth = t.s.flush();
    open();
    expect(await third).toBe(false);
    expect(await fourth).toBe(true);
    expect(t.disk.writes).toEqual([C, B, A]);
    expect(t.s.view.saveState).toBe('saved');
  });

  it('keeps the changes when the write fails', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    t.disk.failWrite = 'No space left on device (os error 28)';
    expect(await t.s.flush()).toBe(false);
    expect(t.s.view.saveState).toBe('error');
    expect(t.statuses).toContain('Could not save flow.drawio: No space left on device (os error 28)');
    t.disk.failWrite = null;
    expect(await t.s.flush()).toBe(true);
    expect(t.disk.writes).toEqual([B]);
  });

  it('writes an SVG file as the picture the editor hands back', async () => {
    const t = setup('/d/flow.drawio.svg', { text: `<svg content="${A.replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;')}"></svg>` });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    const saving = t.s.flush();
    await settle();
    expect(t.sent().at(-1)).toEqual({ action: 'export', format: 'xmlsvg', penrik: 'save' });
    // Another export of the editor is no answer to it.
    t.from({ event: 'export', format: 'png', data: 'data:image/png;base64,AAAA', message: { action: 'export' } });
    const svg = '<svg content="x">ก</svg>';
    const b64 = btoa(String.fromCharCode(...new TextEncoder().encode(svg)));
    t.from({ event: 'export', data: `data:image/svg+xml;base64,${b64}`, message: { action: 'export', penrik: 'save' } });
    expect(await saving).toBe(true);
    expect(t.disk.writes).toEqual([svg]);
    expect(t.deps.saveFile).toHaveBeenCalledWith('/d/flow.drawio.svg', 'diagram.png', 'AAAA');
  });

  it('fails an SVG save after 15 s without the picture and keeps the changes', async () => {
    const t = setup('/d/flow.drawio.svg', { text: '' });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    const saving = t.s.flush();
    await settle();
    vi.advanceTimersByTime(15_000);
    expect(await saving).toBe(false);
    expect(t.statuses).toContain('Could not save flow.drawio.svg: The editor did not hand back the picture.');
    expect(t.s.view.saveState).toBe('error');
    expect(t.disk.writes).toEqual([]);
    const again = t.s.flush();
    await settle();
    t.from({ event: 'export', data: 'data:image/svg+xml,%3Csvg%2F%3E', message: { penrik: 'save' } });
    expect(await again).toBe(true);
    expect(t.disk.writes).toEqual(['<svg/>']);
  });
});

describe('the disk changing outside', () => {
  it('takes over an outside change when nothing is unsaved', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'init' });
    t.disk.put('/d/flow.drawio', C);
    await t.s.watch();
    expect(t.sent().at(-1)).toEqual({ action: 'load', xml: C, autosave: 1, exportProtocol: true });
    expect(t.statuses).toContain('flow.drawio was changed outside Penrik. The editor now shows that version.');
    expect(t.deps.fileChanged).toHaveBeenCalledWith('/d/flow.drawio');
    // The same text with a new time is no change.
    t.disk.put('/d/flow.drawio', C);
    const before = t.posted.length;
    await t.s.watch();
    expect(t.posted.length).toBe(before);
  });

  it('keeps unsaved changes behind the conflict bar; keep mine overwrites, the other version loads', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    t.disk.put('/d/flow.drawio', C);
    await t.s.watch();
    expect(t.s.view.conflict).toMatchObject({ kind: 'modified', text: C });
    expect(t.s.view.saveState).toBe('conflict');
    expect(await t.s.flush()).toBe(false); // no write while the choice is open
    t.from({ event: 'autosave', xml: B + ' ' });
    expect(t.s.view.saveState).toBe('conflict');
    t.s.keepMine();
    expect(t.s.view.saveState).toBe('dirty');
    expect(await t.s.flush()).toBe(true);
    expect(t.disk.writes).toEqual([B + ' ']);

    t.from({ event: 'autosave', xml: B });
    t.disk.put('/d/flow.drawio', A);
    await t.s.watch();
    t.s.useOther();
    expect(t.s.view.conflict).toBeNull();
    expect(t.s.view.saveState).toBe('idle');
    expect(t.sent().at(-1)).toMatchObject({ action: 'load', xml: A });
    expect(t.drafts.at(-1)).toBeNull();
  });

  it('finds the change at save time too', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    t.disk.put('/d/flow.drawio', C);
    expect(await t.s.flush()).toBe(false);
    expect(t.s.view.conflict?.kind).toBe('modified');
    expect(t.disk.writes).toEqual([]);
  });

  it('"Save it again" after a delete writes what the editor shows, not what it first loaded', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'init' });
    t.from({ event: 'autosave', xml: B });
    expect(await t.s.flush()).toBe(true);
    t.disk.files.delete('/d/flow.drawio');
    await t.s.watch();
    expect(t.s.view.conflict).toEqual({ kind: 'deleted' });
    await t.s.saveAgain();
    expect(t.disk.files.get('/d/flow.drawio')?.text).toBe(B);
    expect(t.s.view.saveState).toBe('saved');
  });

  it('leaving it deleted drops the changes and leaves', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'autosave', xml: B });
    t.disk.files.delete('/d/flow.drawio');
    await t.s.watch();
    t.s.leaveDeleted();
    expect(t.drafts).toEqual([null]);
    expect(t.done).toHaveBeenCalled();
  });
});

describe('leaving and the bridge', () => {
  it('asks before leaving with unsaved changes', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.s.leave();
    expect(t.done).toHaveBeenCalledTimes(1);
    t.from({ event: 'autosave', xml: B });
    t.s.leave();
    expect(t.s.view.leaveAsked).toBe(true);
    t.s.leaveCancelled();
    expect(t.s.view.leaveAsked).toBe(false);
    expect(t.s.view.saveState).toBe('dirty');
    t.s.leave();
    await t.s.leaveSaving();
    expect(t.disk.writes).toEqual([B]);
    expect(t.done).toHaveBeenCalledTimes(2);
  });

  it('hands downloads, print pages, links and errors on', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.from({ event: 'penrik-download', name: '.png', mime: 'image/png', data: 'iVBO' });
    t.from({ event: 'penrik-print', html: '<p>x</p>' });
    t.from({ event: 'penrik-open-link', url: 'HTTPS://example.org/a' });
    t.from({ event: 'penrik-open-link', url: 'mailto:a@b.c' });
    t.from({ event: 'penrik-error', message: 'Could not export the file: x' });
    t.from({ event: 'penrik-features', present: true });
    await settle();
    expect(t.deps.saveFile).toHaveBeenCalledWith('/d/flow.drawio', '.png', 'iVBO');
    expect(t.deps.savePdf).toHaveBeenCalledWith('/d/flow.drawio', '<p>x</p>');
    expect(t.deps.openExternal).toHaveBeenCalledTimes(1);
    expect(t.statuses).toEqual(
      expect.arrayContaining(['Making the PDF…', 'Exported Flow.png', 'Exported flow.pdf', 'Could not export the file: x']),
    );
    expect(t.s.view.presentAvailable).toBe(true);
    t.s.present();
    expect(t.posted.at(-1)).toEqual({ penrik: 'present' });
  });

  it('reports a failed or cancelled export', async () => {
    const t = setup('/d/flow.drawio', { text: A });
    await t.s.load();
    t.deps.savePdf = vi.fn(async () => {
      throw new Error("PDF export isn't available on this system.");
    });
    t.deps.saveFile = vi.fn(async () => null);
    t.from({ event: 'penrik-print', html: '<p/>' });
    t.from({ event: 'export', data: '<mxfile/>', format: 'xml' });
    await settle();
    expect(t.deps.saveFile).toHaveBeenCalledWith('/d/flow.drawio', 'diagram.xml', btoa('<mxfile/>'));
    expect(t.statuses).toContain("Could not export: PDF export isn't available on this system.");
    expect(t.statuses).toContain('');
  });
});
