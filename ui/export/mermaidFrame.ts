// The page of the exports' diagram frame: the Mermaid library, set up as the page's
// own renderer sets it up, drawing one diagram at a time for the page that holds the
// frame. The frame is thrown away after an export, and the library with it.
import mermaid from 'mermaid';
import { FRAME_DRAWER, type FrameDrawer } from './diagramFrameContract';

mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: 'default', fontFamily: 'inherit' });

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
  return String(e);
}

const draw: FrameDrawer = async (id, code) => {
  try {
    const { svg } = await mermaid.render(id, code);
    return { svg };
  } catch (e) {
    for (const name of [id, `d${id}`, `i${id}`]) document.getElementById(name)?.remove();
    return { error: messageOf(e) };
  }
};

(window as unknown as Record<string, FrameDrawer>)[FRAME_DRAWER] = draw;
