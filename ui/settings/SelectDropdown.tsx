// The dropdown of the settings dialog: a trigger button and a floating list, with an
// optional search that can also offer the typed text itself as a choice.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { grabKeys } from './keyGrab';

export interface SelectOption {
  value: string;
  label: string;
  note?: string;
  style?: CSSProperties;
  /** Dimmed, and never matches a search. */
  quiet?: boolean;
}

export interface SelectDropdownProps {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  ariaLabel: string;
  disabled?: boolean;
  searchable?: boolean;
  searchPlaceholder?: string;
  /** The option made from a typed text that matches no label. */
  customOption?: (text: string) => SelectOption;
  /** What the trigger shows instead of the chosen option's label. */
  display?: ReactNode;
  className?: string;
}

const GAP = 4;
const MIN_ROOM_BELOW = 260;
const MAX_WIDTH = 360;
const MAX_HEIGHT = 300;
const MAX_HEIGHT_SEARCH = 344;
const EDGE = 12;

export interface PopPlacement {
  top?: number;
  bottom?: number;
  left: number;
  minWidth: number;
  maxWidth: number;
  maxHeight: number;
  above: boolean;
}

/** Where the list goes for a trigger at `rect` in a window of `viewHeight`. */
export function placePop(
  rect: { top: number; bottom: number; left: number; width: number },
  viewHeight: number,
  searchable: boolean,
): PopPlacement {
  const below = viewHeight - rect.bottom;
  const above = below < MIN_ROOM_BELOW && rect.top > below;
  const room = (above ? rect.top : below) - GAP;
  const maxHeight = Math.max(0, Math.min(searchable ? MAX_HEIGHT_SEARCH : MAX_HEIGHT, room - EDGE));
  return {
    ...(above ? { bottom: viewHeight - rect.top + GAP } : { top: rect.bottom + GAP }),
    left: rect.left,
    minWidth: rect.width,
    maxWidth: Math.max(rect.width, MAX_WIDTH),
    maxHeight,
    above,
  };
}

/** The options a search shows: labels containing the text; quiet ones only without a search. */
export function visibleOptions(
  options: SelectOption[],
  query: string,
  customOption?: (text: string) => SelectOption,
): SelectOption[] {
  const text = query.trim();
  const needle = text.toLowerCase();
  if (!needle) return options;
  const shown = options.filter((o) => !o.quiet && o.label.toLowerCase().includes(needle));
  if (customOption && !options.some((o) => o.label === text)) shown.push(customOption(text));
  return shown;
}

let nextId = 1;

export function SelectDropdown(props: SelectDropdownProps) {
  const { value, options, onChange, searchable = false, customOption } = props;
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [place, setPlace] = useState<PopPlacement | null>(null);
  const [listId] = useState(() => `sd-list-${nextId++}`);
  const trigger = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const search = useRef<HTMLInputElement>(null);

  const shown = open ? visibleOptions(options, query, customOption) : [];
  const chosen = options.find((o) => o.value === value);

  const close = (refocus: boolean) => {
    setOpen(false);
    setQuery('');
    if (refocus) trigger.current?.focus();
  };

  const openList = () => {
    if (props.disabled || open) return;
    const at = options.findIndex((o) => o.value === value);
    setHighlight(at >= 0 ? at : 0);
    setQuery('');
    setOpen(true);
  };

  const choose = (o: SelectOption | undefined) => {
    if (!o) return;
    onChange(o.value);
    close(true);
  };

  // Placement follows the trigger; the list lives in the top layer with the dialog.
  useLayoutEffect(() => {
    if (!open || !trigger.current) return;
    setPlace(placePop(trigger.current.getBoundingClientRect(), window.innerHeight, searchable));
    if (searchable) search.current?.focus();
    else list.current?.focus();
  }, [open, searchable]);

  useEffect(() => {
    if (!open) return;
    const release = grabKeys();
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (pop.current?.contains(t) || trigger.current?.contains(t)) return;
      close(false);
    };
    const onScroll = (e: Event) => {
      if (pop.current?.contains(e.target as Node)) return;
      close(false);
    };
    const onResize = () => close(false);
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', onResize);
    return () => {
      release();
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', onResize);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const el = list.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`);
    el?.scrollIntoView?.({ block: 'nearest' });
  }, [open, highlight]);

  const onListKey = (e: ReactKeyboardEvent) => {
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        setHighlight((h) => Math.min(h + 1, shown.length - 1));
        break;
      case 'ArrowUp':
        e.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        break;
      case 'Enter':
        e.preventDefault();
        choose(shown[highlight]);
        break;
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        close(true);
        break;
      case 'Tab':
        close(false);
        break;
    }
  };

  const container = trigger.current?.closest('dialog') ?? document.body;

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={`sd-trigger ${props.className ?? ''}`.trim()}
        aria-label={props.ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={(e) => {
          if (!open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            openList();
          }
        }}
      >
        <span className="sd-value" style={chosen?.style}>
          {props.display ?? (chosen ? chosen.label : value)}
        </span>
        <svg className="sd-chevron" width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
          <path d="M3 4.5 6 7.5 9 4.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
        </svg>
      </button>
      {open &&
        createPortal(
          <div
            ref={pop}
            className={`sd-pop${place?.above ? ' sd-above' : ''}`}
            style={
              place
                ? {
                    position: 'fixed',
                    top: place.top,
                    bottom: place.bottom,
                    left: place.left,
                    minWidth: place.minWidth,
                    maxWidth: place.maxWidth,
                    maxHeight: place.maxHeight,
                  }
                : { position: 'fixed', visibility: 'hidden' }
            }
            onKeyDown={onListKey}
          >
            {searchable && (
              <input
                ref={search}
                className="sd-search"
                type="text"
                aria-label={props.searchPlaceholder ?? 'Search'}
                placeholder={props.searchPlaceholder ?? 'Search'}
                value={query}
                aria-controls={listId}
                onChange={(e) => {
                  setQuery(e.target.value);
                  setHighlight(0);
                }}
              />
            )}
            <ul ref={list} id={listId} className="sd-list" role="listbox" aria-label={props.ariaLabel} tabIndex={-1}>
              {shown.length === 0 && <li className="sd-empty">Nothing matches</li>}
              {shown.map((o, i) => (
                <li
                  key={`${o.value}\u0000${o.label}`}
                  role="option"
                  data-index={i}
                  aria-selected={o.value === value}
                  className={`sd-option${i === highlight ? ' sd-active' : ''}${o.quiet ? ' sd-quiet' : ''}`}
                  onMouseEnter={() => setHighlight(i)}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => choose(o)}
                >
                  <span className="sd-label" style={o.style}>
                    {o.label}
                  </span>
                  {o.note && (
                    <span className="sd-note" style={o.style}>
                      {o.note}
                    </span>
                  )}
                  {o.value === value && (
                    <span className="sd-check" aria-hidden="true">
                      ✓
                    </span>
                  )}
                </li>
              ))}
            </ul>
          </div>,
          container,
        )}
    </>
  );
}
