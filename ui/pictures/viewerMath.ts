// The picture viewer's arithmetic: fitting, zooming at a point and wheel steps.

export const MIN_SCALE = 0.05;
export const MAX_SCALE = 8;
export const STEP = 1.25;
const MARGIN = 48;

export interface View {
  scale: number;
  /** Where the item's top-left corner sits in the stage, in stage pixels. */
  x: number;
  y: number;
}

export function clampScale(s: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));
}

/** The scale that fits the item in the stage: at most 4 for diagrams, 1 for pictures. */
export function fitScale(stageW: number, stageH: number, itemW: number, itemH: number, kind: 'image' | 'diagram'): number {
  if (itemW <= 0 || itemH <= 0) return 1;
  const s = Math.min((stageW - MARGIN) / itemW, (stageH - MARGIN) / itemH);
  return Math.max(MIN_SCALE, Math.min(kind === 'diagram' ? 4 : 1, s));
}

/** The item at `scale`, centred in the stage. */
export function centred(stageW: number, stageH: number, itemW: number, itemH: number, scale: number): View {
  return { scale, x: (stageW - itemW * scale) / 2, y: (stageH - itemH * scale) / 2 };
}

/** Zooms to `scale` (clamped) keeping the stage point (px, py) over the same spot of the item. */
export function zoomAt(v: View, scale: number, px: number, py: number): View {
  const next = clampScale(scale);
  const ratio = next / v.scale;
  return { scale: next, x: px - (px - v.x) * ratio, y: py - (py - v.y) * ratio };
}

/** The zoom factor of a wheel event. */
export function wheelFactor(delta: number, deltaMode: number, ctrl: boolean): number {
  const px = deltaMode === 1 ? delta * 33 : deltaMode === 2 ? delta * 400 : delta;
  if (ctrl && Math.abs(px) < 40) return Math.exp(-px * 0.01);
  return Math.exp(-Math.sign(px) * Math.min(Math.abs(px), 100) * 0.0012);
}

/** A diagram's natural size: its view box when that holds four numbers with positive size. */
export function diagramSize(viewBox: string | null, drawnW: number, drawnH: number): { w: number; h: number } {
  const nums = (viewBox ?? '').trim().split(/[\s,]+/).map(Number);
  if (nums.length === 4 && nums.every(Number.isFinite) && nums[2] > 0 && nums[3] > 0) return { w: nums[2], h: nums[3] };
  if (drawnW > 0 && drawnH > 0) return { w: drawnW, h: drawnH };
  return { w: 600, h: 400 };
}
