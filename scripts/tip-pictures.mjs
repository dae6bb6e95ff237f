#!/usr/bin/env node
// Makes the pictures of the welcome tips from the real program: starts it under the
// test display with a sample note, outlines what the tip points at, takes a
// screenshot and converts it to WebP (cwebp, from Debian's webp).
//
//   make build && scripts/with-display node scripts/tip-pictures.mjs
//
// Only tips whose feature the program shows are made here; the others keep their
// large icon until a scene is added for them.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startApp, tempDir } from '../e2e/support/app.mjs';

const OUT = resolve('ui/assets/public/tips');

const NOTE = `# Monthly report

Sales grew 12% this month. ยอดขายเดือนนี้เติบโต 12% จากเดือนก่อน

## Next steps

1. Send the figures to the team
2. Book the review meeting
`;

/** Each scene: the tip's picture name, the note to open, and what to outline. */
const SCENES = [{ name: 'views', note: NOTE, outline: '.mode-switch' }];

async function shoot(scene) {
  const dir = tempDir('penrik-tip-');
  const note = join(dir, 'Monthly report.md');
  writeFileSync(note, scene.note);
  const app = await startApp({ args: [note] });
  try {
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    await app.driver.manage().window().setRect({ width: 1100, height: 700 });
    await app.driver.executeScript(
      `const style = document.createElement('style');
       style.textContent = arguments[0] + ' { outline: 3px solid #e8590c !important; outline-offset: -3px; border-radius: 6px; }';
       document.head.appendChild(style);`,
      scene.outline,
    );
    await app.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));',
    );
    const png = join(dir, `${scene.name}.png`);
    writeFileSync(png, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
    execFileSync('cwebp', ['-quiet', '-q', '80', '-resize', '880', '0', png, '-o', join(OUT, `${scene.name}.webp`)]);
    console.log(`${scene.name}.webp`);
  } finally {
    await app.stop();
  }
}

mkdirSync(OUT, { recursive: true });
for (const scene of SCENES) await shoot(scene);
