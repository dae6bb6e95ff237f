// The toolbar of a diagram tab, in the view and in the editor.
import { FileActions } from '../workspace/FileActions';

export interface DiagramToolbarProps {
  mode: 'view' | 'edit';
  canEdit: boolean;
  onMode: (mode: 'view' | 'edit') => void;
  canSave: boolean;
  onSave: () => void;
  pages?: string[];
  page?: number;
  onPage?: (page: number) => void;
  onFullScreen?: () => void;
  onPresent?: () => void;
  onFocus?: () => void;
  focusActive?: boolean;
  status?: string;
  statusTone?: 'normal' | 'warn';
}

export function DiagramToolbar(props: DiagramToolbarProps) {
  const { mode, status = '', focusActive = false } = props;
  const pages = props.pages ?? [];
  return (
    <div className="toolbar lang-toolbar html-toolbar diagram-toolbar" role="toolbar" aria-label="Diagram toolbar">
      <FileActions
        canSave={props.canSave}
        onSave={props.onSave}
        canSaveAs={false}
        onSaveAs={() => {}}
        canExport={false}
        exportItems={[]}
        onExport={() => {}}
      />
      <span className="tb-divider" />
      {props.canEdit ? (
        <div className="segmented" role="group" aria-label="Diagram mode">
          <button
            type="button"
            title="View the diagram"
            className={mode === 'view' ? 'active' : undefined}
            aria-pressed={mode === 'view'}
            onClick={() => props.onMode('view')}
          >
            View
          </button>
          <button
            type="button"
            title="Edit the diagram"
            className={mode === 'edit' ? 'active' : undefined}
            aria-pressed={mode === 'edit'}
            onClick={() => props.onMode('edit')}
          >
            Edit
          </button>
        </div>
      ) : (
        <span className="diagram-readonly" title="Diagrams open read-only in this version">
          View only
        </span>
      )}
      {mode === 'view' && pages.length > 1 && props.onPage ? (
        <label className="diagram-page">
          Page{' '}
          <select value={props.page ?? 0} onChange={(e) => props.onPage?.(Number(e.target.value))}>
            {pages.map((p, i) => (
              <option key={i} value={i}>
                {p}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {mode === 'view' && props.onFullScreen ? (
        <button type="button" className="html-act" title="Full screen, to zoom and pan" onClick={props.onFullScreen}>
          Full screen
        </button>
      ) : null}
      {mode === 'edit' && props.onPresent ? (
        <button
          type="button"
          className="html-act"
          title="Show the diagram full size, page by page (Esc to leave)"
          onClick={props.onPresent}
        >
          Present
        </button>
      ) : null}
      {mode === 'edit' && props.onFocus ? (
        <button
          type="button"
          className="html-act icon-only"
          aria-pressed={focusActive}
          aria-label={focusActive ? 'Show everything again' : 'Give the editor the whole window'}
          title={focusActive ? 'Show everything again' : 'Give the editor the whole window'}
          onClick={props.onFocus}
        >
          ⤢
        </button>
      ) : null}
      <span className="html-toolbar-spacer" />
      {status ? (
        <span
          className={props.statusTone === 'warn' ? 'diagram-savestate diagram-savestate-error' : 'diagram-savestate'}
          aria-live="polite"
        >
          {status}
        </span>
      ) : null}
    </div>
  );
}
