// @vitest-environment node
// The capture-link grammar: a link built from any text carries exactly that text; any
// text at all is either refused with a short reason or taken, never both, never a throw.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { captureAction, captureLink, parseCaptureUrl, parsePictureCaptureUrl, refusalOf } from './captureUrl';

// Text a link can carry: whole characters only (a lone surrogate has no URL form).
const carried = fc.oneof(
  fc.string({ unit: 'grapheme' }),
  fc.string(),
  fc.constantFrom('', 'a&content=b', '100% #1 ?x=y', 'บันทึก ใหม่\n\tสอง', '🚀+🚀', ' spaced ', '=&=&'),
);

const linkText = fc.oneof(
  fc.string(),
  fc.string({ unit: 'binary' }),
  fc
    .tuple(
      fc.constantFrom('penrik:', 'PENRIK:', 'penrik:/', 'penrik://', 'http://', 'penrik:///', 'javascript:'),
      fc.constantFrom('new', 'append', 'kb', 'NEW', 'unknown', '', 'new/', '%6Eew', 'ne w'),
      fc.string(),
    )
    .map(([scheme, action, rest]) => `${scheme}${action}${rest}`),
);

describe('capture links', () => {
  it('carry any text through encoding, in either action and under either key', () => {
    fc.assert(
      fc.property(fc.constantFrom('new' as const, 'append' as const), fc.constantFrom('content', 'text'), carried, (mode, key, t) => {
        const url = `penrik://${mode}?${key}=${encodeURIComponent(t)}`;
        expect(parseCaptureUrl(url)).toEqual({ mode, text: t });
        expect(refusalOf(url)).toBeNull();
      }),
    );
  });

  it('carry pictures, captions, titles and tags as given', () => {
    const path = carried.map((p) => `/home/u/${p.replace(/\s+/g, '') || 'p'}.png`);
    fc.assert(
      fc.property(
        fc.constantFrom('new' as const, 'append' as const, 'kb' as const),
        fc.array(path, { minLength: 1, maxLength: 3 }),
        carried,
        fc.array(carried.map((t) => t.replace(/,/g, '').trim()).filter((t) => t !== ''), { maxLength: 3 }),
        (action, images, title, tags) => {
          const q = new URLSearchParams();
          for (const i of images) q.append('image', i);
          q.set('title', title);
          if (tags.length > 0) q.set('tags', tags.join(','));
          const got = parsePictureCaptureUrl(`penrik://${action}?${q.toString()}`);
          expect(got).not.toBeNull();
          expect(got!.action).toBe(action);
          expect(got!.images).toEqual(images.map((i) => i.trim()));
          expect(got!.title).toBe(title);
          expect(got!.tags).toEqual(tags.length > 0 ? tags : undefined);
        },
      ),
    );
  });

  it('refuse or take any text, and never echo more than a short plain action', () => {
    fc.assert(
      fc.property(linkText, (t) => {
        const refusal = refusalOf(t);
        const url = captureLink(t);
        expect(refusal === null).toBe(url !== null && captureAction(url) !== null);
        if (refusal !== null) {
          expect(refusal.startsWith('A link from another app was ignored: ')).toBe(true);
          const echoed = /"([^"]*)"$/.exec(refusal);
          if (echoed) expect(echoed[1]).toMatch(/^[a-z0-9-]{0,24}$/);
          expect(parseCaptureUrl(t)).toBeNull();
          expect(parsePictureCaptureUrl(t)).toBeNull();
        }
      }),
    );
  });
});
