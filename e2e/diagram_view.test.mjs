// Diagram tabs in the real program: a diagram opened by argument is drawn by the hidden
// renderer and fitted to the tab, page by page, full screen in the picture viewer,
// redrawn when another program rewrites it, and its failures are told; the renderer
// frame can never call the program's commands.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BIN, lonelyBinary, startApp, tempDir } from './support/app.mjs';
import { mxfile, editorIconCell } from '../bench/diagram_view_fixture.mjs';

const PAGE_IMG = '.editor-pane:not([hidden]) .diagram-paper img';

function secondStart(app, args, bin = BIN) {
  return new Promise((resolve, reject) => {
    const child = spawn(bin, args, {
      env: { ...process.env, XDG_RUNTIME_DIR: app.runtimeDir, XDG_DATA_HOME: app.dataHome },
      stdio: 'ignore',
    });
    child.on('error', reject);
    child.on('exit', resolve);
  });
}

const shown = (app) =>
  app.eval(`(() => {
    const pane = document.querySelector('.editor-pane:not([hidden]) .diagram-view');
    if (!pane) return null;
    const img = pane.querySelector('.diagram-paper img');
    const stage = pane.querySelector('.diagram-stage');
    const select = pane.querySelector('.diagram-page select');
    return {
      alt: img ? img.alt : null,
      width: img ? img.width : 0,
      height: img ? img.height : 0,
      stageWidth: stage ? stage.clientWidth : 0,
      stageHeight: stage ? stage.clientHeight : 0,
      pages: select ? Array.from(select.options).map((o) => o.text) : [],
      page: select ? select.value : null,
      message: pane.querySelector('.diagram-message')?.textContent ?? null,
      note: pane.querySelector('.diagram-note')?.textContent ?? null,
      readOnly: pane.querySelector('.diagram-readonly')?.textContent ?? null,
    };
  })()`);

describe('diagram tabs', () => {
  const dir = tempDir('penrik-diagram-');
  const plan = join(dir, 'plan.drawio');
  // The program without the editor's archive beside it: diagrams open view-only.
  const bin = lonelyBinary();
  let app;

  before(async () => {
    writeFileSync(
      plan,
      mxfile([
        { name: 'ภาพรวม', shapes: 6, connectors: 5 },
        { name: 'Details', shapes: 4, connectors: 3 },
        { name: 'Third page', shapes: 3, connectors: 2, extraCells: editorIconCell('i1', 40) + editorIconCell('i2', 200) },
      ]),
    );
    app = await startApp({ binary: bin, args: [plan] });
    // Every text the status line shows, however briefly.
    await app.driver.executeScript(`
      window.__statuses = [];
      const seen = () => {
        const t = document.querySelector('.status-message')?.textContent;
        if (t && window.__statuses.at(-1) !== t) window.__statuses.push(t);
      };
      new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
      seen();`);
  });

  after(async () => {
    await app?.stop();
  });

  it('shows the first page fitted, other pages on demand, and full screen', async () => {
    await app.waitFor(`document.querySelector(${JSON.stringify(PAGE_IMG)})?.alt === 'ภาพรวม'`, 60000);
    let s = await shown(app);
    assert.deepEqual(s.pages, ['ภาพรวม', 'Details', 'Third page']);
    assert.equal(s.readOnly.trim(), 'View only');
    assert.ok(s.width > 0 && s.height > 0);
    assert.ok(s.width <= s.stageWidth - 48 && s.height <= s.stageHeight - 48, JSON.stringify(s));
    assert.equal(s.note, null);

    await (await app.driver.findElement({ css: '.diagram-page select option[value="2"]' })).click();
    await app.waitFor(`document.querySelector(${JSON.stringify(PAGE_IMG)})?.alt === 'Third page'`, 20000);
    s = await shown(app);
    assert.equal(s.note, "2 icons in this diagram can't be shown yet. They appear as blank boxes.");
    await app.waitFor('window.__statuses.includes("plan.drawio: view only")');

    await (await app.driver.findElement({ css: '.diagram-toolbar button[title="Full screen, to zoom and pan"]' })).click();
    await app.waitFor('document.querySelector(".diagram-viewer .dv-title")?.textContent === "plan.drawio: Third page"');
    await app.waitFor('document.querySelector(".diagram-viewer img")?.naturalWidth > 0', 10000);
    await app.driver.executeScript('document.querySelector(".diagram-viewer .dv-close, .diagram-viewer [aria-label=Close]")?.click()');
    await app.driver.actions().sendKeys('\uE00C').perform();
    await app.waitFor('!document.querySelector(".diagram-viewer[open]")', 5000).catch(() => {});
  });

  it('redraws a diagram that another program rewrote, and tells what it cannot show', async () => {
    writeFileSync(plan, mxfile([{ name: 'New first', shapes: 2, connectors: 1 }, { name: 'New second', shapes: 2 }]));
    await app.waitFor(`document.querySelector(${JSON.stringify(PAGE_IMG)})?.alt === 'New first'`, 10000);
    assert.deepEqual((await shown(app)).pages, ['New first', 'New second']);

    writeFileSync(plan, '<mxfile><diagram name="x"><mxGraphModel>');
    await app.waitFor('document.querySelector(".editor-pane:not([hidden]) .diagram-message[role=alert]")', 10000);
    let s = await shown(app);
    assert.match(s.message, /This diagram can't be shown\./);
    assert.match(s.message, /The file is damaged: its XML could not be read\./);

    writeFileSync(plan, '  \n');
    await app.waitFor('document.querySelector(".editor-pane:not([hidden]) .diagram-message")?.textContent.startsWith("This diagram is empty.")', 10000);
    s = await shown(app);
    assert.equal(s.message, 'This diagram is empty.Nothing has been drawn in it yet.');
  });

  it('opens a .drawio.svg as its diagram, and a plain picture with the picture message', async () => {
    const xml = mxfile([{ name: 'In the picture', shapes: 2, connectors: 1 }]).trim();
    const escaped = xml.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    const svgFile = join(dir, 'flow.drawio.svg');
    writeFileSync(svgFile, `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" content="${escaped}" width="10px" height="10px"><rect width="10" height="10"/></svg>\n`);
    await secondStart(app, [svgFile], bin);
    await app.waitFor(`document.querySelector(${JSON.stringify(PAGE_IMG)})?.alt === 'In the picture'`, 20000);

    const plain = join(dir, 'plain.drawio.svg');
    writeFileSync(plain, '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>\n');
    await secondStart(app, [plain], bin);
    await app.waitFor('document.querySelector(".editor-pane:not([hidden]) .diagram-message[role=alert]")', 20000);
    assert.match(
      (await shown(app)).message,
      /This SVG picture has no draw\.io diagram inside it, so it can only be shown as a picture\./,
    );
  });

  it('draws a page larger than the renderer whole: its boxes from the border on, none cut off', async () => {
    const big = join(dir, 'big.drawio');
    // A grid of 15 by 14 boxes, several times the size of the renderer's box.
    writeFileSync(big, mxfile([{ name: 'Large page', shapes: 200 }]));
    await secondStart(app, [big], bin);
    await app.waitFor(`document.querySelector(${JSON.stringify(PAGE_IMG)})?.alt === 'Large page'`, 60000);
    const svg = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      fetch(document.querySelector(${JSON.stringify(PAGE_IMG)}).src).then((r) => r.text()).then(done, (e) => done(String(e)));`);
    const [, width, height] = /^<svg\b[^>]*\swidth="([\d.]+)px"\s+height="([\d.]+)px"/.exec(svg) ?? [];
    const boxes = [...svg.matchAll(/<rect x="([-\d.]+)" y="([-\d.]+)" width="120" height="60"/g)].map((m) => ({ x: Number(m[1]), y: Number(m[2]) }));
    assert.equal(boxes.length, 200);
    const left = Math.min(...boxes.map((b) => b.x));
    const top = Math.min(...boxes.map((b) => b.y));
    const right = Math.max(...boxes.map((b) => b.x + 120));
    const bottom = Math.max(...boxes.map((b) => b.y + 60));
    // The export's border is 10 on every side.
    assert.deepEqual({ left, top, right, bottom }, { left: 10, top: 10, right: Number(width) - 11, bottom: Number(height) - 11 });
  });

  it('draws a shape from the viewer\'s stencil sets in a diagram opened after plain ones', async () => {
    // One plain box at (40, 40), and a server outline from the viewer's sets beside it.
    const server =
      '<mxCell id="st" value="" style="shape=mxgraph.citrix.1u_2u_server;html=1;" vertex="1" parent="1">' +
      '<mxGeometry x="300" y="40" width="199.5" height="78.2" as="geometry"/></mxCell>';
    const file = join(dir, 'servers.drawio');
    writeFileSync(file, mxfile([{ name: 'Servers', shapes: 1, extraCells: server }]));
    await secondStart(app, [file], bin);
    await app.waitFor(`document.querySelector(${JSON.stringify(PAGE_IMG)})?.alt === 'Servers'`, 60000);
    const svg = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      fetch(document.querySelector(${JSON.stringify(PAGE_IMG)}).src).then((r) => r.text()).then(done, (e) => done(String(e)));`);
    // The outline starts at the set's first point, (111.5, 78.2) in the shape, moved by the
    // export's border: a shape missing from the sets would be a plain rectangle instead.
    assert.match(svg, /<path d="M 381\.5 88\.2 L 270 52\.2 /, svg.slice(0, 2000));
    assert.doesNotMatch(svg, /<rect x="270" y="10" width="199\.5" height="78\.2"/);
  });

  it('keeps the renderer frame away from the program', async () => {
    const frame = await app.driver.findElement({ css: 'iframe[title="Diagram renderer"]' });
    assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts');
    await app.driver.switchTo().frame(frame);
    try {
      const outcome = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const seen = { own: typeof window.penrik, viewer: typeof GraphViewer, origin: self.origin };
        try { seen.parent = typeof parent.penrik; } catch (e) { seen.parent = 'blocked'; }
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.penrik;
        if (!h) { seen.reach = 'no handler'; done(seen); return; }
        h.postMessage({ t: 'guess', c: 'read_text_file', a: JSON.stringify({ path: '/etc/hostname' }) }).then(
          (r) => { seen.reach = r; done(seen); },
          (e) => { seen.reach = 'rejected ' + e; done(seen); });`);
      assert.equal(outcome.own, 'undefined');
      assert.equal(outcome.parent, 'blocked');
      assert.equal(outcome.viewer, 'function');
      assert.equal(outcome.origin, 'null');
      assert.equal(outcome.reach, "rejected Error: \u0001eCalls are accepted only from the program's own page");
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    // The page itself still runs no inline script.
    const ran = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.appendChild(s);
      setTimeout(() => done(window.__inlineRan), 100);`);
    assert.equal(ran, false);
  });
});
