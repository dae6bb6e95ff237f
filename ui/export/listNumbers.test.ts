import { describe, expect, it } from 'vitest';
import { listMarkerLabel, numberHtmlLists, outlineLabel, type OpenList } from './listNumbers';
import { exportFontStacks, MONO_FONT_NAMES, THAI_FONT_NAMES } from './fontStacks';

const ol = (counter: number): OpenList => ({ ordered: true, counter });
const ul = (counter: number): OpenList => ({ ordered: false, counter });

describe('list labels', () => {
  it.each<[number[], string]>([
    [[3], '3.'],
    [[2, 1], '2.1'],
    [[2, 1, 3], '2.1.3'],
  ])('outline of %j is %s', (numbers, label) => {
    expect(outlineLabel(numbers)).toBe(label);
  });

  it.each<[string, OpenList[], boolean, string]>([
    ['no open list', [], true, '1.'],
    ['plain counter', [ol(2), ol(4)], false, '4.'],
    ['nested ordered lists', [ol(4), ol(2)], true, '4.2'],
    ['a numbered list in a bulleted item starts afresh', [ol(2), ul(1), ol(3)], true, '3.'],
    ['three levels', [ol(1), ol(2), ol(3)], true, '1.2.3'],
  ])('%s', (_name, stack, outline, label) => {
    expect(listMarkerLabel(stack, outline)).toBe(label);
  });
});

describe('numbering the lists of HTML', () => {
  const labels = (html: string) => [...html.matchAll(/data-num="([^"]+)"/g)].map((m) => m[1]);

  it.each([
    ['no list at all', '<P>odd   <b>markup</B>'],
    ['empty', ''],
  ])('%s comes back byte for byte', (_n, html) => {
    expect(numberHtmlLists(html)).toBe(html);
  });

  it('only bulleted lists gain their class and nothing else', () => {
    expect(numberHtmlLists('<ul><li>a<ul><li>b</li></ul></li></ul>')).toBe('<ul class="doc-bul"><li>a<ul class="doc-bul"><li>b</li></ul></li></ul>');
  });

  it.each<[string, string, string[]]>([
    ['a list from 3 with a nested one', '<ol start="3"><li>a</li><li>b<ol><li>c</li><li>d</li></ol></li></ol>', ['3.', '4.', '4.1', '4.2']],
    ['a nested list keeps its own start', '<ol><li>a<ol start="7"><li>c</li></ol></li></ol>', ['1.', '1.7']],
    ['a numbered list in a bulleted item starts afresh', '<ol><li>a<ul><li>b<ol><li>c</li><li>d</li></ol></li></ul></li></ol>', ['1.', '1.', '2.']],
    ['a start that is no number', '<ol start="x"><li>a</li><li>b</li></ol>', ['1.', '2.']],
    ['three levels', '<ol start="2"><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li></ol>', ['2.', '2.1', '2.1.1']],
  ])('%s', (_n, html, expected) => {
    expect(labels(numberHtmlLists(html))).toEqual(expected);
  });

  it('hangs from the widest label: nine items without a drawing context', () => {
    const items = Array.from({ length: 9 }, (_, i) => `<li>${i}</li>`).join('');
    expect(numberHtmlLists(`<ol>${items}</ol>`)).toContain('style="--hang: 1.230em;"');
  });
});

describe('export font lists', () => {
  it('without chosen fonts, the built-in lists', () => {
    const s = exportFontStacks('', '  ', '');
    expect(s.bodyStack.startsWith('system-ui,-apple-system,"Segoe UI"')).toBe(true);
    expect(s.bodyStack).toContain('"Noto Sans Thai"');
    expect(s.bodyStack.endsWith(',sans-serif')).toBe(true);
    expect(s.monoStack.startsWith('"Cascadia Code",')).toBe(true);
    expect(s.monoStack.endsWith('"Noto Sans Thai",monospace')).toBe(true);
  });
  it('a chosen font is one quoted member, its own quotes dropped', () => {
    const s = exportFontStacks('My "Odd" Font', 'Sarabun', 'Fira Code');
    expect(s.bodyStack.startsWith('"My Odd Font",system-ui,')).toBe(true);
    expect(s.bodyStack).toContain('Arial,"Sarabun",Tahoma,');
    expect(s.monoStack.startsWith('"Fira Code","Cascadia Code"')).toBe(true);
  });
  it('offers the Thai and code lists as bare names', () => {
    expect(THAI_FONT_NAMES).toContain('Noto Sans Thai');
    expect(MONO_FONT_NAMES).not.toContain('ui-monospace');
    expect(MONO_FONT_NAMES[0]).toBe('Cascadia Code');
  });
});
