// The status bar's word count of the active tab: at once when another tab becomes
// active (nothing is shown until its count is ready), and 300 ms after typing
// stops. A count after typing always goes in slices: the user may type again while
// it runs, and a key must not wait behind a whole note's count. A long note switched
// to is counted in slices too.
import { useEffect, useRef, useState } from 'react';
import { SYNC_COUNT_LIMIT, countWords, countWordsInSlices } from './wordCount';

export const WORD_COUNT_DELAY_MS = 300;

interface Counted {
  tabId: string | null;
  words: number;
}

/** The word count of a tab's text; null while it is not known or when `countable` is false. */
export function useWordCount(tabId: string | null, text: string, countable: boolean): number | null {
  const [counted, setCounted] = useState<Counted | null>(null);
  const countedTab = useRef<string | null>(null);

  useEffect(() => {
    if (!countable) return;
    const switched = countedTab.current !== tabId;
    countedTab.current = tabId;
    if (switched && text.length <= SYNC_COUNT_LIMIT) {
      setCounted({ tabId, words: countWords(text) });
      return;
    }
    let stale = false;
    const t = setTimeout(
      () => {
        void countWordsInSlices(text, () => stale).then((words) => {
          if (words !== null) setCounted({ tabId, words });
        });
      },
      switched ? 0 : WORD_COUNT_DELAY_MS,
    );
    return () => {
      stale = true;
      clearTimeout(t);
    };
  }, [tabId, text, countable]);

  // A count of another tab is never shown, not even for the moment before the new one.
  return countable && counted !== null && counted.tabId === tabId ? counted.words : null;
}
