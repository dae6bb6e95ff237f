// A stand-in for the word count's worker. With `real` set it runs the worker's own
// request handling on what it is sent (a copy, as a worker gets); otherwise it only
// keeps the requests, and a test answers them with `reply`, in any order.
import { answerWordCounts, type WordCountAnswer, type WordCountRequest } from '../wordCountWorker';

export class FakeWordCountWorker {
  static made: FakeWordCountWorker[] = [];
  static real = true;
  /** When set, the worker fails as it starts, as one refused by the page's policy does. */
  static broken = false;
  onmessage: ((e: { data: WordCountAnswer }) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  onmessageerror: ((e: Event) => void) | null = null;
  requests: WordCountRequest[] = [];
  answers: WordCountAnswer[] = [];
  terminated = false;
  private readonly handle = answerWordCounts((a) => {
    this.answers.push(a);
    setTimeout(() => this.reply(a.id, a.words), 0);
  });

  constructor() {
    FakeWordCountWorker.made.push(this);
    if (FakeWordCountWorker.broken) setTimeout(() => this.onerror?.(new Event('error', { cancelable: true })), 0);
  }

  postMessage(request: WordCountRequest): void {
    this.requests.push(request);
    if (FakeWordCountWorker.real && !FakeWordCountWorker.broken) void this.handle(structuredClone(request));
  }

  reply(id: number, words: number): void {
    if (!this.terminated) this.onmessage?.({ data: { id, words } });
  }

  terminate(): void {
    this.terminated = true;
  }

  static reset(): void {
    FakeWordCountWorker.made = [];
    FakeWordCountWorker.real = true;
    FakeWordCountWorker.broken = false;
  }
}
