// The word count of long notes, on a worker beside the page: the page's thread only
// hands the text over and takes the answer. One worker is started at the first such
// count and kept; a newer count supersedes an older one. Where no worker can run,
// or the worker fails, the page counts in slices itself.
//
// Copying a 5 MB text to the worker in one message holds the page for about 15 ms;
// in pieces of PIECE characters, one per task, each takes a millisecond or less.
import { countWordsInSlices } from './wordCount';
import type { WordCountAnswer, WordCountRequest } from './wordCountWorker';

const PIECE = 256 * 1024;

interface Asked {
  text: string;
  signal: AbortSignal;
  done: (words: number | null) => void;
}

/** undefined: not started yet; null: none can run here. */
let worker: Worker | null | undefined;
let lastId = 0;
const asked = new Map<number, Asked>();
/** The last text counted and its count, so the same text is never handed over twice. */
let last: { text: string; words: number } | null = null;

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Where a piece starting at `at` ends: never between the two halves of a surrogate pair. */
function pieceEnd(text: string, at: number): number {
  const end = at + PIECE;
  if (end >= text.length) return text.length;
  const unit = text.charCodeAt(end - 1);
  return unit >= 0xd800 && unit <= 0xdbff ? end - 1 : end;
}

/** Hands `text` over piece by piece, and stops when its count is no longer wanted. */
async function handOver(w: Worker, id: number, text: string): Promise<void> {
  for (let at = 0; ; ) {
    const end = pieceEnd(text, at);
    w.postMessage({ id, text: text.slice(at, end), more: end < text.length } satisfies WordCountRequest);
    if (end >= text.length) return;
    at = end;
    await nextTask();
    if (!asked.has(id) || worker !== w) return;
  }
}

function inSlices(text: string, signal: AbortSignal): Promise<number | null> {
  return countWordsInSlices(text, () => signal.aborted);
}

function answered(e: MessageEvent<WordCountAnswer>): void {
  const a = asked.get(e.data.id);
  if (!a) return;
  asked.delete(e.data.id);
  last = { text: a.text, words: e.data.words };
  a.done(e.data.words);
}

// A worker that cannot start or that fails leaves its counts, and all later ones, to the page.
function failed(e: Event): void {
  e.preventDefault();
  worker?.terminate();
  worker = null;
  const left = [...asked.values()];
  asked.clear();
  for (const a of left) void inSlices(a.text, a.signal).then(a.done);
}

function theWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === 'undefined') return null;
  try {
    worker = new Worker(new URL('./wordCountWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  worker.onmessage = answered;
  worker.onerror = failed;
  worker.onmessageerror = failed;
  return worker;
}

/**
 * The count of a long text as countWords gives it; null when `signal` aborts first
 * or a newer count supersedes this one.
 */
export function countWordsAside(text: string, signal: AbortSignal): Promise<number | null> {
  if (signal.aborted) return Promise.resolve(null);
  if (last?.text === text) return Promise.resolve(last.words);
  const w = theWorker();
  if (!w) return inSlices(text, signal);
  for (const a of asked.values()) a.done(null);
  asked.clear();
  const id = ++lastId;
  return new Promise((done) => {
    asked.set(id, { text, signal, done });
    signal.addEventListener(
      'abort',
      () => {
        if (!asked.delete(id)) return;
        w.postMessage({ id } satisfies WordCountRequest);
        done(null);
      },
      { once: true },
    );
    void handOver(w, id, text);
  });
}
