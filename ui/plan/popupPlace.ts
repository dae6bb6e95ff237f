// Where a pop-up anchored to a button goes: right-aligned to it, under it, or above
// it when it would come too close to the window's bottom.
export function placePopup(
  anchor: { left: number; right: number; top: number; bottom: number },
  size: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(8, Math.min(anchor.right - size.width, win.width - 8 - size.width));
  let top = anchor.bottom + 4;
  if (top + size.height > win.height - 8) top = Math.max(8, anchor.top - 4 - size.height);
  return { left, top };
}
