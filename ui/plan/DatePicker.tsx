// "Pick a date" where the engine's date input has no picker of its own: a small month
// calendar under the cell's button.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { dayToIso, isoToDay, todayIso, weekdayOfDay } from './calendar';
import { MONTH_NAMES } from './gantt';
import { placeFixedPopup } from './popupPlace';

export interface DatePickerProps {
  anchor: HTMLElement;
  /** The date shown first, ISO. */
  value: string;
  onPick(iso: string): void;
  onClose(): void;
}

function monthStart(iso: string): string {
  return `${iso.slice(0, 7)}-01`;
}

function shiftMonth(first: string, n: number): string {
  const y = Number(first.slice(0, 4));
  const m = Number(first.slice(5, 7)) - 1 + n;
  const yy = y + Math.floor(m / 12);
  const mm = ((m % 12) + 12) % 12;
  return `${String(yy).padStart(4, '0')}-${String(mm + 1).padStart(2, '0')}-01`;
}

export function DatePicker(props: DatePickerProps) {
  const box = useRef<HTMLDivElement>(null);
  const valid = Number.isFinite(isoToDay(props.value));
  const [month, setMonth] = useState(() => monthStart(valid ? props.value : todayIso()));
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    setPos(placeFixedPopup(box.current, props.anchor, 224));
  }, [props.anchor]);
  const { onClose, anchor } = props;
  useEffect(() => {
    const down = (e: PointerEvent) => {
      const t = e.target as Node;
      if (!box.current?.contains(t) && !anchor.contains(t)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [onClose, anchor]);

  const first = isoToDay(month);
  // Weeks start on Monday.
  const lead = (weekdayOfDay(first) + 6) % 7;
  const next = isoToDay(shiftMonth(month, 1));
  const cells: Array<string | null> = [];
  for (let i = 0; i < lead; i++) cells.push(null);
  for (let d = first; d < next; d++) cells.push(dayToIso(d));
  const m = Number(month.slice(5, 7));
  return (
    <div
      ref={box}
      className="plan-date-picker"
      role="dialog"
      aria-label="Pick a date"
      style={{ left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? 'visible' : 'hidden' }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <div className="plan-date-head">
        <button type="button" title="Previous month" onClick={() => setMonth(shiftMonth(month, -1))}>
          ‹
        </button>
        <span>
          {MONTH_NAMES[m - 1]} {month.slice(0, 4)}
        </span>
        <button type="button" title="Next month" onClick={() => setMonth(shiftMonth(month, 1))}>
          ›
        </button>
      </div>
      <div className="plan-date-grid">
        {['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'].map((d) => (
          <span key={d} className="plan-date-dow">
            {d}
          </span>
        ))}
        {cells.map((iso, i) =>
          iso ? (
            <button key={iso} type="button" data-date={iso} className={iso === props.value ? 'active' : undefined} onClick={() => props.onPick(iso)}>
              {Number(iso.slice(8))}
            </button>
          ) : (
            <span key={`e${i}`} />
          ),
        )}
      </div>
      <button type="button" className="plan-date-today" onClick={() => props.onPick(todayIso())}>
        Today
      </button>
    </div>
  );
}
