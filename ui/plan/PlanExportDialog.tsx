// Choosing the columns and the timeline range of a plan export.
import type { Zoom } from './types';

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

export function PlanExportDialog(_props: PlanExportDialogProps) {
  return null;
}
