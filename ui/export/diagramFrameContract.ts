// What the page and the exports' diagram frame agree on: where the frame's document
// is served, and the name of the drawing function the frame sets on its window.

/** The frame's document among the page files. */
export const FRAME_PATH = '/mermaid-frame.html';

/** The window property holding the frame's drawing function. */
export const FRAME_DRAWER = 'penrikDrawMermaid';

/** Draws one diagram under the given element id: the library's SVG, or why it could not. */
export type FrameDrawer = (id: string, code: string) => Promise<{ svg: string } | { error: string }>;
