import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { senderChecks } from './checks';
import { emailToMarkdown } from './emailNote';
import { readEmail } from './readEmail';
import { pictureSources } from './test-support/notePictures';

// Every test message, hostile ones included, converted as "Convert to note" does, and
// the note read back by an independent Markdown reader: nothing in it may load from
// the web, and every picture the conversion saved must show.
const FIXTURES = join(__dirname, '../../e2e/fixtures/email');
const messages = readdirSync(FIXTURES)
  .filter((f) => /\.(eml|msg)$/.test(f) && f !== 'damaged-loop.msg')
  .sort();

describe('converted notes load nothing from the web', () => {
  it.each(messages)('%s', async (name) => {
    const message = await readEmail(new Uint8Array(readFileSync(join(FIXTURES, name))), `/mail/${name}`);
    const saved: string[] = [];
    const markdown = await emailToMarkdown(message, {
      sha256: '0'.repeat(64),
      auth: senderChecks(message.headers),
      original: { link: name },
      saveImage: async () => {
        saved.push(`assets/${saved.length + 1}.png`);
        return saved.at(-1)!;
      },
    });
    const sources = pictureSources(markdown);
    for (const src of sources) expect(src, `${name}: ${src}`).toMatch(/^(assets\/\d+\.png$|data:image\/)/);
    for (const path of saved) expect(sources, `${name}: ${path} saved but not shown`).toContain(path);
  });
});
