#!/usr/bin/env node
// Makes the pictures of the welcome tips from the real program: starts it under the
// test display with a sample note, outlines what the tip points at, takes a
// screenshot and converts it to WebP (cwebp, from Debian's webp).
//
//   make build && scripts/with-display node scripts/tip-pictures.mjs
//
// `node scripts/tip-pictures.mjs export plan` makes only those pictures.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startApp, tempDir } from '../e2e/support/app.mjs';

const OUT = resolve('ui/assets/public/tips');

const NOTE = `# Monthly report

Sales grew 12% this month. ยอดขายเดือนนี้เติบโต 12% จากเดือนก่อน

## Next steps

1. Send the figures to the team
2. Book the review meeting
`;

const FLOW = `# Release steps

\`\`\`mermaid
flowchart LR
  A[Write] --> B{Reviewed?}
  B -- yes --> C[Publish]
  B -- no --> A
\`\`\`
`;

const PASTED = `# Planning the offsite

1. Pick the dates
2. Book the rooms
3. Send the invitations

| Day | Session | Room |
| --- | --- | --- |
| Monday | Kick-off | Hall A |
| Tuesday | Workshops | Rooms 2–4 |
`;

const TEAM = `# Team

| Name | Role | Room |
| --- | --- | --- |
| Anong | Design | 3.14 |
| Ben | Engineering | 2.07 |
| Chalerm | Sales | 1.02 |
| Dao | Support | 1.05 |
`;

const LONG = ['# Handbook', '', 'Everything new people ask in their first week.', '']
  .concat(
    ['Getting started', 'Your first week', 'Tools we use', 'Meetings', 'Holidays', 'Expenses', 'Who to ask'].flatMap((h, i) => [
      `## ${h}`,
      '',
      'A short paragraph about this part of the handbook, with the details people need.',
      '',
      ...(i % 2 ? [`### ${h}: the details`, '', 'More text here.', ''] : []),
    ]),
  )
  .join('\n');

function planText() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  const today = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  return [
    '# Website launch',
    '',
    '| # | Task | Start | Days | % | Resource | Notes |',
    '| --- | --- | --- | --- | --- | --- | --- |',
    '| 1 | Design |  |  |  |  |  |',
    `| 2 | Wireframes | ${today} | 3 | 100 | Anong |  |`,
    '| 3 | Visual design |  | 5 | 60 | Anong |  |',
    '| 4 | Build |  |  |  |  |  |',
    '| 5 | Pages |  | 8 | 20 | Ben |  |',
    '| 6 | Content |  | 4 | 0 | Dao |  |',
    '| 7 | Launch |  | 0 |  |  |  |',
    '',
    '```penrik-plan',
    'version: 1',
    `start: ${today}`,
    'workdays: [mon, tue, wed, thu, fri]',
    'holidays: []',
    'view: { zoom: week, critical: false }',
    'tree: { 1: [2, 3], 4: [5, 6] }',
    'deps: { 3: [{ on: 2, type: FS, lag: 0 }], 5: [{ on: 3, type: FS, lag: 0 }], 6: [{ on: 3, type: FS, lag: 0 }], 7: [{ on: 5, type: FS, lag: 0 }] }',
    '```',
    '',
  ].join('\n');
}

async function click(app, css) {
  await app.waitFor(`document.querySelector(${JSON.stringify(css)})`);
  await app.driver.findElement({ css }).click();
}

/** Clicks the button under `scope` whose text is `text`. */
async function clickText(app, scope, text) {
  await app.waitFor(
    `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].some((b) => b.textContent.trim() === ${JSON.stringify(text)})`,
  );
  await app.eval(
    `[...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click() || true`,
  );
}

async function openSettings(app, section) {
  await click(app, '.ribbon button[aria-label="Settings"]');
  await clickText(app, '.settings-nav', section);
}

/**
 * Each scene: the tip's picture name, the file to open (by its name and text),
 * what to do before the picture and what to outline.
 */
const SCENES = [
  { name: 'welcome', file: ['Monthly report.md', NOTE], outline: '.ribbon button[aria-label="Tips"]' },
  { name: 'open', file: ['Monthly report.md', NOTE], outline: '.ribbon button[aria-label="Open file"], .vault-sidebar-empty-cta' },
  { name: 'paste', file: ['Offsite.md', PASTED] },
  { name: 'views', file: ['Monthly report.md', NOTE], outline: '.mode-switch' },
  {
    name: 'export',
    file: ['Monthly report.md', NOTE],
    before: (app) => click(app, '.file-actions-trigger'),
    ready: '.file-actions-menu',
    outline: '.file-actions-export',
  },
  {
    name: 'capture',
    file: ['Monthly report.md', NOTE],
    before: (app) => openSettings(app, 'Quick Capture'),
    ready: '.hotkey-input',
    outline: '.hotkey-input',
  },
  {
    name: 'diagrams',
    file: ['Release steps.md', FLOW],
    // The diagram's tools show while the pointer is over it.
    before: async (app) => {
      await app.waitFor('document.querySelector(".cm-md-mermaid svg")', 30000);
      const diagram = await app.driver.findElement({ css: '.cm-md-mermaid' });
      await app.driver.actions().move({ origin: diagram }).perform();
    },
    ready: '.cm-md-mermaid-tools',
    outline: '.cm-md-mermaid-tool[title^="Open the diagram in a viewer"]',
  },
  { name: 'tables', file: ['Team.md', TEAM], ready: '.cm-content table' },
  {
    name: 'outline',
    file: ['Handbook.md', LONG],
    before: (app) => click(app, '.tb-outline'),
    ready: '[aria-label="Outline"] [role="treeitem"], [aria-label="Outline"] li, .outline-row',
    outline: '.tb-outline',
  },
  { name: 'plan', file: ['Website launch.md', planText()], ready: '.plan-trow' },
  {
    name: 'email',
    mail: true,
    ready: '.email-subject',
    outline: '.email-show-images, .email-convert',
  },
  {
    name: 'sync',
    file: ['Monthly report.md', NOTE],
    before: (app) => openSettings(app, 'Sync'),
    ready: '.sync-choices',
    outline: '.sync-choices',
  },
];

async function shoot(scene) {
  const dir = tempDir('penrik-tip-');
  let file;
  if (scene.mail) {
    file = join(dir, 'Quarterly report.eml');
    copyFileSync(resolve('e2e/fixtures/email/mail.eml'), file);
  } else {
    file = join(dir, scene.file[0]);
    writeFileSync(file, scene.file[1]);
  }
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('document.querySelector(".app-shell")?.dataset.ready === "true"');
    await app.driver.manage().window().setRect({ width: 1100, height: 700 });
    if (scene.before) await scene.before(app);
    if (scene.ready) await app.waitFor(`document.querySelector(${JSON.stringify(scene.ready)})`, 20000);
    if (scene.outline) {
      await app.driver.executeScript(
        `const style = document.createElement('style');
         style.textContent = arguments[0] + ' { outline: 3px solid #e8590c !important; outline-offset: -3px; border-radius: 6px; }';
         document.head.appendChild(style);`,
        scene.outline,
      );
    }
    await app.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 800)));',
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
const only = process.argv.slice(2);
for (const scene of SCENES) if (only.length === 0 || only.includes(scene.name)) await shoot(scene);
