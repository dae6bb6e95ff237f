// Counts the words of long notes off the page's thread, by the same rules as the
// page (wordCount.ts). One worker serves the page for as long as it is open. A text
// comes in pieces, {id, text, more} (more: true while pieces follow), so that no
// single hand-over holds up the page; {id, words} goes out. A request stops any
// older count still running or still coming in, and {id} without a text stops the
// count of that id; a stopped count never answers.
import { countWordsInSlices } from './wordCount';

export interface WordCountRequest {
  id: number;
  text?: string;
  more?: boolean;
}

export interface WordCountAnswer {
  id: number;
  words: number;
}

/**
 * How long the worker counts before it looks for a newer request: long enough that
 * looking costs next to nothing, short enough that a newer request waits little.
 */
const LOOK_EVERY_MS = 50;

/** The worker's handling of its requests; each answer goes to `post`. */
export function answerWordCounts(post: (answer: WordCountAnswer) => void): (request: WordCountRequest) => Promise<void> {
  let current = 0;
  let pieces: string[] = [];
  return async ({ id, text, more }) => {
    if (text === undefined) {
      if (current === id) {
        current = 0;
        pieces = [];
      }
      return;
    }
    if (current !== id) {
      current = id;
      pieces = [];
    }
    pieces.push(text);
    if (more) return;
    const whole = pieces.join('');
    pieces = [];
    const words = await countWordsInSlices(whole, () => current !== id, LOOK_EVERY_MS);
    if (words !== null) post({ id, words });
  };
}

// Only where this module runs as the worker does it take requests.
declare const WorkerGlobalScope: (new () => unknown) | undefined;
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  const answer = answerWordCounts((a) => self.postMessage(a));
  self.onmessage = (e: MessageEvent<WordCountRequest>) => void answer(e.data);
}
