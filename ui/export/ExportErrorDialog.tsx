// The "Export failed" dialog: the failure's text, ready to copy.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { writeText } from '../shell/clipboard';
import { Modal, useEscape } from '../workspace/prompt';

export interface ExportErrorDialogProps {
  message: string;
  onClose: () => void;
}

const COPIED_MS = 1500;

export function ExportErrorDialog(props: ExportErrorDialogProps) {
  const box = useRef<HTMLTextAreaElement>(null);
  const [copied, setCopied] = useState(false);
  useEscape(props.onClose);
  useLayoutEffect(() => {
    box.current?.focus();
    box.current?.select();
  }, []);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);
  const copy = async () => {
    try {
      await writeText(props.message);
      setCopied(true);
    } catch {
      box.current?.focus();
      box.current?.select();
    }
  };
  return (
    <Modal className="export-error-modal" labelledBy="penrik-export-error-title" onCancel={props.onClose}>
      <button type="button" className="modal-close" aria-label="Close" onClick={props.onClose}>
        ×
      </button>
      <h2 id="penrik-export-error-title" className="modal-title">
        Export failed
      </h2>
      <p className="modal-text">Copy this and send it back so the issue can be fixed:</p>
      <textarea ref={box} className="export-error-text" rows={6} readOnly value={props.message} />
      <div className="modal-actions">
        <button type="button" className="settings-btn" onClick={() => void copy()}>
          {copied ? 'Copied ✓' : 'Copy error'}
        </button>
        <button type="button" className="modal-primary" onClick={props.onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
