// The bridge script that runs inside the diagram editor's page, run in a frame of a
// jsdom page with stand-ins for the editor's Actions, Menus and urlParams.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The tests run from the repository or from the page's folder.
const SCRIPT = readFileSync(
  ['src/diagram_editor/penrik-bridge.js', '../src/diagram_editor/penrik-bridge.js']
    .map((p) => join(process.cwd(), p))
    .find((p) => existsSync(p))!,
  'utf8',
);

interface Dom {
  window: Window & { close(): void };
}
const { JSDOM } = createRequire(join(process.cwd(), 'package.json'))('jsdom') as {
  JSDOM: new (html: string, options: Record<string, unknown>) => Dom;
};

type Win = Window & typeof globalThis & { eval: (s: string) => unknown; [k: string]: unknown };

let dom: Dom | null = null;

function start(prepare?: (w: Win) => void) {
  dom = new JSDOM('<!DOCTYPE html><html><body><iframe></iframe></body></html>', {
    runScripts: 'dangerously',
    url: 'https://editor.test/index.html',
  });
  const top = dom.window as unknown as Win;
  const frame = top.document.querySelector('iframe')!.contentWindow as unknown as Win;
  const sent: Record<string, unknown>[] = [];
  top.postMessage = ((m: unknown) => sent.push(JSON.parse(m as string))) as Win['postMessage'];
  const fetches: string[] = [];
  frame.fetch = vi.fn(async (url: string) => {
    fetches.push(url);
    if (url.includes('missing')) return { ok: false, status: 404 };
    if (url.endsWith('.css')) return { ok: true, text: async () => 'p{color:red}' };
    const bytes = url.startsWith('blob:') || url.startsWith('BLOB:') ? [0, 1, 2, 250] : [137, 80, 78, 71];
    return { ok: true, blob: async () => new frame.Blob([new Uint8Array(bytes)], { type: 'image/png' }) };
  }) as unknown as Win['fetch'];
  const clicked: string[] = [];
  frame.HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
    clicked.push(this.getAttribute('href') ?? '');
  };
  prepare?.(frame);
  frame.eval(SCRIPT);
  const fromParent = (data: unknown, source: unknown = top) =>
    frame.dispatchEvent(new frame.MessageEvent('message', { data, source: source as Window }));
  return { top, frame, sent, fetches, clicked, fromParent };
}

const turn = (ms = 20) => new Promise((r) => setTimeout(r, ms));

afterEach(() => {
  dom?.window.close();
  dom = null;
});

describe('trouble reports', () => {
  it('names blocked and missing files and script errors, cut to 200 characters', () => {
    const t = start();
    const v = new t.frame.Event('securitypolicyviolation') as Event & Record<string, unknown>;
    Object.assign(v, { blockedURI: 'penrik-diagram://localhost/js/app.min.js', violatedDirective: 'script-src' });
    t.frame.document.dispatchEvent(v);
    const img = t.frame.document.createElement('img');
    img.src = 'https://editor.test/images/logo.png';
    t.frame.document.body.appendChild(img);
    img.dispatchEvent(new t.frame.Event('error'));
    t.frame.dispatchEvent(
      new t.frame.ErrorEvent('error', { message: 'x'.repeat(300), filename: 'https://e/js/a.js', lineno: 7 }),
    );
    expect(t.sent.map((m) => m.what)).toEqual([
      'blocked script-src app.min.js',
      'not loaded logo.png',
      ('error ' + 'x'.repeat(300)).slice(0, 200),
    ]);
  });
});

describe('downloads', () => {
  it('catches blob: and data: downloads in any case and clicks other links as usual', async () => {
    const t = start();
    const a = t.frame.document.createElement('a');
    a.setAttribute('download', '');
    a.setAttribute('href', 'BLOB:https://editor.test/123');
    a.click();
    expect(t.fetches).toEqual(['BLOB:https://editor.test/123']); // before the click returned
    const b = t.frame.document.createElement('a');
    b.setAttribute('download', 'Flow.png');
    b.setAttribute('href', 'https://example.org/x.png');
    b.click();
    await turn();
    expect(t.sent).toEqual([{ event: 'penrik-download', name: 'diagram', mime: 'image/png', data: btoa('\x00\x01\x02\xfa') }]);
    expect(t.clicked).toEqual(['https://example.org/x.png']);
  });

  it('reports a download that fails', async () => {
    const t = start((w) => {
      w.fetch = (async () => {
        throw new Error('gone');
      }) as unknown as Win['fetch'];
    });
    const a = t.frame.document.createElement('a');
    a.setAttribute('download', 'x.svg');
    a.setAttribute('href', 'data:image/svg+xml,<svg/>');
    a.click();
    await turn();
    expect(t.sent).toEqual([{ event: 'penrik-error', message: 'Could not export the file: gone' }]);
  });
});

describe('windows', () => {
  it('sends web links, ignores other schemes, and opens no window', () => {
    const t = start();
    expect(t.frame.open('https://example.org/a b')).toBeNull();
    expect(t.frame.open('/help.html')).toBeNull();
    expect(t.frame.open('mailto:a@b.c')).toBeNull();
    expect(t.frame.open('javascript:alert(1)')).toBeNull();
    expect(t.sent).toEqual([
      { event: 'penrik-open-link', url: 'https://example.org/a%20b' },
      { event: 'penrik-open-link', url: 'https://editor.test/help.html' },
    ]);
  });

  it('prints an empty window once, as a self-contained page', async () => {
    const t = start();
    const w = t.frame.open('about:blank') as unknown as Win & { document: Document };
    expect(w).not.toBeNull();
    const onLoad = vi.fn(function (this: unknown) {
      expect(this).toBe(w);
    });
    w.addEventListener('load', onLoad);
    expect(onLoad).not.toHaveBeenCalled();
    await turn();
    expect(onLoad).toHaveBeenCalledWith({ type: 'load' });
    expect(w.self).toBe(w);
    w.document.body.innerHTML =
      '<script>bad()</script><iframe></iframe><img src="images/a.png"><img src="missing.png">' +
      '<img src="DATA:image/png;base64,AA"><svg><image href="b.png"></image></svg>' +
      '<link rel="stylesheet" href="a.css"><link rel="stylesheet" href="missing.css">';
    w.print();
    w.print();
    for (let i = 0; i < 50 && t.sent.length === 0; i++) await turn();
    await turn(100);
    expect(t.sent).toHaveLength(1);
    const html = t.sent[0].html as string;
    expect(t.sent[0].event).toBe('penrik-print');
    expect(html.startsWith('<!DOCTYPE html>\n<html>')).toBe(true);
    expect(html).not.toMatch(/<script|<iframe|missing\.css|<link/);
    expect(html).toContain('<img src="data:image/png;base64,iVBORw==">');
    expect(html).toContain('<img src="missing.png">');
    expect(html).toContain('<img src="DATA:image/png;base64,AA">');
    expect(html).toContain('<image href="data:image/png;base64,iVBORw==">');
    expect(html).toContain('<style>p{color:red}</style>');
    expect(t.fetches).toEqual(
      expect.arrayContaining(['https://editor.test/images/a.png', 'https://editor.test/a.css', 'https://editor.test/b.png']),
    );
    w.close();
    expect(w.closed).toBe(true);
  });
});

describe("the editor's objects", () => {
  function withEditor(w: Win) {
    const registry: Record<string, unknown> = {};
    function Actions() {}
    Actions.prototype.put = function (name: string, action: unknown) {
      registry[name] = action;
      return action;
    };
    function Menus() {}
    Menus.prototype.put = function (name: string, menu: unknown) {
      registry[`menu:${name}`] = menu;
      return menu;
    };
    Object.assign(w, { Actions, Menus, urlParams: { embed: '1' }, registry });
  }

  it('offers presentation once registered, runs it outside embed mode, and takes only objects from the parent', async () => {
    const t = start(withEditor);
    const embedSeen: unknown[] = [];
    t.fromParent({ penrik: 'present' }); // before registration: nothing
    t.frame.dispatchEvent(new t.frame.Event('load'));
    const A = t.frame.Actions as unknown as { prototype: { put: (n: string, a: unknown) => unknown } };
    const action = { funct: () => embedSeen.push((t.frame.urlParams as { embed: string }).embed) };
    expect(A.prototype.put.call({}, 'presentationMode', action)).toBe(action);
    expect(t.sent).toEqual([{ event: 'penrik-features', present: true }]);
    t.fromParent(JSON.stringify({ penrik: 'present' }));
    t.fromParent({ penrik: 'present' }, t.frame);
    expect(embedSeen).toEqual([]);
    t.fromParent({ penrik: 'present' });
    expect(embedSeen).toEqual(['0']);
    expect((t.frame.urlParams as { embed: string }).embed).toBe('1');
    action.funct = () => {
      throw new Error('no pages');
    };
    t.fromParent({ penrik: 'present' });
    expect(t.sent.at(-1)).toEqual({ event: 'penrik-error', message: 'Presentation mode could not start: no pages' });
    expect((t.frame.urlParams as { embed: string }).embed).toBe('1');
  });

  it('hides the import from a web address and puts the popup back even when the menu fails', () => {
    const t = start(withEditor);
    t.frame.dispatchEvent(new t.frame.Event('load'));
    const M = t.frame.Menus as unknown as { prototype: { put: (n: string, m: unknown) => unknown } };
    let fail = false;
    const menu = {
      funct(popup: { addItem: (l: string) => unknown }) {
        popup.addItem('Device...');
        popup.addItem('URL...');
        if (fail) throw new Error('boom');
      },
    };
    M.prototype.put.call({}, 'importFrom', menu);
    const rows: { label: string; style: { display?: string } }[] = [];
    const addItem = (label: string) => {
      const row = { label, style: {} };
      rows.push(row);
      return row;
    };
    const popup = { addItem };
    menu.funct(popup);
    expect(rows.map((r) => [r.label, r.style.display])).toEqual([
      ['Device...', undefined],
      ['URL...', 'none'],
    ]);
    expect(popup.addItem).toBe(addItem);
    fail = true;
    expect(() => menu.funct(popup)).toThrow('boom');
    expect(popup.addItem).toBe(addItem);
    const other = { funct: vi.fn() };
    M.prototype.put.call({}, 'file', other);
    expect(typeof other.funct).toBe('function');
  });

  it('leaves an editor without these objects alone', () => {
    const t = start();
    t.frame.dispatchEvent(new t.frame.Event('load'));
    t.fromParent({ penrik: 'present' });
    expect(t.sent).toEqual([]);
  });
});
