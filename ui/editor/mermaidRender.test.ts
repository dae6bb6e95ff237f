import { describe, expect, it } from 'vitest';
import { cleanSvg } from './mermaidRender';

describe('a drawn diagram is cleaned before it reaches the page', () => {
  it('keeps the drawing and its HTML labels but nothing that runs', () => {
    const hostile = [
      '<svg id="m" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 9 9">',
      '<style>#m .node rect{fill:#eee}</style><script>alert(1)</script>',
      '<g class="node" onclick="alert(2)" onmouseover="alert(3)"><rect width="5" height="5"/>',
      '<a xlink:href="javascript:alert(4)" href="JavaScript:alert(5)"><text>x</text></a>',
      '<a xlink:href="https://example.org/"><text>ok</text></a>',
      '<foreignObject width="40" height="20"><div xmlns="http://www.w3.org/1999/xhtml"><span class="nodeLabel">',
      'Label<img src="x" onerror="alert(6)"/></span></div></foreignObject>',
      '<animate attributeName="href" to="javascript:alert(7)"/><set attributeName="onclick" to="alert(8)"/></g></svg>',
    ].join('');
    const clean = cleanSvg(hostile);
    const doc = new DOMParser().parseFromString(`<div>${clean}</div>`, 'text/html');
    const all = [...doc.querySelectorAll('*')];
    expect(all.some((e) => e.tagName.toLowerCase() === 'script')).toBe(false);
    expect(all.flatMap((e) => [...e.attributes]).some((a) => /^on/i.test(a.name))).toBe(false);
    expect(clean).not.toMatch(/javascript:/i);
    expect(doc.querySelector('foreignObject span.nodeLabel')?.textContent).toBe('Label');
    expect(doc.querySelector('style')?.textContent).toContain('.node rect');
    expect(clean).toContain('https://example.org/');
  });
});
