// The status bar's word count. Code blocks and embedded pictures are not prose, so
// they are left out; words are found with the platform's word segmenter, which
// knows languages written without blanks between words (Thai among them).

const FENCED = /```[\s\S]*?```/g;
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
// time; slices end at line breaks, which no word spans.
const SLICE = 16 * 1024;

function* proseSlices(text: string): Generator<string> {
  const prose = text.replace(FENCED, ' ').replace(DATA_URI, ' ');
  for (let start = 0; start < prose.length; ) {
    let end = Math.min(prose.length, start + SLICE);
    if (end < prose.length) {
      const nl = prose.indexOf('\n', end);
      end = nl < 0 ? prose.length : nl + 1;
    }
    yield prose.slice(start, end);
    start = end;
  }
}

export function countWords(text: string, useSegmenter = true): number {
  const seg = useSegmenter ? wordSegmenter() : null;
  let n = 0;
  for (const slice of proseSlices(text)) n += countProse(slice, seg);
  return n;
}

/** Texts up to this size are counted at once; longer ones in slices between frames. */
export const SYNC_COUNT_LIMIT = 200_000;

/**
 * Counts like countWords, yielding between slices so that a long note never holds
 * up typing. Answers null when `cancelled()` turns true before the count is done.
 */
export async function countWordsInSlices(
  text: string,
  cancelled: () => boolean,
  useSegmenter = true,
): Promise<number | null> {
  const seg = useSegmenter ? wordSegmenter() : null;
  let n = 0;
  for (const slice of proseSlices(text)) {
    n += countProse(slice, seg);
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (cancelled()) return null;
  }
  return n;
}

export function formatWordCount(n: number): string {
  return `${n.toLocaleString()} words`;
}
