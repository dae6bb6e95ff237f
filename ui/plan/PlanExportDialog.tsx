// Choosing the columns and the timeline range of a plan export.
import { useEffect, useState } from 'react';
import type { Zoom } from './types';
import './plan.css';

export interface PlanExportDialogProps {
  format: 'excel' | 'html';
  defaultZoom: Zoom;
  /** The plan's shown extra columns: key and header. */
  extraColumns: { key: string; header: string }[];
  /** The plan's hidden columns (its view.hidden). */
  hidden: string[];
  onExport: (columns: string[], zoom: Zoom) => void;
  onCancel: () => void;
}

const CHOICES: Array<[string, string]> = [
  ['days', 'Days'],
  ['start', 'Start'],
  ['end', 'End'],
  ['percent', '%'],
  ['predecessor', 'Predecessor'],
  ['resource', 'Resource'],
  ['notes', 'Notes'],
];

export function PlanExportDialog(props: PlanExportDialogProps) {
  const all: Array<[string, string]> = [...CHOICES, ...props.extraColumns.map((c): [string, string] => [c.key, c.header])];
  const [checked, setChecked] = useState<Set<string>>(() => new Set(all.map(([k]) => k).filter((k) => !props.hidden.includes(k))));
  const [zoom, setZoom] = useState<Zoom>(props.defaultZoom);
  const { onCancel } = props;
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        onCancel();
      }
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [onCancel]);
  const toggle = (k: string) =>
    setChecked((s) => {
      const n = new Set(s);
      if (n.has(k)) n.delete(k);
      else n.add(k);
      return n;
    });
  const title = `Export Plan (${props.format === 'excel' ? 'Excel' : 'HTML'})`;
  return (
    <div
      className="plan-modal-backdrop"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div className="plan-modal plan-export-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <div className="plan-modal-head">
          <strong>{title}</strong>
          <button type="button" className="plan-modal-close" aria-label="Close" onClick={onCancel}>
            ×
          </button>
        </div>
        <p className="plan-muted">Choose the columns to export (# and Task are always included)</p>
        <div className="plan-export-grid">
          <label>
            <input type="checkbox" checked disabled /> #
          </label>
          <label>
            <input type="checkbox" checked disabled /> Task
          </label>
          {all.map(([k, label]) => (
            <label key={k}>
              <input type="checkbox" checked={checked.has(k)} onChange={() => toggle(k)} />
              {label}
            </label>
          ))}
        </div>
        <p className="plan-muted">Timeline range</p>
        <div className="plan-zoom" role="group" aria-label="Timeline">
          {(['day', 'week', 'month'] as const).map((z) => (
            <button key={z} type="button" className={zoom === z ? 'active' : undefined} aria-pressed={zoom === z} onClick={() => setZoom(z)}>
              {z === 'day' ? 'Day' : z === 'week' ? 'Week' : 'Month'}
            </button>
          ))}
        </div>
        <div className="plan-modal-foot">
          <span />
          <span>
            <button type="button" onClick={onCancel}>
              Cancel
            </button>{' '}
            <button type="button" className="plan-primary" onClick={() => props.onExport(['task', ...all.map(([k]) => k).filter((k) => checked.has(k))], zoom)}>
              Export
            </button>
          </span>
        </div>
      </div>
    </div>
  );
}
