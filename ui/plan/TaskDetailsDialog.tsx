// A task's longer texts: description, output, acceptance criteria and risk. Every way
// out of the dialog keeps what was typed.
import { useEffect, useRef, useState } from 'react';
import type { PlanDetails } from './types';

export interface TaskDetailsDialogProps {
  id: number;
  name: string;
  details: PlanDetails | undefined;
  onCommit(details: PlanDetails): void;
  onClose(): void;
}

const FIELDS: Array<{ key: keyof PlanDetails; label: string; icon: string; placeholder: string; height: number }> = [
  { key: 'description', label: 'Description', icon: '📝', placeholder: 'What this task involves…', height: 120 },
  { key: 'output', label: 'Output', icon: '📦', placeholder: 'Deliverable when this task is done…', height: 80 },
  { key: 'acceptance', label: 'Acceptance Criteria', icon: '✅', placeholder: 'What counts as accepted…', height: 80 },
  { key: 'risk', label: 'Risk', icon: '⚠', placeholder: 'Risks / things to watch…', height: 80 },
];

const EMPTY: PlanDetails = { description: '', output: '', acceptance: '', risk: '' };

export function TaskDetailsDialog(props: TaskDetailsDialogProps) {
  const [texts, setTexts] = useState<PlanDetails>(() => ({ ...EMPTY, ...(props.details ?? {}) }));
  const latest = useRef(texts);
  latest.current = texts;
  const first = useRef<HTMLTextAreaElement>(null);
  useEffect(() => first.current?.focus(), []);

  const commit = () => props.onCommit(latest.current);
  const close = () => {
    commit();
    props.onClose();
  };

  return (
    <div
      className="plan-modal-backdrop"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div
        className="plan-modal plan-details"
        role="dialog"
        aria-modal="true"
        aria-label={`Details: ${props.name}`}
        onKeyDown={(e) => {
          if (e.key === 'Escape' || (e.key === 'Enter' && (e.ctrlKey || e.metaKey))) {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <div className="plan-modal-head">
          <span className="plan-muted">#{props.id}</span> <strong>{props.name || '(untitled)'}</strong>
          <button type="button" className="plan-modal-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        {FIELDS.map((f, i) => (
          <label key={f.key} className="plan-details-field">
            <span>
              <span aria-hidden="true">{f.icon}</span> {f.label}
            </span>
            <textarea
              ref={i === 0 ? first : undefined}
              style={{ minHeight: f.height }}
              placeholder={f.placeholder}
              value={texts[f.key]}
              onChange={(e) => setTexts({ ...latest.current, [f.key]: e.target.value })}
              onBlur={commit}
            />
          </label>
        ))}
        <div className="plan-modal-foot">
          <span className="plan-muted">Esc / click outside = close · Ctrl+Enter = save and close</span>
          <button type="button" className="plan-primary" onClick={close}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
