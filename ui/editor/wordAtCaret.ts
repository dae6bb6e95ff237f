// The word at the caret, found with the platform's word segmentation for Thai (a
// dictionary segmentation that also splits Latin text at blanks and punctuation).
// Thai runs carry no blanks between words, so a plain letter run would be a sentence.

export interface WordRange {
  from: number;
  to: number;
}

type Segmenter = { segment(text: string): Iterable<{ segment: string; index: number; isWordLike?: boolean }> };

let segmenter: Segmenter | null | undefined;

function thaiSegmenter(): Segmenter | null {
  if (segmenter === undefined) {
    const Ctor = (Intl as unknown as { Segmenter?: new (locale: string, options: object) => Segmenter }).Segmenter;
    segmenter = Ctor ? new Ctor('th', { granularity: 'word' }) : null;
  }
  return segmenter;
}

// Without segmentation: runs of letters, digits, combining marks and "_".
const WORD_RUN = /[\p{L}\p{N}\p{M}_]+/gu;

/** The words of a line, in order. `useSegmenter` false forces the fallback (for tests). */
export function wordsOf(text: string, useSegmenter = true): WordRange[] {
  const seg = useSegmenter ? thaiSegmenter() : null;
  const out: WordRange[] = [];
  if (seg) {
    for (const s of seg.segment(text)) {
      if (s.isWordLike) out.push({ from: s.index, to: s.index + s.segment.length });
    }
    return out;
  }
  for (const m of text.matchAll(WORD_RUN)) out.push({ from: m.index, to: m.index + m[0].length });
  return out;
}

/**
 * The word holding `offset` strictly inside; else one that ends at it; else one that
 * starts at it; else none.
 */
export function wordAtCaret(text: string, offset: number, useSegmenter = true): WordRange | null {
  // Only the stretch around the caret matters; a line of megabytes is not segmented whole.
  const WINDOW = 400;
  const start = Math.max(0, offset - WINDOW);
  const end = Math.min(text.length, offset + WINDOW);
  const words = wordsOf(text.slice(start, end), useSegmenter).map((w) => ({ from: w.from + start, to: w.to + start }));
  const rel = (w: WordRange) => (w.from === start && start > 0) || (w.to === end && end < text.length);
  // A word cut by the window's edge is not whole; on a normal line there is no window.
  const usable = words.filter((w) => !rel(w));
  return (
    usable.find((w) => w.from < offset && offset < w.to) ??
    usable.find((w) => w.to === offset) ??
    usable.find((w) => w.from === offset) ??
    null
  );
}
