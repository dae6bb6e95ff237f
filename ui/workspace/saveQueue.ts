// Saves of one tab run one at a time. Two writes of the same file in flight could
// finish in either order and leave the older text on disk while the tab shows the
// newer one as saved. A save asked while one runs is remembered and runs once more
// afterwards, with the text the tab holds by then; further asks join that one.

export class SaveQueue {
  private readonly tails = new Map<string, Promise<unknown>>();
  /** A save that waits for its turn and has not started yet, per tab. */
  private readonly waiting = new Map<string, Promise<unknown>>();

  /**
   * Runs `job` for the tab once the saves before it are done. With `join`, a save
   * that is already waiting for its turn is answered instead of queueing another.
   */
  run<T>(tabId: string, job: () => Promise<T>, join = true): Promise<T> {
    if (join) {
      const queued = this.waiting.get(tabId);
      if (queued) return queued as Promise<T>;
    }
    const before = this.tails.get(tabId);
    if (!before) return this.track(tabId, job());
    let mine: Promise<T>;
    const start = () => {
      if (this.waiting.get(tabId) === mine) this.waiting.delete(tabId);
      return job();
    };
    mine = before.then(start, start);
    if (join) this.waiting.set(tabId, mine);
    return this.track(tabId, mine);
  }

  /** Whether a save of the tab is running or waiting. */
  busy(tabId: string): boolean {
    return this.tails.has(tabId);
  }

  private track<T>(tabId: string, p: Promise<T>): Promise<T> {
    const tail = p.then(
      () => {},
      () => {},
    );
    this.tails.set(tabId, tail);
    void tail.then(() => {
      if (this.tails.get(tabId) === tail) this.tails.delete(tabId);
    });
    return p;
  }
}
