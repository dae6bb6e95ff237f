// The outline of the open document on the phone: a panel on wide screens (docked
// beside the text when pinned and there is room), a bottom sheet on narrow ones
// that a drag of its handle past 80 px closes.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { OutlinePanel } from '../editor/OutlinePanel';
import type { OutlineHeading } from '../editor/MarkdownEditor';
import { OUTLINE_WIDTH } from './editorTools';

export const WIDE_QUERY = '(min-width: 700px) and (min-height: 500px)';
export const SHEET_CLOSE_DRAG = 80;

/** Whether the phone layout shows two panes; follows the window. */
export function useWideLayout(): boolean {
  const [wide, setWide] = useState(() => typeof window.matchMedia === 'function' && window.matchMedia(WIDE_QUERY).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const mq = window.matchMedia(WIDE_QUERY);
    const on = () => setWide(mq.matches);
    on();
    mq.addEventListener?.('change', on);
    return () => mq.removeEventListener?.('change', on);
  }, []);
  return wide;
}

/** Where a dragged sheet ends: closed past 80 px down, else back in place. */
export function sheetDragCloses(dy: number): boolean {
  return Math.max(0, dy) > SHEET_CLOSE_DRAG;
}

export interface MobileOutlineProps {
  wide: boolean;
  canDock: boolean;
  headings: OutlineHeading[];
  reading: number;
  depth: number;
  onDepth: (depth: number) => void;
  pinned: boolean;
  onTogglePin: () => void;
  folded: ReadonlySet<string>;
  onFolded: (folded: Set<string>) => void;
  onJump: (index: number) => void;
  onClose: () => void;
}

export function MobileOutline(props: MobileOutlineProps) {
  const common = {
    headings: props.headings,
    reading: props.reading,
    depth: props.depth,
    onDepth: props.onDepth,
    onClose: props.onClose,
    onJump: props.onJump,
    folded: props.folded,
    onFolded: props.onFolded,
  };
  if (props.wide) {
    const docked = props.pinned && props.canDock;
    return (
      <div className={docked ? 'm-outline m-outline-docked' : 'm-outline m-outline-floating'} data-docked={docked ? 'true' : 'false'}>
        <OutlinePanel {...common} pinned={props.pinned} onTogglePin={props.onTogglePin} canPin={props.canDock} width={OUTLINE_WIDTH} />
      </div>
    );
  }
  return <MobileOutlineSheet {...common} />;
}

function MobileOutlineSheet(props: Omit<MobileOutlineProps, 'wide' | 'canDock' | 'pinned' | 'onTogglePin'>) {
  const [dy, setDy] = useState(0);
  const start = useRef<{ y: number; id: number } | null>(null);
  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    start.current = { y: e.clientY, id: e.pointerId };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const move = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!start.current) return;
    setDy(Math.max(0, e.clientY - start.current.y));
  };
  const up = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!start.current) return;
    const moved = e.clientY - start.current.y;
    start.current = null;
    setDy(0);
    if (sheetDragCloses(moved)) props.onClose();
  };
  return (
    <div className="m-outline-sheet-wrap">
      <div className="m-sheet-backdrop" onClick={props.onClose} />
      <div
        className={dy > 0 ? 'm-outline-sheet dragging' : 'm-outline-sheet'}
        role="dialog"
        aria-modal="true"
        aria-label="Outline"
        style={dy > 0 ? { transform: `translateY(${dy}px)` } : undefined}
      >
        <div className="m-sheet-handle" onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
          <span />
        </div>
        <OutlinePanel {...props} pinned={false} onTogglePin={() => {}} canPin={false} width={0} variant="sheet" />
      </div>
    </div>
  );
}
