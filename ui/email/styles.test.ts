/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// Stylesheets reach tests empty through the bundler, so the sheet is read as a file.
const emailCss = readFileSync(join(__dirname, 'email.css'), 'utf8');

/** The declarations of every rule whose selector list names `selector`. */
function declarationsOf(css: string, selector: string): string[] {
  const noComments = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const found: string[] = [];
  for (const m of noComments.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const selectors = m[1].split(',').map((s) => s.trim());
    if (selectors.some((s) => s === selector || s.startsWith(`${selector}:`) || s.startsWith(`${selector}[`))) {
      found.push(...m[2].split(';').map((d) => d.trim()).filter(Boolean));
    }
  }
  return found;
}

describe('the body frame styles', () => {
  it('are found by the helper', () => {
    expect(declarationsOf('.a, .email-body:hover { color: red; margin: 0 } .b { x: y }', '.email-body')).toEqual([
      'color: red',
      'margin: 0',
    ]);
    expect(declarationsOf(emailCss, '.email-body')).toContain('display: block');
  });

  // A rounded frame clips the frame's content layer with a rounded rectangle; the first
  // such drawing builds a program of its own in the compositor, which under software
  // drawing holds the whole window still for a few hundred ms on the first open.
  it.each(['border-radius', 'clip-path', 'mask'])('leave %s off the frame', (property) => {
    const set = declarationsOf(emailCss, '.email-body').filter((d) => d.split(':')[0].trim().startsWith(property));
    expect(set).toEqual([]);
  });
});
