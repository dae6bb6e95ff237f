// The page of the exports' diagram frame: the Mermaid library, set up as the page's
// own renderer sets it up, drawing one diagram at a time for the page that holds the
// frame. The frame is thrown away after an export, and the library with it.
import { drawMermaid } from '../editor/mermaidDraw';
import { FRAME_DRAWER, type FrameDrawer } from './diagramFrameContract';

const draw: FrameDrawer = drawMermaid;

(window as unknown as Record<string, FrameDrawer>)[FRAME_DRAWER] = draw;
