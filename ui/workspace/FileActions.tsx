// The file actions that lead the editor's toolbars: Save, Save As and the Export menu.
// Presses never take the focus from the editor, so its selection stays.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import '../export/export.css';
import { LineIcon } from './LineIcon';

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

const keepFocus = (e: MouseEvent) => e.preventDefault();

export function FileActions(props: FileActionsProps) {
  const [open, setOpen] = useState(false);
  const group = useRef<HTMLDivElement>(null);
  const canSaveAs = props.canSaveAs ?? props.canSave;

  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent | globalThis.MouseEvent) => {
      if (!group.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  useEffect(() => {
    if (!props.canExport) setOpen(false);
  }, [props.canExport]);

  return (
    <div className="file-actions" ref={group}>
      <button type="button" className="tb-btn" title="Save (Ctrl+S)" aria-label="Save" disabled={!props.canSave} onMouseDown={keepFocus} onClick={props.onSave}>
        <LineIcon size={16}>
          <path d="M6 4h10l4 4v10a2 2 0 0 1 -2 2h-12a2 2 0 0 1 -2 -2v-12a2 2 0 0 1 2 -2" />
          <path d="M12 14m-2 0a2 2 0 1 0 4 0a2 2 0 1 0 -4 0" />
          <path d="M14 4l0 4l-6 0l0 -4" />
        </LineIcon>
      </button>
      <button type="button" className="tb-btn" title="Save As (Ctrl+Shift+S)" aria-label="Save As" disabled={!canSaveAs} onMouseDown={keepFocus} onClick={props.onSaveAs}>
        <LineIcon size={16}>
          <path d="M12 20h-6a2 2 0 0 1 -2 -2v-12a2 2 0 0 1 2 -2h8l4 4v4" />
          <path d="M14 4l0 4l-6 0l0 -4" />
          <path d="M16 19h6" />
          <path d="M19 16v6" />
        </LineIcon>
      </button>
      <div className="file-actions-export">
        <button
          type="button"
          className={`tb-btn file-actions-trigger${open ? ' open' : ''}`}
          title="Export"
          aria-haspopup="menu"
          aria-expanded={open}
          disabled={!props.canExport}
          onMouseDown={keepFocus}
          onClick={() => setOpen((o) => !o)}
        >
          <LineIcon size={16}>
            <path d="M14 3v4a1 1 0 0 0 1 1h4" />
            <path d="M11.5 21h-4.5a2 2 0 0 1 -2 -2v-14a2 2 0 0 1 2 -2h7l5 5v5m-5 6h7m-3 -3l3 3l-3 3" />
          </LineIcon>
          <span>Export</span>
        </button>
        {open && (
          <div className="file-actions-menu" role="menu">
            {props.exportItems.map((item) => (
              <button
                key={item.format}
                type="button"
                role="menuitem"
                onMouseDown={keepFocus}
                onClick={() => {
                  setOpen(false);
                  props.onExport(item.format);
                }}
              >
                {item.label}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
