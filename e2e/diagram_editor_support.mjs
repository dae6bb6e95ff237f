// What the diagram editor's end-to-end tests share: the fixtures, Python's reading of a
// saved file, and the ways into the real editor's frame, menus and dialogs.
import { execFileSync } from 'node:child_process';
import { Key } from 'selenium-webdriver';
import assert from 'node:assert/strict';

export const BLANK =
  '<mxfile><diagram id="d1" name="Page-1"><mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/></root></mxGraphModel></diagram></mxfile>';
export const esc = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
export const BLANK_SVG =
  '<?xml version="1.0" encoding="UTF-8"?>\n' +
  `<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="240px" height="80px" viewBox="0 0 240 80" content="${esc(BLANK)}">` +
  '<rect x="1" y="1" width="238" height="78" fill="none" stroke="#9aa3ad"/></svg>\n';

// Python reads the file as draw.io stores it: the picture's content attribute holds the
// mxfile, whose pages may be compressed (base64, raw deflate, URI encoding).
export const READ_CELLS = `
import base64, sys, urllib.parse, zlib, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
if root.tag.endswith('svg'):
    mx = ET.fromstring(root.get('content'))
else:
    mx = root
assert mx.tag == 'mxfile', mx.tag
cells = 0
for d in mx.iter('diagram'):
    model = d.find('mxGraphModel')
    if model is None:
        raw = zlib.decompress(base64.b64decode(d.text.strip()), -15)
        model = ET.fromstring(urllib.parse.unquote(raw.decode('utf-8')))
    cells += sum(1 for c in model.iter('mxCell') if c.get('vertex') == '1')
print(('svg ' if root.tag.endswith('svg') else 'xml ') + str(cells))
`;
export const cellsOf = (file) => execFileSync('python3', ['-c', READ_CELLS, file], { encoding: 'utf8' }).trim();

export const SAVESTATE = '.diagram-editing .diagram-savestate';
export const saveState = (app) => app.eval(`document.querySelector(${JSON.stringify(SAVESTATE)})?.textContent ?? ""`);

/** Edit in the diagram tab's toolbar. */
export async function clickEdit(app) {
  await app.waitFor('document.querySelector(\'button[title="Edit the diagram"]\')', 15000);
  await app.eval('document.querySelector(\'button[title="Edit the diagram"]\').click() || true');
}

export async function editorStarted(app) {
  await app.waitFor('document.querySelector(".diagram-editor-frame")', 20000);
  await app.waitFor('!document.querySelector(".diagram-editor-cover") || document.querySelector(".unreachable-bar")', 60000);
  const bar = await app.eval('document.querySelector(".unreachable-bar")?.textContent ?? ""');
  assert.equal(bar, '', 'the editor started');
}

/** Runs `fn` with the driver inside the editor's frame. */
export async function inFrame(app, fn) {
  const frame = await app.driver.findElement({ css: '.diagram-editor-frame' });
  await app.driver.switchTo().frame(frame);
  try {
    return await fn();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

/** Adds the first shape of the editor's shape panel to the diagram. */
export async function addShape(app) {
  await inFrame(app, async () => {
    const deadline = Date.now() + 30000;
    for (;;) {
      const n = await app.driver.executeScript('return document.querySelectorAll(".geSidebar a.geItem").length');
      if (n > 0) break;
      if (Date.now() > deadline) throw new Error('no shape panel in the editor');
      await new Promise((r) => setTimeout(r, 200));
    }
    const item = await app.driver.findElement({ css: '.geSidebar a.geItem' });
    await item.click();
  });
}

/**
 * Chooses an item of the editor's own menus: the menu bar's entry, then the rows of
 * each pop-up in turn (a label ending in "..." matches with or without it).
 */
export async function editorMenu(app, ...labels) {
  await inFrame(app, async () => {
    const [top, ...rows] = labels;
    const same = (a, b) => a.replace(/(\.\.\.|…)$/, '').trim() === b.replace(/(\.\.\.|…)$/, '').trim();
    const pick = async (css, label) => {
      const deadline = Date.now() + 10000;
      for (;;) {
        for (const el of await app.driver.findElements({ css })) {
          if ((await el.isDisplayed()) && same(await el.getText(), label)) {
            await el.click();
            return;
          }
        }
        if (Date.now() > deadline) throw new Error(`no "${label}" in the editor's menus`);
        await new Promise((r) => setTimeout(r, 200));
      }
    };
    await pick('.geMenubar a.geItem', top);
    for (const row of rows) await pick('.mxPopupMenu td.mxPopupMenuItem', row);
  });
}

/** Presses the button of the editor's open dialog that reads `label`. */
export async function editorDialogButton(app, label) {
  await inFrame(app, async () => {
    const deadline = Date.now() + 10000;
    for (;;) {
      for (const b of await app.driver.findElements({ css: '.geDialog button' })) {
        if ((await b.isDisplayed()) && (await b.getText()).trim() === label) {
          await b.click();
          return;
        }
      }
      if (Date.now() > deadline) throw new Error(`no "${label}" button in the editor's dialog`);
      await new Promise((r) => setTimeout(r, 200));
    }
  });
}

export const ONE_SHAPE = BLANK.replace(
  '<mxCell id="1" parent="0"/>',
  '<mxCell id="1" parent="0"/><mxCell id="s1" value="Start" style="rounded=1;whiteSpace=wrap;" vertex="1" parent="1"><mxGeometry x="20" y="20" width="120" height="60" as="geometry"/></mxCell>',
);

export async function ctrlS(app) {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
}

