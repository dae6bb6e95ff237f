// A frame of one of the page's own pages that works out of sight: laid out at a
// desktop size (its libraries measure text), never shown, never focused, hidden from
// screen readers.

const HIDDEN_FRAME_STYLE =
  'position:fixed;left:-20000px;top:0;width:1200px;height:900px;border:0;visibility:hidden;pointer-events:none';

/** A new hidden frame of `src` with the given sandbox; the caller puts it into the page. */
export function hiddenFrame(src: string, sandbox: string, title: string): HTMLIFrameElement {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', sandbox);
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.title = title;
  frame.setAttribute('style', HIDDEN_FRAME_STYLE);
  frame.src = src;
  return frame;
}
