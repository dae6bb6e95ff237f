// The pop-up beside a task's Start cell that edits its predecessor list.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { formatPredecessors, parsePredecessors } from './cellText';
import { placeFixedPopup } from './popupPlace';
import type { PlanDependency } from './types';

export interface PredecessorEditorProps {
  anchor: HTMLElement;
  text: string;
  deps: PlanDependency[];
  /** Stores the text; answers it as stored. */
  onCommit(text: string): string;
  onClose(): void;
}

const WIDTH = 256;

export function PredecessorEditor(props: PredecessorEditorProps) {
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(props.text);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useEffect(() => setText(props.text), [props.text]);

  useLayoutEffect(() => {
    setPos(placeFixedPopup(box.current, props.anchor, WIDTH));
  }, [props.anchor]);
  useEffect(() => {
    if (pos) input.current?.focus();
  }, [pos !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const commit = (t: string) => setText(props.onCommit(formatPredecessors(parsePredecessors(t))));
  const { onClose, anchor } = props;
  // Leaving stores what was typed, except by Escape. The editor goes before its field
  // could be left, so the field's own leaving stores nothing then. Leaving by a key
  // hands the focus back to the button that opened the editor first: a focused field
  // taken away from under the keyboard leaves the engine's caret where the editor
  // stood in the table, past its last row, and the engine scrolls both panes down
  // there to show it. A press elsewhere moves the focus itself.
  const leaving = useRef(false);
  const leaveNow = (how: 'escape' | 'enter' | 'press') => {
    leaving.current = true;
    if (how !== 'escape') commit(text);
    if (how !== 'press') {
      if (anchor.isConnected) anchor.focus({ preventScroll: true });
      else input.current?.blur();
    }
    onClose();
  };
  const leave = useRef(leaveNow);
  leave.current = leaveNow;
  useEffect(() => {
    const down = (e: PointerEvent) => {
      const t = e.target as Node;
      if (box.current?.contains(t) || anchor.contains(t)) return;
      leave.current('press');
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') leave.current('escape');
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [anchor]);

  return (
    <div
      ref={box}
      className="plan-pred-editor"
      role="dialog"
      aria-label="Predecessor"
      style={{ width: WIDTH, left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? 'visible' : 'hidden' }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <div className="plan-pred-title">Predecessor</div>
      <input
        ref={input}
        type="text"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (!leaving.current) commit(text);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            leaveNow('enter');
          }
        }}
      />
      <div className="plan-pred-chips">
        {props.deps.map((d) => (
          <span key={d.on} className="plan-pred-chip">
            {formatPredecessors([d])}
            <button type="button" title="Remove" onClick={() => commit(formatPredecessors(props.deps.filter((x) => x.on !== d.on)))}>
              ×
            </button>
          </span>
        ))}
      </div>
      <button
        type="button"
        className="plan-primary"
        onClick={() => {
          commit(text);
          props.onClose();
        }}
      >
        Save
      </button>
    </div>
  );
}
