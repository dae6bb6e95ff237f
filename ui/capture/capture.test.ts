// Quick Capture against a real workspace over the stand-in native side: which tab a
// capture goes into, what a link may read and write, and what the status line says.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import { kbSession } from '../kb/kbSession';
import type { Tab } from '../workspace/session';
import { activeTabOf, Workspace } from '../workspace/workspace';
import { DEFAULT_CAPTURE_SETTINGS, type CaptureSettings } from './captureSettings';
import { connectCapture, handleCaptureUrl, pictureCapturesSettled, captureText, LINKS_OFF } from './capture';
import { saveConnectedApps } from './connectedApps';

vi.mock('../shell/invoke', async () => {
  const { invokeModule, native: n } = await import('../workspace/test-support/fakeNative');
  const base = invokeModule.invoke.getMockImplementation()!;
  return {
    ...invokeModule,
    invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'save_image_bytes') {
        n.calls.push({ cmd, args: args ?? {} });
        const held = n.holds.get(cmd)?.shift();
        if (held) {
          held.arrive(args ?? {});
          await held.gate;
        }
        const name = `${String(args!.stem)}.${String(args!.ext)}`;
        n.put(`${String(args!.destDir)}/${name}`, String(args!.dataBase64));
        return name;
      }
      if (cmd === 'kb_create') {
        n.calls.push({ cmd, args: args ?? {} });
        n.put(`${String(args!.root)}/${String(args!.filename)}`, String(args!.content));
        return `${String(args!.root)}/${String(args!.filename)}`;
      }
      return base(cmd, args);
    }),
  };
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const GIF = new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 7]);
const KEY = 'pn1-abcdefghijkmnpqrstuvwxyz';
const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));

/** Local files the asset scheme serves, by path; a number is a file of that many bytes. */
let files: Map<string, Uint8Array | number>;
let ws: Workspace;
let statuses: string[];

function useSettings(patch: Partial<CaptureSettings> = {}) {
  connectCapture(host(), { ...DEFAULT_CAPTURE_SETTINGS, ...patch });
}

function host() {
  return {
    get: ws.get,
    update: (fn: Parameters<Workspace['update']>[0]) => ws.update(fn),
    setStatus: (t: string) => {
      statuses.push(t);
      ws.setStatus(t);
    },
  };
}

function withTab(tab: Partial<Tab> & { name: string }) {
  const t: Tab = { id: 'front', path: null, content: '', savedContent: '', ...tab };
  ws = new Workspace({ tabs: [t], activeTabId: 'front' });
  useSettings();
}

const active = () => activeTabOf(ws.get())!;
const link = (action: string, params: Record<string, string | string[]>) => {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) for (const x of [v].flat()) q.append(k, x);
  return `penrik://${action}?${q.toString().replace(/\+/g, '%20')}`;
};

beforeEach(() => {
  native.reset();
  localStorage.clear();
  statuses = [];
  files = new Map();
  ws = new Workspace();
  useSettings();
  saveConnectedApps([{ name: 'Snapper', key: KEY, added: '2026-12-05' }]);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const path = decodeURIComponent(new URL(url).pathname.slice(1));
      const f = files.get(path);
      if (f === undefined) return new Response('', { status: 404 });
      // A big file is announced by its length and never read whole.
      if (typeof f === 'number') return new Response(new Uint8Array(16), { headers: { 'content-length': String(f) } });
      return new Response(f as Uint8Array<ArrayBuffer>);
    }),
  );
});

afterEach(async () => {
  await pictureCapturesSettled();
  connectCapture(null);
  kbSession().reset();
  ws.dispose();
  vi.unstubAllGlobals();
});

describe('text links', () => {
  it.each([
    ['an empty host makes a new note', 'penrik:?content=hi', 'new-1.md', 'hi'],
    ['"text" stands in for "content"', 'penrik://new?text=from%20text', 'new-1.md', 'from text'],
    ['"content" wins over "text"', 'penrik://NEW?content=c&text=t', 'new-1.md', 'c'],
  ])('%s', (_what, url, name, text) => {
    expect(handleCaptureUrl(url)).toBe(true);
    const t = active();
    expect(t).toMatchObject({ name, content: text, savedContent: '', path: null });
    expect(statuses).toEqual([`Captured clipboard to ${name}`]);
  });

  it('appends after the separator to a Markdown tab, trailing blanks trimmed', () => {
    for (const [separator, joined] of [
      ['blank', 'old\n\nhi'],
      ['rule', 'old\n\n---\n\nhi'],
      ['newline', 'old\nhi'],
    ] as const) {
      withTab({ name: 'a.md', path: '/n/a.md', content: 'old \n\n', savedContent: 'old \n\n' });
      useSettings({ separator });
      handleCaptureUrl('penrik://append?content=hi');
      expect(active().content).toBe(joined);
    }
    expect(statuses.at(-1)).toBe('Appended clipboard to a.md');
  });

  it.each([
    ['a diagram', { name: 'flow.drawio.svg', path: '/n/flow.drawio.svg', content: '<svg/>' }],
    ['an e-mail', { name: 'mail.eml', path: '/n/mail.eml', content: '' }],
    ['a plan', { name: 'plan.md', path: '/n/plan.md', content: '| a |\n\n```penrik-plan\n{}\n```\n' }],
  ])('never appends to %s: a new note takes the text and the tab stays as it was', (_what, tab) => {
    withTab(tab);
    handleCaptureUrl('penrik://append?content=hi');
    expect(ws.get().tabs.find((t) => t.id === 'front')!.content).toBe(tab.content);
    expect(active()).toMatchObject({ name: 'new-1.md', content: 'hi' });
  });

  it('appends to plain text and HTML tabs', () => {
    for (const name of ['log.txt', 'page.html']) {
      withTab({ name, path: `/n/${name}`, content: 'x' });
      handleCaptureUrl('penrik://append?content=y');
      expect(active()).toMatchObject({ id: 'front', content: 'x\n\ny' });
    }
  });

  it('names a refusal: links turned off, an unknown action, something that is no link', () => {
    useSettings({ urlSchemeEnabled: false });
    expect(handleCaptureUrl('penrik://new?content=x')).toBe(false);
    expect(statuses).toEqual([LINKS_OFF]);
    useSettings();
    handleCaptureUrl('penrik://share?content=x');
    handleCaptureUrl('penrik://%3Cb%3E?content=x');
    expect(statuses.slice(1)).toEqual([
      'A link from another app was ignored: Penrik does not know the action "share"',
      'A link from another app was ignored: Penrik does not know the action "3cb3e"',
    ]);
    expect(ws.get().tabs).toHaveLength(1);
  });

  it('drops a queue of waiting links from the first one while links are off', async () => {
    localStorage.setItem('penrik.capture.urlSchemeEnabled', 'false');
    connectCapture(host());
    native.pendingCapture = ['penrik://new?content=a', 'penrik://new?content=b'];
    await ws.startUp();
    expect(ws.get().tabs.map((t) => t.content)).toEqual(['']);
    expect(statuses).toEqual([LINKS_OFF]);
  });
});

describe('captureText', () => {
  it('converts web content for Markdown, not for a new HTML note', async () => {
    await captureText('plain', '<h2>Title</h2>', 'new');
    expect(active()).toMatchObject({ name: 'new-1.md', content: '## Title' });
    useSettings({ format: 'html' });
    await captureText('plain', '<h2>Title</h2>', 'new');
    expect(active()).toMatchObject({ name: 'new-2.html', content: 'plain' });
    useSettings({ pasteWebAsMarkdown: false });
    await captureText('plain', '<h2>Title</h2>', 'new');
    expect(active().content).toBe('plain');
  });

  it('says so when there is nothing to capture', async () => {
    await captureText('  \n', '', 'append');
    expect(statuses).toEqual(['Nothing to capture: the clipboard is empty or holds no text']);
    expect(ws.get().tabs).toHaveLength(1);
  });

  it('brings the window forward as the settings say', async () => {
    const focused = () => native.names().filter((c) => c === 'plugin:window|set_focus').length;
    await captureText('a', '', 'new');
    await vi.waitFor(() => expect(focused()).toBe(1));
    await captureText('b', '', 'append');
    await new Promise((r) => setTimeout(r, 10));
    expect(focused()).toBe(1);
  });
});

describe('picture links', () => {
  it.each([
    [{}, 'Pictures from another app were not added: connect the app in Settings > Capture first'],
    [{ source: ' Snap ' }, 'Pictures from Snap were not added: connect the app in Settings > Capture first'],
    [{ key: KEY.toUpperCase() }, 'Pictures from another app were not added: connect the app in Settings > Capture first'],
    [{ key: `${KEY}x` }, 'Pictures from another app were not added: connect the app in Settings > Capture first'],
  ])('without a connected key (%j) add nothing', async (params, message) => {
    files.set('/p/a.png', PNG);
    withTab({ name: 'a.md', path: '/n/a.md', content: 'old' });
    handleCaptureUrl(link('append', { image: '/p/a.png', ...params }));
    await pictureCapturesSettled();
    expect(statuses).toEqual([message]);
    expect(active().content).toBe('old');
    expect(native.names()).not.toContain('save_image_bytes');
  });

  it('are saved into the note\'s assets under the capture stem; unreadable ones are counted', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 13, 9, 5, 7));
    files.set('/p/shot.png', PNG);
    files.set('/p/big.png', 30 * 1024 * 1024);
    files.set('/p/text.png', new TextEncoder().encode('not a picture'));
    withTab({ name: 'a.md', path: '/n/a.md', content: 'old\n' });
    handleCaptureUrl(
      link('append', {
        image: ['/p/shot.png', '/p/big.png', '/p/text.png', 'p/shot.png', ' '],
        key: `  ${KEY} `,
        source: 'Snap Tool',
        caption: 'a [b]\nc',
        content: 'see',
      }),
    );
    await pictureCapturesSettled();
    vi.useRealTimers();
    expect(active().content).toBe(
      'old\n\nsee\n\n![a  b  c](assets/capture-snap-tool-20261213-090507.png)\n',
    );
    expect(native.files.get('/n/assets/capture-snap-tool-20261213-090507.png')?.text).toBe(b64(PNG));
    expect(statuses).toEqual(['Added 1 picture from Snap Tool to a.md (3 could not be read)']);
  });

  it.each([
    ['../../x', 'capture-x-'],
    ['/etc', 'capture-etc-'],
    ['a/b', 'capture-a-b-'],
    ['ภาพหน้าจอ', 'capture-'],
  ])('from the source %j write only a plain name inside assets', async (source, stem) => {
    files.set('/p/a.gif', GIF);
    withTab({ name: 'a.md', path: '/n/a.md' });
    handleCaptureUrl(link('append', { image: '/p/a.gif', key: KEY, source }));
    await pictureCapturesSettled();
    const save = native.calls.find((c) => c.cmd === 'save_image_bytes')!.args;
    expect(save.destDir).toBe('/n/assets');
    expect(String(save.stem)).toMatch(new RegExp(`^${stem}\\d{8}-\\d{6}$`));
    expect(save.ext).toBe('gif');
  });

  it('name the connected app when the link names no source', async () => {
    files.set('/p/a.png', PNG);
    handleCaptureUrl(link('new', { image: '/p/a.png', key: KEY }));
    await pictureCapturesSettled();
    expect(statuses).toEqual(['Started new-1.md with 1 picture from Snapper']);
    expect(active().content).toBe(`![](data:image/png;base64,${b64(PNG)})\n`);
  });

  it('say when none of their pictures could be read', async () => {
    handleCaptureUrl(link('append', { image: '/p/missing.png', key: KEY, source: 'Snap' }));
    await pictureCapturesSettled();
    expect(statuses).toEqual(['Nothing from Snap was added: its pictures could not be read']);
  });

  it('go into an HTML tab escaped and inline, or into a new note when one is over the limit', async () => {
    files.set('/p/a.png', PNG);
    withTab({ name: 'page.html', path: '/n/page.html', content: '<p>x</p>' });
    handleCaptureUrl(link('append', { image: '/p/a.png', key: KEY, content: 'a<b & "c">', caption: 'say "hi" <x>' }));
    await pictureCapturesSettled();
    expect(active().content).toBe(
      '<p>x</p>\n\n<p>a&lt;b &amp; &quot;c&quot;></p>\n' +
        `<p><img src="data:image/png;base64,${b64(PNG)}" alt="say &quot;hi&quot; &lt;x>"></p>\n`,
    );
    useSettings({ htmlImageMaxMB: 0.000001 });
    handleCaptureUrl(link('append', { image: '/p/a.png', key: KEY }));
    await pictureCapturesSettled();
    expect(active().name).toBe('new-1.md');
    expect(ws.get().tabs.find((t) => t.id === 'front')!.content).toContain('<p>x</p>\n\n<p>a&lt;b');
  });

  it('never go into a plan, a diagram or a text file', async () => {
    files.set('/p/a.png', PNG);
    for (const tab of [
      { name: 'plan.md', path: '/n/plan.md', content: '```penrik-plan\n{}\n```\n' },
      { name: 'd.drawio', path: '/n/d.drawio', content: '<mxfile/>' },
      { name: 'notes.txt', path: '/n/notes.txt', content: 'x' },
    ]) {
      withTab(tab);
      handleCaptureUrl(link('append', { image: '/p/a.png', key: KEY }));
      await pictureCapturesSettled();
      expect(ws.get().tabs.find((t) => t.id === 'front')!.content).toBe(tab.content);
      expect(active().name).toBe('new-1.md');
    }
    expect(native.names()).not.toContain('save_image_bytes');
  });

  it('are delivered one at a time in arrival order', async () => {
    files.set('/p/a.png', PNG);
    files.set('/p/b.gif', GIF);
    withTab({ name: 'a.md', path: '/n/a.md' });
    const held = native.hold('save_image_bytes');
    handleCaptureUrl(link('append', { image: '/p/a.png', key: KEY, content: 'first' }));
    handleCaptureUrl(link('append', { image: '/p/b.gif', key: KEY, content: 'second' }));
    await held.reached;
    await new Promise((r) => setTimeout(r, 20));
    expect(native.names().filter((c) => c === 'save_image_bytes')).toHaveLength(1);
    held.release();
    await pictureCapturesSettled();
    const content = active().content;
    expect(content.indexOf('first')).toBeLessThan(content.indexOf('second'));
    expect(content.match(/!\[\]\(assets\//g)).toHaveLength(2);
  });

  it('follow "focus" over the settings', async () => {
    files.set('/p/a.png', PNG);
    const focused = () => native.names().filter((c) => c === 'plugin:window|set_focus').length;
    handleCaptureUrl(link('new', { image: '/p/a.png', key: KEY, focus: '0' }));
    await pictureCapturesSettled();
    withTab({ name: 'a.md', path: '/n/a.md' });
    handleCaptureUrl(link('append', { image: '/p/a.png', key: KEY, focus: '1' }));
    await pictureCapturesSettled();
    await vi.waitFor(() => expect(focused()).toBe(1));
  });

  it('go into the Knowledge Base inbox with the folder\'s assets', async () => {
    files.set('/p/a.png', PNG);
    handleCaptureUrl(link('kb', { image: '/p/a.png', key: KEY, title: 'Shot', tags: 'a, ,b' }));
    await pictureCapturesSettled();
    expect(statuses).toEqual(['Choose a Knowledge Base folder first, in Settings']);
    kbSession().setRoot('/kb/');
    handleCaptureUrl(link('kb', { image: ['/p/a.png', '/p/none.png'], key: KEY, title: 'Shot', tags: 'a, ,b' }));
    await pictureCapturesSettled();
    expect(statuses.at(-1)).toBe('Saved 1 picture from Snapper to the Knowledge Base inbox (1 could not be read)');
    const created = native.calls.find((c) => c.cmd === 'kb_create')!.args;
    expect(created.root).toBe('/kb/');
    const text = String(created.content);
    expect(text).toMatch(/!\[\]\(assets\/capture-snapper-\d{8}-\d{6}\.png\)/);
    expect(text).toContain('Shot');
    expect(text).toMatch(/status: "?inbox"?/);
    expect(native.calls.find((c) => c.cmd === 'save_image_bytes')!.args.destDir).toBe('/kb/assets');
  });
});
