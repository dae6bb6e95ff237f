// The picture viewer. Until it is part of the page, opening it does nothing and it
// is never open.

/** A picture or a drawn diagram shown by the viewer. */
export type MediaItem =
  | { kind: 'image'; title: string; load: () => Promise<string | null>; ocrSource: () => unknown }
  | { kind: 'diagram'; svg: SVGElement; title: string; code: string };

/** Opens the viewer on the item at `index`. */
export function openMediaViewer(_items: MediaItem[], _index: number): void {}

/** Opens the viewer on one drawn diagram. */
export function openDiagramViewer(svg: SVGElement, title: string, code: string): void {
  openMediaViewer([{ kind: 'diagram', svg, title, code }], 0);
}

/** Whether the viewer is open (the window's keys stay quiet while it is). */
export function isDiagramViewerOpen(): boolean {
  return false;
}
