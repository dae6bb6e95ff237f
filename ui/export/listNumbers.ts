// Numbers of ordered-list items: one rule for the editor's numbers and the exports'
// outline labels ("2." at the top, "2.1" and "2.1.3" below), written into HTML for the
// print document.
import { pdfFontStacks } from './fontStacks';

/** One open list, outermost first in a stack: its kind and the number of its current item. */
export interface OpenList {
  ordered: boolean;
  counter: number;
}

/** "3." for one number; "2.1", "2.1.3" for several (no final point). */
export function outlineLabel(numbers: readonly number[]): string {
  if (numbers.length === 1) return `${numbers[0]}.`;
  return numbers.join('.');
}

/**
 * The label drawn in front of an ordered item. Without `outline` it is the innermost
 * counter and a point; with it, the counters of the innermost run of nested ordered
 * lists, so a numbered list inside a bulleted item starts a fresh single level.
 */
export function listMarkerLabel(stack: readonly OpenList[], outline: boolean): string {
  const inner = stack.length > 0 ? stack[stack.length - 1].counter : 1;
  if (!outline || stack.length === 0) return `${inner}.`;
  const run: number[] = [];
  for (let i = stack.length - 1; i >= 0 && stack[i].ordered; i--) run.unshift(stack[i].counter);
  return outlineLabel(run.length > 0 ? run : [inner]);
}

/** Space between the widest number of a list and its text, in em. */
const HANG_GAP_EM = 0.4;

/**
 * Measures texts in em in the PDF's body fonts; without a drawing context, 0.28 em
 * for a point and 0.55 em for any other character.
 */
export function textWidthMeter(): (text: string) => number {
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = document.createElement('canvas').getContext('2d');
    if (ctx) ctx.font = `100px ${pdfFontStacks().bodyStack}`;
  } catch {
    ctx = null;
  }
  return (text) => {
    const measured = ctx ? ctx.measureText(text).width / 100 : 0;
    if (measured > 0) return measured;
    let em = 0;
    for (const ch of text) em += ch === '.' ? 0.28 : 0.55;
    return em;
  };
}

/**
 * Writes outline numbers into the lists of an HTML text: "doc-bul" on bulleted lists;
 * "doc-num", a "data-num" label on each item and a hanging indent (--hang) from the
 * widest label on numbered ones. HTML without lists comes back unchanged.
 */
export function numberHtmlLists(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  if (!doc.querySelector('ol, ul')) return html;
  for (const ul of doc.querySelectorAll('ul')) ul.classList.add('doc-bul');
  const width = textWidthMeter();
  const paths = new Map<Element, number[]>();
  for (const ol of doc.querySelectorAll('ol')) {
    const item = ol.parentElement?.closest('li') ?? null;
    const parentPath = item && item.parentElement?.tagName === 'OL' ? (paths.get(item) ?? []) : [];
    const start = parseInt(ol.getAttribute('start') ?? '', 10);
    let n = Number.isNaN(start) ? 1 : start;
    let widest = 0;
    for (const li of ol.children) {
      if (li.tagName !== 'LI') continue;
      const path = [...parentPath, n++];
      paths.set(li, path);
      const label = outlineLabel(path);
      li.setAttribute('data-num', label);
      widest = Math.max(widest, width(label));
    }
    ol.classList.add('doc-num');
    (ol as HTMLElement).style.setProperty('--hang', `${(widest + HANG_GAP_EM).toFixed(3)}em`);
  }
  return doc.body.innerHTML;
}
