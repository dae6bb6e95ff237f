// The "Export failed" dialog: the failure's text, ready to copy.

export interface ExportErrorDialogProps {
  message: string;
  onClose: () => void;
}

export function ExportErrorDialog(_props: ExportErrorDialogProps) {
  return null;
}
