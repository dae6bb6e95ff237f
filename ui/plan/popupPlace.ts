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

/**
 * Where left and top of 0 put `el`, a fixed-position element, in the window: the
 * window's corner, or the corner of an ancestor that contains its layout, which places
 * fixed elements in its own box. A place in the window less this is the left and top
 * that put `el` there. Reads `el`'s left and top as they are now.
 */
export function fixedOrigin(el: HTMLElement): { left: number; top: number } {
  const r = el.getBoundingClientRect();
  const s = getComputedStyle(el);
  return { left: r.left - (parseFloat(s.left) || 0), top: r.top - (parseFloat(s.top) || 0) };
}

/**
 * The left and top that put `box`, a fixed-position pop-up `width` wide, at its place
 * by `anchor` (see placePopup), wherever its fixed elements are placed from.
 */
export function placeFixedPopup(box: HTMLElement | null, anchor: HTMLElement, width: number): { left: number; top: number } {
  const size = { width, height: box?.offsetHeight ?? 0 };
  const place = placePopup(anchor.getBoundingClientRect(), size, { width: window.innerWidth, height: window.innerHeight });
  const origin = box ? fixedOrigin(box) : { left: 0, top: 0 };
  return { left: place.left - origin.left, top: place.top - origin.top };
}
