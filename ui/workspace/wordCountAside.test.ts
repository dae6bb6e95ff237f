import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWordCountWorker as W } from './test-support/fakeWordCountWorker';
import { countWords } from './wordCount';
import type { WordCountAnswer } from './wordCountWorker';

// The module keeps its one worker: each test starts from a fresh copy.
async function fresh() {
  vi.resetModules();
  return (await import('./wordCountAside')).countWordsAside;
}

const never = () => new AbortController().signal;

const THAI_PARA = 'สวัสดีครับ hello world ```x``` ![p](data:image/png;base64,AAAA) fin\n';
const LONG_TEXTS: Array<[string, string]> = [
  ['Thai and Latin prose, inline code and pictures', THAI_PARA.repeat(3000)],
  ['a fence across many slices', 'before\n```\n' + 'code line\n'.repeat(30000) + '```\nafter the fence\n'],
  ['a fence that never closes', 'words ``` then\n'.repeat(20000)],
  ['a picture larger than a slice', `see ![x](data:image/png;base64,${'A'.repeat(300_000)}) here\n`.repeat(3)],
];

describe('the word count beside the page', () => {
  beforeEach(() => {
    W.reset();
    vi.stubGlobal('Worker', W);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('counts in one worker what countWords counts, handing each text over once, in short pieces', async () => {
    const countWordsAside = await fresh();
    for (const [, text] of LONG_TEXTS) expect(await countWordsAside(text, never())).toBe(countWords(text));
    expect(W.made).toHaveLength(1);
    const [w] = W.made;
    const handed = new Map<number, string>();
    for (const r of w.requests) handed.set(r.id, (handed.get(r.id) ?? '') + r.text);
    expect([...handed.values()]).toEqual(LONG_TEXTS.map(([, t]) => t));
    // One message of a whole 5 MB note holds the page for about 15 ms; a piece, a millisecond.
    expect(Math.max(...w.requests.map((r) => r.text!.length))).toBeLessThanOrEqual(256 * 1024);
    expect(w.requests.filter((r) => !r.more)).toHaveLength(LONG_TEXTS.length);
    // The text it counted last is known: asked again, nothing goes over.
    const lastText = LONG_TEXTS[LONG_TEXTS.length - 1][1];
    expect(await countWordsAside(lastText, never())).toBe(countWords(lastText));
    expect(w.requests).toHaveLength(handed.size + [...handed.values()].reduce((n, t) => n + Math.ceil(t.length / (256 * 1024)) - 1, 0));
  });

  it('keeps a surrogate pair in one piece', async () => {
    const countWordsAside = await fresh();
    const text = `${'a'.repeat(256 * 1024 - 1)}😀 ${'word '.repeat(1000)}`;
    expect(await countWordsAside(text, never())).toBe(countWords(text));
    const [first] = W.made[0].requests;
    expect(first.text!.endsWith('a')).toBe(true);
  });

  it('a newer count supersedes an older one: the worker stops the older, and a late answer of it is dropped', async () => {
    const countWordsAside = await fresh();
    const older = THAI_PARA.repeat(3000);
    const newer = `${older}more words`;
    const first = countWordsAside(older, never());
    const second = countWordsAside(newer, never());
    expect(await first).toBeNull();
    expect(await second).toBe(countWords(newer));
    const [w] = W.made;
    expect(w.answers.map((a) => a.id)).toEqual([w.requests[1].id]);

    // A worker that answers everything, in its own order.
    W.real = false;
    const third = countWordsAside('a b c', never());
    const fourth = countWordsAside('d e', never());
    const [r3, r4] = w.requests.slice(-2);
    w.reply(r3.id, 3);
    expect(await third).toBeNull();
    w.reply(r4.id, 2);
    expect(await fourth).toBe(2);
  });

  it('an aborted count answers nothing, hands no more of its text over and stops the worker', async () => {
    const countWordsAside = await fresh();
    const stop = new AbortController();
    const counting = countWordsAside(THAI_PARA.repeat(30000), stop.signal);
    stop.abort();
    expect(await counting).toBeNull();
    const [w] = W.made;
    await new Promise((r) => setTimeout(r, 50));
    const [asked, stopped, ...after] = w.requests;
    expect(asked.more).toBe(true);
    expect(stopped).toEqual({ id: asked.id });
    expect(after).toEqual([]);
    expect(w.answers).toEqual([]);
    // An answer that was on its way when the count was stopped is not taken for the next.
    W.real = false;
    const next = countWordsAside('one two', never());
    w.reply(asked.id, 7);
    w.reply(w.requests[2].id, 2);
    expect(await next).toBe(2);
  });

  it('where the worker fails to start, the page counts in slices, and tries no worker again', async () => {
    const countWordsAside = await fresh();
    W.broken = true;
    const [a, b] = LONG_TEXTS.map(([, t]) => t);
    expect(await countWordsAside(a, never())).toBe(countWords(a));
    expect(await countWordsAside(b, never())).toBe(countWords(b));
    expect(W.made).toHaveLength(1);
    expect(W.made[0].terminated).toBe(true);
    expect(W.made[0].requests).toHaveLength(1);
  });

  it('without workers at all, the page counts in slices', async () => {
    vi.stubGlobal('Worker', undefined);
    const countWordsAside = await fresh();
    const [, text] = LONG_TEXTS[0];
    expect(await countWordsAside(text, never())).toBe(countWords(text));
    const stop = new AbortController();
    stop.abort();
    expect(await countWordsAside(`${text}x`, stop.signal)).toBeNull();
  });
});

describe("the worker's requests", () => {
  it('a newer request or a stop ends a count before its answer', async () => {
    const { answerWordCounts } = await import('./wordCountWorker');
    const posted: WordCountAnswer[] = [];
    const answer = answerWordCounts((a) => posted.push(a));
    const text = THAI_PARA.repeat(10000);
    const done = [answer({ id: 1, text }), answer({ id: 2, text: `${text} one` })];
    await Promise.all(done);
    expect(posted).toEqual([{ id: 2, words: countWords(`${text} one`) }]);
    const stopped = answer({ id: 3, text });
    await answer({ id: 3 });
    await stopped;
    expect(posted).toHaveLength(1);
  });

  it('joins the pieces of a text, and drops those of a text a newer one superseded', async () => {
    const { answerWordCounts } = await import('./wordCountWorker');
    const posted: WordCountAnswer[] = [];
    const answer = answerWordCounts((a) => posted.push(a));
    const text = 'one ```two\nthree``` four ![p](data:image/png;base64,AAAA) five';
    await answer({ id: 1, text: text.slice(0, 10), more: true });
    await answer({ id: 2, text: text.slice(0, 7), more: true });
    await answer({ id: 2, text: text.slice(7, 30), more: true });
    await answer({ id: 2, text: text.slice(30) });
    expect(posted).toEqual([{ id: 2, words: countWords(text) }]);
    // one, four, the picture's "p", five: the code and the data are out.
    expect(countWords(text)).toBe(4);
  });
});
