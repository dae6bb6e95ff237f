// The file actions that lead the editor's toolbars: Save, Save As and the Export menu.

export interface ExportItem {
  label: string;
  format: string;
}

export interface FileActionsProps {
  canSave: boolean;
  /** Defaults to canSave. */
  canSaveAs?: boolean;
  canExport: boolean;
  exportItems: ExportItem[];
  onSave: () => void;
  onSaveAs: () => void;
  onExport: (format: string) => void;
}

export function FileActions(_props: FileActionsProps) {
  return null;
}
