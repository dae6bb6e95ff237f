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

/** A title for a picture, from its alternative text and its reference. */
export function imageTitle(alt: string, src: string): string {
  return alt || src;
}

/** A title for a Mermaid diagram, from the note's line texts and the block's first line. */
export function diagramTitle(_lineText: (line: number) => string, _line: number, _code: string): string {
  return 'Diagram';
}
