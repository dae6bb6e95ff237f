// A list row that a horizontal swipe slides open: Delete behind the right
// edge, an optional second action behind the left. A gesture is decided after
// 6 px: mostly sideways moves the row, mostly up or down is left to scrolling.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { ShellIcon } from './shellIcons';

export type SwipeSide = 'left' | 'right' | 'none';

export interface SwipeRowProps {
  reveal: SwipeSide;
  onReveal: (side: SwipeSide) => void;
  onOpen: () => void;
  onDelete: () => void;
  onSecondary?: () => void;
  secondaryIcon?: ReactNode;
  secondaryLabel?: string;
  frontClassName?: string;
  children?: ReactNode;
}

export const ACTION_WIDTH = 76;
const DECIDE_PX = 6;

export function sideOffset(side: SwipeSide): number {
  return side === 'left' ? -ACTION_WIDTH : side === 'right' ? ACTION_WIDTH : 0;
}

interface Gesture {
  x: number;
  y: number;
  direction: 'undecided' | 'horizontal' | 'vertical';
}

export function SwipeRow(props: SwipeRowProps) {
  const { reveal, onReveal, onSecondary } = props;
  const [offset, setOffset] = useState(() => sideOffset(reveal));
  const [dragging, setDragging] = useState(false);
  const gesture = useRef<Gesture | null>(null);
  const direction = useRef<Gesture['direction']>('undecided');
  const moved = useRef(false);
  const offsetRef = useRef(offset);

  const place = (n: number) => {
    offsetRef.current = n;
    setOffset(n);
  };

  useEffect(() => place(sideOffset(reveal)), [reveal]);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    gesture.current = { x: e.clientX, y: e.clientY, direction: 'undecided' };
    direction.current = 'undecided';
    moved.current = false;
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    const dx = e.clientX - g.x;
    const dy = e.clientY - g.y;
    if (direction.current === 'undecided') {
      if (Math.abs(dx) < DECIDE_PX && Math.abs(dy) < DECIDE_PX) return;
      direction.current = Math.abs(dx) > Math.abs(dy) ? 'horizontal' : 'vertical';
      if (direction.current === 'horizontal') {
        setDragging(true);
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          /* a pointer already gone cannot be captured */
        }
      }
    }
    if (direction.current !== 'horizontal') return;
    moved.current = true;
    const max = onSecondary ? ACTION_WIDTH : 0;
    place(Math.max(-ACTION_WIDTH, Math.min(max, sideOffset(reveal) + dx)));
  };

  const onPointerUp = () => {
    if (!gesture.current) return;
    gesture.current = null;
    setDragging(false);
    if (direction.current === 'horizontal') {
      const n = offsetRef.current;
      const side: SwipeSide = n < -ACTION_WIDTH / 2 ? 'left' : onSecondary && n > ACTION_WIDTH / 2 ? 'right' : 'none';
      onReveal(side);
      place(sideOffset(side));
    }
    direction.current = 'undecided';
  };

  const onPointerCancel = () => {
    gesture.current = null;
    direction.current = 'undecided';
    setDragging(false);
    place(sideOffset(reveal));
  };

  const onClick = () => {
    // A mouse sends a click at the end of its drag: the drag has decided already.
    if (moved.current) {
      moved.current = false;
      return;
    }
    if (reveal !== 'none') {
      onReveal('none');
      return;
    }
    props.onOpen();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    onClick();
  };

  const label = props.secondaryLabel ?? 'New KB entry';
  return (
    <div className="m-swipe">
      {onSecondary && offset > 0 && (
        <button type="button" className="m-swipe-action m-swipe-secondary" aria-label={label} title={label} onClick={onSecondary}>
          {props.secondaryIcon ?? <ShellIcon name="bookmark-plus" />}
        </button>
      )}
      {offset < 0 && (
        <button type="button" className="m-swipe-action m-swipe-delete" aria-label="Delete" onClick={props.onDelete}>
          <ShellIcon name="trash" />
        </button>
      )}
      <div
        className={`m-swipe-front${props.frontClassName ? ` ${props.frontClassName}` : ''}`}
        role="button"
        tabIndex={0}
        style={{
          transform: `translateX(${offset}px)`,
          transition: dragging ? 'none' : 'transform 0.15s',
          touchAction: 'pan-y',
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
        onClick={onClick}
        onKeyDown={onKeyDown}
      >
        {props.children}
      </div>
    </div>
  );
}
