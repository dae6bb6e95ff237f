// What the editors need from the page around them: the window listeners that hand
// pending changes over, the channel the background parsing runs through, the text
// size on the root element, and the diagram pictures the viewer copies. The frame installs it once at start; importing any
// editor module installs nothing.
import { installChangeDelivery } from './changeDelivery';
import { installEditorFontSize } from './editorFontSize';
import { installViewportParsing } from './viewportParsing';
import { mermaidPngForExport } from './mermaidRender';
import { setDiagramPng } from '../pictures/viewer';

function installDiagramCopy(): () => void {
  setDiagramPng((code) => mermaidPngForExport(code));
  return () => setDiagramPng(async () => null);
}

/** Installs all of it; answers the function that removes it again. */
export function installEditorEnvironment(): () => void {
  const removals = [installChangeDelivery(), installViewportParsing(), installEditorFontSize(), installDiagramCopy()];
  return () => {
    for (const remove of removals.reverse()) remove();
  };
}
