import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { lonelyBinary, startApp, tempDir } from './support/app.mjs';

const LINE = 'Recognised from a picture 42';

describe('text recognition through the page', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it('reads a line the page rendered, from bytes and from a file', async () => {
    assert.equal(await app.invoke('ocr_provider'), 'paddle-onnx');
    // The page draws the line and sends the PNG's bytes as the raw body.
    const r = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const canvas = document.createElement('canvas');
       canvas.width = 900; canvas.height = 100;
       const g = canvas.getContext('2d');
       g.fillStyle = '#fff'; g.fillRect(0, 0, 900, 100);
       g.fillStyle = '#111'; g.font = '36px sans-serif'; g.textBaseline = 'middle';
       g.fillText(arguments[0], 30, 50);
       const b64 = canvas.toDataURL('image/png').split(',')[1];
       const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       window.penrik.invoke('ocr_image_data', bytes).then(
         (text) => done({ text, b64 }), (e) => done({ error: String(e) }));`,
      LINE,
    );
    assert.equal(r.error, undefined);
    assert.equal(r.text, LINE);

    const dir = tempDir('penrik-ocr-');
    const file = join(dir, 'scan.png');
    writeFileSync(file, Buffer.from(r.b64, 'base64'));
    assert.equal(await app.invoke('ocr_image', { path: file }), LINE);
    const missing = await app.call('ocr_image', { path: join(dir, 'nothing.png') });
    assert.deepEqual(missing, { ok: false, error: `Image not found: ${join(dir, 'nothing.png')}` });
  });
});

describe('an executable without its OCR folder', () => {
  let app;
  before(async () => {
    app = await startApp({ binary: lonelyBinary() });
  });
  after(() => app?.stop());

  it('offers no recognition', async () => {
    assert.equal(await app.invoke('ocr_provider'), null);
  });
});
