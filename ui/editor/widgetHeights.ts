// Last measured heights of block widgets (diagrams, tables), so the editor reserves
// the right space before a widget is drawn again and scrolling does not jump.

const LIMIT = 500;

class WidgetHeightCache {
  private readonly map = new Map<string, number>();

  get(key: string): number | undefined {
    return this.map.get(key);
  }

  /** Stores a height in whole pixels (0 is not stored); the newest key goes last, the oldest goes first. */
  set(key: string, height: number): void {
    const px = Math.round(height);
    if (!(px > 0)) return;
    this.map.delete(key);
    this.map.set(key, px);
    if (this.map.size > LIMIT) this.map.delete(this.map.keys().next().value!);
  }

  get size(): number {
    return this.map.size;
  }
}

export const widgetHeightCache = new WidgetHeightCache();

/** Watches an element's height into the cache and asks the view to measure again. */
export function watchHeight(element: HTMLElement, key: string, remeasure: () => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  const observer = new ResizeObserver(() => {
    widgetHeightCache.set(key, element.getBoundingClientRect().height);
    remeasure();
  });
  observer.observe(element);
  return () => observer.disconnect();
}
