/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// Stylesheets reach tests empty through the bundler, so they are read as files.
const sheet = (path: string) => readFileSync(join(__dirname, '..', path), 'utf8');
const appCss = sheet('styles/app.css');
const editorCss = sheet('editor/editor.css');
const sheets = [appCss, sheet('assets/fonts.css'), editorCss, sheet('pictures/pictures.css')];

// Variables the page sets at run time, or reads with a default of their own.
const SET_BY_THE_PAGE = new Set(['--tab-max-rows', '--highlight-bg', '--bg-soft']);

/** The declarations of the rules whose selector list holds exactly `selector`. */
function declarationsOf(css: string, selector: string): string[] {
  const found: string[] = [];
  for (const m of css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    if (m[1].split(',').some((s) => s.trim() === selector)) {
      found.push(...m[2].split(';').map((d) => d.replace(/\s+/g, ' ').trim()).filter(Boolean));
    }
  }
  return found;
}

describe('the stylesheets', () => {
  it('read only the variables the themes define', () => {
    const css = sheets.join('\n');
    const defined = new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
    const read = new Set([...css.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]));
    const unknown = [...read].filter((name) => !defined.has(name) && !SET_BY_THE_PAGE.has(name));
    expect(unknown).toEqual([]);
  });

  it("fills code block lines with each theme's code block colour", () => {
    expect(declarationsOf(editorCss, '.cm-line.cm-md-codeline')).toContain('background: var(--codeblock-bg)');
    const themes = [':root', ...[...appCss.matchAll(/:root\[data-theme='[\w-]+'\]/g)].map((m) => m[0])];
    expect(themes.length).toBeGreaterThan(1);
    for (const theme of themes) {
      expect(declarationsOf(appCss, theme).some((d) => d.startsWith('--codeblock-bg:')), theme).toBe(true);
    }
  });
});
