// What the editors need from the page around them: the window listeners that hand
// pending changes over, the channel the background parsing runs through, and the
// text size on the root element. The frame installs it once at start; importing any
// editor module installs nothing.
import { installChangeDelivery } from './changeDelivery';
import { installEditorFontSize } from './editorFontSize';
import { installViewportParsing } from './viewportParsing';

/** Installs all of it; answers the function that removes it again. */
export function installEditorEnvironment(): () => void {
  const removals = [installChangeDelivery(), installViewportParsing(), installEditorFontSize()];
  return () => {
    for (const remove of removals.reverse()) remove();
  };
}
