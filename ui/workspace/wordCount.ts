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

export function countWords(text: string, useSegmenter = true): number {
  const prose = text.replace(FENCED, ' ').replace(DATA_URI, ' ');
  const seg = useSegmenter ? wordSegmenter() : null;
  if (!seg) return prose.split(/\s+/).filter((w) => w !== '').length;
  let n = 0;
  for (const part of seg.segment(prose)) if (part.isWordLike) n++;
  return n;
}

export function formatWordCount(n: number): string {
  return `${n.toLocaleString()} words`;
}
