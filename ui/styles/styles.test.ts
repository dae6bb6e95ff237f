import { describe, expect, it } from 'vitest';
import editorCss from '../editor/editor.css?raw';
import appCss from './app.css?raw';
import fontsCss from '../assets/fonts.css?raw';
import picturesCss from '../pictures/pictures.css?raw';

const sheets = [appCss, fontsCss, editorCss, picturesCss];

// Variables the page sets at run time, or reads with a default of their own.
const SET_BY_THE_PAGE = new Set(['--tab-max-rows', '--highlight-bg']);

describe('the stylesheets', () => {
  it('read only the variables the themes define', () => {
    const css = sheets.join('\n');
    const defined = new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
    const read = new Set([...css.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]));
    const unknown = [...read].filter((name) => !defined.has(name) && !SET_BY_THE_PAGE.has(name));
    expect(unknown).toEqual([]);
  });
});
