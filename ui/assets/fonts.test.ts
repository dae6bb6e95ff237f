/// <reference types="node" />
// The page's faces must come with every weight its stylesheets ask for: a missing
// weight is drawn with the nearest one or a faked bold, and looks different from
// machine to machine.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// Stylesheets reach tests empty through the bundler, so they are read as files.
const ui = join(__dirname, '..');
const fontsCss = readFileSync(join(__dirname, 'fonts.css'), 'utf8');

/** Every stylesheet and script of the page that can ask for a weight. */
function sources(): string[] {
  return ['styles', 'editor', 'workspace'].flatMap((dir) =>
    readdirSync(join(ui, dir))
      .filter((f) => /\.(css|ts|tsx)$/.test(f) && !f.includes('.test.'))
      .map((f) => readFileSync(join(ui, dir, f), 'utf8')),
  );
}

function usedWeights(): number[] {
  const found = new Set<number>([400]);
  for (const text of sources()) {
    for (const m of text.matchAll(/font-?[wW]eight:\s*'?(\d{3})/g)) found.add(Number(m[1]));
  }
  return [...found].sort();
}

describe('the page fonts', () => {
  it.each(['inter', 'noto-serif', 'jetbrains-mono'])('loads every weight used, for %s', (pkg) => {
    const weights = usedWeights();
    expect(weights.length).toBeGreaterThan(1);
    for (const w of weights) expect(fontsCss).toContain(`@import '@fontsource/${pkg}/${w}.css';`);
  });

  it.each(['inter', 'noto-serif', 'jetbrains-mono'])('loads the italics of %s', (pkg) => {
    expect(fontsCss).toContain(`@import '@fontsource/${pkg}/400-italic.css';`);
  });

  it('gives the Thai face every weight, by package name', () => {
    for (const w of usedWeights()) {
      expect(fontsCss).toContain(`url('@fontsource/noto-serif-thai/files/noto-serif-thai-thai-${w}-normal.woff2')`);
    }
    expect(fontsCss).not.toMatch(/node_modules/);
  });

  // The Thai face stands behind every stack: holding Latin letters, it would draw the
  // Latin text of a stack whose own fonts are missing (serif text, proportional code).
  it('gives the Thai face Thai letters only', () => {
    expect(fontsCss).not.toMatch(/@import '@fontsource\/noto-serif-thai\//);
    const faces = [...fontsCss.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1]);
    const thai = faces.filter((f) => /font-family:\s*'Noto Serif Thai'/.test(f));
    expect(thai).toHaveLength(usedWeights().length);
    for (const face of thai) {
      const range = /unicode-range:([^;]*);/.exec(face)?.[1] ?? '';
      const spans = range.split(',').map((r) => r.trim().slice(2).split('-').map((h) => parseInt(h, 16)));
      expect(spans.length).toBeGreaterThan(0);
      for (const [from, to = from] of spans) {
        expect(Number.isNaN(from) || Number.isNaN(to)).toBe(false);
        // Nothing from the ASCII letters through Latin Extended-B.
        expect(to < 0x41 || from > 0x24f).toBe(true);
      }
    }
  });
});
