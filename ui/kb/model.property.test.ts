// @vitest-environment node
/// <reference types="node" />
// The Knowledge Base header: whatever title and tags a note has, the header written
// for it reads back as the same title and (kept) tags, in this reader and in a YAML
// reader, and the body is never touched.
import { load as loadYaml } from 'js-yaml';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { cleanTag, newEntryMeta, parseKbEntry, writeFrontMatter, type KbNote } from './model';

const NOW = new Date(2026, 0, 5, 9, 30, 0);

const awkward = fc.constantFrom(
  'yes', 'null', '~', '0x1F', '2026-01-05', '- item', '#tag', 'a: b', '"quoted"', "it's", '[x]', '{y}', '\\',
  '---', ' lead', 'trail ', '\u2028', '\ufeff', '\u0000', 'บันทึก ภาษาไทย', '🚀', '\ud800',
);
const text = fc.oneof(fc.string(), fc.string({ unit: 'grapheme' }), fc.string({ unit: 'binary' }), awkward);

const body = fc.oneof(fc.string({ unit: 'grapheme' }), fc.constantFrom('', '# Heading\n\nText', '---\nnot a header\n---\n'));

function note(title: string, tags: string[], bodyText: string): KbNote {
  const meta = newEntryMeta(NOW, { id: '01JH0000000000000000000000', title, tags, type: 'reference', source: 'https://example.com/a' });
  return { meta, body: bodyText };
}

describe('the Knowledge Base header', () => {
  it('reads back the title and tags it was written with', () => {
    fc.assert(
      fc.property(text, fc.array(text, { maxLength: 5 }), body, (title, tags, bodyText) => {
        const written = writeFrontMatter(note(title, tags, bodyText));
        const read = parseKbEntry(written, 'Fallback', NOW);
        expect(read.meta.title).toBe(title === '' ? 'Fallback' : title);
        const kept = tags.map(cleanTag).filter((t) => t !== '');
        expect(read.meta.tags).toEqual(kept);
        expect(read.meta.extra).toEqual([]);
        expect(read.body).toBe(bodyText.replace(/^\n+/, ''));
        // A second write of what was read gives the same bytes (an empty title reads
        // as the fallback one).
        if (title !== '') expect(writeFrontMatter(read)).toBe(written);
      }),
    );
  });

  it('is a YAML mapping with the same title and tags', () => {
    // Lone surrogates cannot be YAML text at all; every other title can.
    const yamlText = fc.oneof(fc.string(), fc.string({ unit: 'grapheme' }), awkward.filter((s) => s !== '\ud800'));
    fc.assert(
      fc.property(yamlText, fc.array(yamlText, { maxLength: 4 }), (title, tags) => {
        const written = writeFrontMatter(note(title, tags, ''));
        const block = written.slice(4, written.indexOf('\n---\n', 3));
        const y = loadYaml(block) as Record<string, unknown>;
        expect(y.title).toBe(title);
        expect(y.tags).toEqual(tags.map(cleanTag).filter((t) => t !== ''));
      }),
    );
  });
});
