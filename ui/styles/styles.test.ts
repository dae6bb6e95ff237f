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

describe('the stylesheets', () => {
  it('read only the variables the themes define', () => {
    const css = sheets.join('\n');
    const defined = new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
    const read = new Set([...css.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]));
    const unknown = [...read].filter((name) => !defined.has(name) && !SET_BY_THE_PAGE.has(name));
    expect(unknown).toEqual([]);
  });
});
