// The status bar's word count. Code blocks and embedded pictures are not prose, so
// they are left out; words are found with the platform's word segmenter, which
// knows languages written without blanks between words (Thai among them).

const FENCE = '```';
const DATA_URI = /data:[^\s]*?;base64,[A-Za-z0-9+/=]*/gi;

let segmenter: Intl.Segmenter | null | undefined;

function wordSegmenter(): Intl.Segmenter | null {
  if (segmenter === undefined) {
    try {
      segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;
    } catch {
      segmenter = null;
    }
  }
  return segmenter;
}

function countProse(prose: string, seg: Intl.Segmenter | null): number {
  if (!seg) return prose.split(/\s+/).filter((w) => w !== '').length;
  let n = 0;
  for (const part of seg.segment(prose)) if (part.isWordLike) n++;
  return n;
}

// Segmenters slow down sharply on long texts, so text is segmented a slice at a
// time; slices end after a blank or a line break, which no word and no embedded
// picture spans. Code is cut out slice by slice too, so no step works on the
// whole of a long note. A slice of Thai text takes the segmenter a few
// milliseconds, so a slice is small enough never to hold up a keystroke.
const SLICE = 4 * 1024;
const BLANK = /\s/g;

function sliceEnd(text: string, start: number): number {
  const end = start + SLICE;
  if (end >= text.length) return text.length;
  BLANK.lastIndex = end;
  const blank = BLANK.exec(text);
  return blank ? blank.index + 1 : text.length;
}

/**
 * The prose of a text in slices: everything but code between a pair of triple
 * backticks (an opening pair that never closes is text) and embedded pictures.
 */
export function* proseSlices(text: string): Generator<string> {
  let fenceAt = -2; // the next backticks at or after the position: -2 not looked for yet, -1 none
  let skipTo = 0; // the end of the code being cut out
  for (let start = 0; start < text.length; ) {
    const end = sliceEnd(text, start);
    let prose = '';
    let pos = Math.max(start, skipTo);
    while (pos < end) {
      if (fenceAt !== -1 && fenceAt < pos) fenceAt = text.indexOf(FENCE, pos);
      if (fenceAt < 0 || fenceAt >= end) {
        prose += text.slice(pos, end);
        break;
      }
      const close = text.indexOf(FENCE, fenceAt + FENCE.length);
      if (close < 0) {
        fenceAt = -1;
        continue;
      }
      prose += `${text.slice(pos, fenceAt)} `;
      pos = skipTo = close + FENCE.length;
    }
    yield prose.replace(DATA_URI, ' ');
    start = end;
  }
}

export function countWords(text: string, useSegmenter = true): number {
  const seg = useSegmenter ? wordSegmenter() : null;
  let n = 0;
  for (const slice of proseSlices(text)) n += countProse(slice, seg);
  return n;
}

/** A tab switched to with text up to this size is counted at once; longer ones in slices between tasks. */
export const SYNC_COUNT_LIMIT = 200_000;

/** The page is handed back after this long of counting. */
const COUNT_SLICE_MS = 4;

/**
 * Counts like countWords, handing the page back between slices whenever
 * COUNT_SLICE_MS have passed, so that a long note never holds up typing. Answers
 * null when `cancelled()` turns true before the count is done.
 */
export async function countWordsInSlices(
  text: string,
  cancelled: () => boolean,
  useSegmenter = true,
): Promise<number | null> {
  const seg = useSegmenter ? wordSegmenter() : null;
  let n = 0;
  let sliceStart = performance.now();
  for (const slice of proseSlices(text)) {
    n += countProse(slice, seg);
    if (performance.now() - sliceStart >= COUNT_SLICE_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      sliceStart = performance.now();
    }
    if (cancelled()) return null;
  }
  return n;
}

export function formatWordCount(n: number): string {
  return `${n.toLocaleString()} words`;
}
