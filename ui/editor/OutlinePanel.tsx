// The outline panel: the document's headings as rows to jump to, folded by key,
// limited to a depth, floating over the text or docked beside it. Long outlines
// draw only the rows in view.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import type { OutlineHeading } from './outline';
import { MIN_WIDTH, activeRow, foldedIndices, headingKeys, outlineRows } from './outlineModel';
import './outline.css';

export const OUTLINE_ROW_HEIGHT = 28;

export interface OutlinePanelProps {
  headings: OutlineHeading[];
  reading: number;
  depth: number;
  onDepth: (depth: number) => void;
  pinned: boolean;
  onTogglePin: () => void;
  canPin?: boolean;
  onClose: () => void;
  onJump: (index: number) => void;
  folded: ReadonlySet<string>;
  onFolded: (folded: Set<string>) => void;
  focusOnOpen?: boolean;
  width?: number;
  onWidth?: (width: number) => void;
  variant?: 'panel' | 'sheet';
}

const DEPTHS: Array<[number, string]> = [
  [1, 'H1 only'],
  [2, 'Up to H2'],
  [3, 'Up to H3'],
  [4, 'Up to H4'],
  [5, 'Up to H5'],
  [6, 'Up to H6'],
];

/** The width while dragging the separator: wider to the left, within 200 and 45% of the container. */
export function dragWidth(startWidth: number, startX: number, x: number, containerWidth: number | null): number {
  const max = (containerWidth ?? 1200) * 0.45;
  return Math.round(Math.min(max, Math.max(MIN_WIDTH, startWidth + (startX - x))));
}

/** The panel; it draws again only when one of its props changes. */
export const OutlinePanel = memo(OutlinePanelBody);

function OutlinePanelBody(props: OutlinePanelProps) {
  const { headings, depth, folded, variant = 'panel', canPin = true } = props;
  const sheet = variant === 'sheet';
  const docked = props.pinned && canPin && !sheet;
  const keys = useMemo(() => headingKeys(headings), [headings]);
  const foldedAt = useMemo(() => foldedIndices(headings, folded), [headings, folded]);
  const result = useMemo(() => outlineRows(headings, depth, foldedAt), [headings, depth, foldedAt]);
  const rows = result.rows;
  const active = activeRow(headings, rows, props.reading);
  const activePos = rows.findIndex((r) => r.index === active);
  const [focusPos, setFocusPos] = useState<number | null>(null);
  const tabStop = activePos >= 0 ? activePos : 0;
  const scrollRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => OUTLINE_ROW_HEIGHT,
    overscan: 10,
    // Rows show on the first paint, before the list has been measured.
    initialRect: { width: 290, height: 600 },
    getItemKey: (i) => keys[rows[i]?.index ?? 0] ?? i,
  });

  // The active row comes into view whenever it changes.
  useEffect(() => {
    if (activePos >= 0) virtualizer.scrollToIndex(activePos, { align: 'auto' });
  }, [activePos]); // eslint-disable-line react-hooks/exhaustive-deps

  const focusRow = (pos: number) => {
    if (rows.length === 0) return;
    const p = Math.max(0, Math.min(rows.length - 1, pos));
    virtualizer.scrollToIndex(p, { align: 'auto' });
    setFocusPos(p);
  };

  useLayoutEffect(() => {
    if (focusPos === null) return;
    const el = scrollRef.current?.querySelector<HTMLElement>(`[data-pos="${focusPos}"]`);
    if (el) {
      el.focus();
      setFocusPos(null);
    }
  });

  useEffect(() => {
    if (props.focusOnOpen) {
      if (rows.length > 0) focusRow(tabStop);
      else rootRef.current?.focus();
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A long note's headings arrive after the panel opened: when the panel itself still
  // holds the focus, its first rows take it, so the keys move through them at once.
  const hadRows = useRef(rows.length > 0);
  useEffect(() => {
    const had = hadRows.current;
    hadRows.current = rows.length > 0;
    if (!had && rows.length > 0 && document.activeElement === rootRef.current) focusRow(tabStop);
  }); // eslint-disable-line react-hooks/exhaustive-deps

  const toggleFold = (index: number) => {
    const key = keys[index];
    const next = new Set(folded);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    props.onFolded(next);
  };

  const onRowKey = (e: KeyboardEvent<HTMLButtonElement>, pos: number) => {
    const row = rows[pos];
    switch (e.key) {
      case 'ArrowDown':
        focusRow(pos + 1);
        break;
      case 'ArrowUp':
        focusRow(pos - 1);
        break;
      case 'Home':
        focusRow(0);
        break;
      case 'End':
        focusRow(rows.length - 1);
        break;
      case 'ArrowRight':
        if (row.hasChildren && row.collapsed) toggleFold(row.index);
        break;
      case 'ArrowLeft':
        if (row.hasChildren && !row.collapsed) toggleFold(row.index);
        else if (row.parent >= 0) {
          const parentPos = rows.findIndex((r) => r.index === row.parent);
          if (parentPos >= 0) focusRow(parentPos);
        }
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  // Escape closes a floating panel; a docked one closes only by its button or a toggle.
  // The keys that move between rows also work while the panel or its list holds the
  // focus rather than a row (a click on its empty part, or rows that came late).
  const onPanelKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && !docked) {
      e.preventDefault();
      e.stopPropagation();
      props.onClose();
      return;
    }
    if (e.target !== rootRef.current && e.target !== scrollRef.current) return;
    const last = rows.length - 1;
    const to = e.key === 'ArrowDown' ? tabStop : e.key === 'Home' ? 0 : e.key === 'End' || e.key === 'ArrowUp' ? last : null;
    if (to === null || rows.length === 0) return;
    e.preventDefault();
    focusRow(to);
  };

  const drag = useRef<{ x: number; width: number } | null>(null);
  const onSeparatorDown = (e: PointerEvent<HTMLDivElement>) => {
    if (!props.onWidth) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, width: props.width ?? rootRef.current?.offsetWidth ?? 290 };
  };
  const onSeparatorMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current || !props.onWidth) return;
    const container = rootRef.current?.parentElement?.clientWidth || null;
    props.onWidth(dragWidth(drag.current.width, drag.current.x, e.clientX, container));
  };
  const onSeparatorUp = () => {
    drag.current = null;
  };

  // A docked panel makes room for itself beside the text.
  useLayoutEffect(() => {
    const parent = rootRef.current?.parentElement;
    if (docked && props.width) parent?.style.setProperty('--outline-width', `${props.width}px`);
  }, [docked, props.width]);

  const hidden = result.tooDeep + result.foldedAway;
  const kind = sheet ? 'outline-panel--sheet' : docked ? 'outline-panel--docked' : 'outline-panel--floating';
  return (
    <aside
      ref={rootRef}
      className={`outline-panel ${kind}`}
      aria-label="Outline"
      tabIndex={-1}
      style={!sheet && props.width ? { width: props.width } : undefined}
      onKeyDown={onPanelKey}
    >
      {docked && props.onWidth ? (
        <div
          className="outline-resize"
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize outline"
          onPointerDown={onSeparatorDown}
          onPointerMove={onSeparatorMove}
          onPointerUp={onSeparatorUp}
          onPointerCancel={onSeparatorUp}
        />
      ) : null}
      <div className="outline-head">
        <span className="outline-title">Outline</span>
        <select
          id="outline-depth"
          className="outline-depth"
          aria-label="How deep the outline goes"
          value={depth}
          onChange={(e) => props.onDepth(Number(e.target.value))}
        >
          {DEPTHS.map(([n, label]) => (
            <option key={n} value={n}>
              {label}
            </option>
          ))}
        </select>
        {canPin && !sheet ? (
          <button
            type="button"
            className={`outline-pin${props.pinned ? ' active' : ''}`}
            title={props.pinned ? 'Unpin: hide after choosing a heading' : 'Pin: keep the outline open'}
            aria-label={props.pinned ? 'Unpin: hide after choosing a heading' : 'Pin: keep the outline open'}
            aria-pressed={props.pinned}
            onClick={props.onTogglePin}
          >
            📌
          </button>
        ) : null}
        <button
          type="button"
          className="outline-close"
          title={docked ? 'Close' : 'Close (Esc)'}
          aria-label="Close"
          onClick={props.onClose}
        >
          ×
        </button>
      </div>
      <div className="outline-body" ref={scrollRef} role="tree" aria-label="Headings">
        {headings.length === 0 ? (
          <p className="outline-empty">No headings yet. Lines that start with # appear here.</p>
        ) : rows.length === 0 ? (
          <p className="outline-empty">Nothing at this depth. Try a deeper level.</p>
        ) : (
          <div className="outline-rows" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const row = rows[item.index];
              const pos = item.index;
              return (
                <button
                  key={item.key}
                  type="button"
                  className={`outline-row outline-row-l${row.level}`}
                  data-index={row.index}
                  data-pos={pos}
                  title={row.text}
                  aria-current={row.index === active ? 'true' : undefined}
                  tabIndex={pos === tabStop ? 0 : -1}
                  style={{ top: item.start, height: OUTLINE_ROW_HEIGHT, paddingLeft: 4 + 14 * row.indent }}
                  onKeyDown={(e) => onRowKey(e, pos)}
                  onClick={() => props.onJump(row.index)}
                >
                  <span
                    className={`outline-chev${row.hasChildren ? (row.collapsed ? '' : ' open') : ' none'}`}
                    role={row.hasChildren ? 'button' : undefined}
                    aria-label={row.hasChildren ? (row.collapsed ? 'Expand' : 'Collapse') : undefined}
                    onClick={(e) => {
                      if (!row.hasChildren) return;
                      e.stopPropagation();
                      toggleFold(row.index);
                    }}
                  >
                    {row.hasChildren ? '›' : ''}
                  </span>
                  <span className="outline-label">{row.text}</span>
                  <span className="outline-level">H{row.level}</span>
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="outline-foot">
        <span>
          {headings.length > 0 ? `${headings.length} headings${hidden !== 0 ? ` · ${hidden} hidden` : ''}` : ''}
        </span>
        {!sheet ? (
          <span className="outline-keys">
            <kbd>↑</kbd>
            <kbd>↓</kbd>
            <kbd>Enter</kbd>
          </span>
        ) : null}
      </div>
    </aside>
  );
}

/** The outline toggle of the toolbars. */
export function OutlineToggle(props: { open: boolean; onToggle: () => void; shortcut: string }) {
  const title = `Outline (${props.shortcut})`;
  return (
    <button
      type="button"
      className={`tb-btn tb-outline${props.open ? ' active' : ''}`}
      data-outline-toggle=""
      title={title}
      aria-label={title}
      aria-pressed={props.open}
      onMouseDown={(e) => e.preventDefault()}
      onClick={props.onToggle}
    >
      ☰
    </button>
  );
}

export function outlineShortcutLabel(mac = typeof navigator !== 'undefined' && /Mac/.test(navigator.userAgent)): string {
  return mac ? '⌘⇧I' : 'Ctrl+Shift+I';
}
