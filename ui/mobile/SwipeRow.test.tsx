// The swipe row under synthetic pointer events: the 6 px decision, the ±76 and
// ±38 px steps, vertical drags left to scrolling, and taps on a revealed row.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { SwipeRow, type SwipeSide } from './SwipeRow';

const captured: number[] = [];

beforeAll(() => {
  // jsdom has neither pointer events nor pointer capture.
  if (typeof window.PointerEvent === 'undefined') {
    class PointerEventShim extends MouseEvent {
      pointerId: number;
      pointerType: string;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 1;
        this.pointerType = init.pointerType ?? 'touch';
      }
    }
    window.PointerEvent = PointerEventShim as unknown as typeof PointerEvent;
  }
  Element.prototype.setPointerCapture = function (id: number) {
    captured.push(id);
  };
});

afterEach(() => {
  cleanup();
  captured.length = 0;
});

function Harness(props: { secondary?: boolean; start?: SwipeSide; log: (...args: unknown[]) => void }) {
  const [reveal, setReveal] = useState<SwipeSide>(props.start ?? 'none');
  return (
    <SwipeRow
      reveal={reveal}
      onReveal={(side) => {
        props.log('reveal', side);
        setReveal(side);
      }}
      onOpen={() => props.log('open')}
      onDelete={() => props.log('delete')}
      onSecondary={props.secondary ? () => props.log('secondary') : undefined}
    >
      row
    </SwipeRow>
  );
}

const front = () => screen.getByRole('button', { name: 'row' });
const offset = () => Number(/translateX\((-?[\d.]+)px\)/.exec(front().style.transform)?.[1]);

/** A drag from (100, 100) through the given points, released at the last. */
function drag(points: Array<[number, number]>, end: 'up' | 'cancel' = 'up') {
  fireEvent.pointerDown(front(), { clientX: 100, clientY: 100, pointerId: 7 });
  for (const [dx, dy] of points) fireEvent.pointerMove(front(), { clientX: 100 + dx, clientY: 100 + dy, pointerId: 7 });
  if (end === 'up') fireEvent.pointerUp(front(), { clientX: 100, clientY: 100, pointerId: 7 });
  else fireEvent.pointerCancel(front(), { pointerId: 7 });
}

describe('SwipeRow', () => {
  it.each([
    // [drag, second action, revealed side after, offset after]
    ['left 50 px', [[-20, 0], [-50, 2]], false, 'left', -76],
    ['left 38 px exactly', [[-38, 0]], false, 'none', 0],
    ['left 200 px', [[-200, 0]], false, 'left', -76],
    ['left 20 px', [[-20, 0]], false, 'none', 0],
    ['right 50 px without a second action', [[50, 0]], false, 'none', 0],
    ['right 50 px with a second action', [[50, 0]], true, 'right', 76],
    ['right 39 px with a second action', [[39, 0]], true, 'right', 76],
  ] as const)('%s', (_name, points, secondary, side, after) => {
    const log = vi.fn();
    render(<Harness secondary={secondary} log={log} />);
    drag(points as unknown as Array<[number, number]>);
    expect(log).toHaveBeenCalledWith('reveal', side);
    expect(offset()).toBe(after);
    expect(captured).toEqual([7]);
  });

  it('follows the finger within its bounds while dragging', () => {
    render(<Harness log={vi.fn()} />);
    fireEvent.pointerDown(front(), { clientX: 100, clientY: 100 });
    fireEvent.pointerMove(front(), { clientX: 70, clientY: 101 });
    expect(offset()).toBe(-30);
    fireEvent.pointerMove(front(), { clientX: 300, clientY: 101 });
    expect(offset()).toBe(0);
    fireEvent.pointerMove(front(), { clientX: 0, clientY: 101 });
    expect(offset()).toBe(-76);
  });

  it('leaves moves under 6 px and mostly vertical drags to scrolling', () => {
    const log = vi.fn();
    render(<Harness log={log} />);
    drag([[5, 5], [-5, -5]]);
    drag([[10, 20], [-60, 22]]);
    expect(offset()).toBe(0);
    expect(captured).toEqual([]);
    expect(log).not.toHaveBeenCalledWith('reveal', expect.anything());
    // A tap after a vertical drag still opens.
    fireEvent.click(front());
    expect(log).toHaveBeenCalledWith('open');
  });

  it('a short sideways drag springs back and its click does not open', () => {
    const log = vi.fn();
    render(<Harness log={log} />);
    drag([[-20, 0]]);
    fireEvent.click(front());
    expect(offset()).toBe(0);
    expect(log).not.toHaveBeenCalledWith('open');
  });

  it('a tap on a revealed row only closes it', () => {
    const log = vi.fn();
    render(<Harness start="left" log={log} />);
    expect(screen.getByRole('button', { name: 'Delete' })).toBeTruthy();
    fireEvent.click(front());
    expect(log.mock.calls).toEqual([['reveal', 'none']]);
    expect(offset()).toBe(0);
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
  });

  it('the click that ends a drag neither opens nor closes what the drag revealed', () => {
    const log = vi.fn();
    render(<Harness log={log} />);
    drag([[-60, 0]]);
    fireEvent.click(front());
    expect(offset()).toBe(-76);
    expect(log.mock.calls).toEqual([['reveal', 'left']]);
    // The next tap is a tap again.
    fireEvent.pointerDown(front(), { clientX: 100, clientY: 100 });
    fireEvent.pointerUp(front(), { clientX: 100, clientY: 100 });
    fireEvent.click(front());
    expect(log.mock.calls).toEqual([['reveal', 'left'], ['reveal', 'none']]);
  });

  it('a cancelled drag goes back to the revealed side', () => {
    const log = vi.fn();
    render(<Harness start="left" log={log} />);
    drag([[40, 0]], 'cancel');
    expect(offset()).toBe(-76);
    expect(log).not.toHaveBeenCalled();
  });

  it('shows each action only on its side and calls it', () => {
    const log = vi.fn();
    render(<Harness secondary log={log} />);
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    drag([[60, 0]]);
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'New KB entry' }));
    expect(log).toHaveBeenCalledWith('secondary');
    // A tap closes it again.
    fireEvent.pointerDown(front(), { clientX: 100, clientY: 100 });
    fireEvent.pointerUp(front(), { clientX: 100, clientY: 100 });
    act(() => void fireEvent.click(front()));
    drag([[-60, 0]]);
    expect(screen.queryByRole('button', { name: 'New KB entry' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(log).toHaveBeenCalledWith('delete');
    expect(front().style.touchAction).toBe('pan-y');
  });
});
