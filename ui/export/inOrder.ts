// Many reads of an export, a few at a time, with their results in their own order.

/** Pictures read at once: enough to keep the disk busy, few enough to bound memory. */
export const PICTURES_AT_ONCE = 8;

/** Runs `work` for every item, at most `limit` at a time; answers the results in item order. */
export async function inOrderAtMost<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await work(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(limit, items.length)) }, worker));
  return results;
}
