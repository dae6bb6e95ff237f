// The toolbar of a diagram tab, shared by the view and the editor.
import { FileActions } from '../workspace/FileActions';
import { Icon } from './icons';

export interface DiagramToolbarProps {
  mode: 'view' | 'edit';
  canEdit: boolean;
  onMode: (mode: 'view' | 'edit') => void;
  canSave: boolean;
  onSave: () => void;
  /** The page names. */
  pages?: string[];
  page?: number;
  onPage?: (index: number) => void;
  onFullScreen?: () => void;
  onPresent?: () => void;
  onFocus?: () => void;
  focusActive?: boolean;
  status?: string;
  statusTone?: 'normal' | 'warn';
}

const noop = () => {};

export function DiagramToolbar(props: DiagramToolbarProps) {
  const { mode } = props;
  const pages = props.pages ?? [];
  const focusActive = props.focusActive ?? false;
  const focusLabel = focusActive ? 'Show everything again' : 'Give the editor the whole window';
  const status = props.status ?? '';
  return (
    <div className="toolbar lang-toolbar html-toolbar diagram-toolbar" role="toolbar" aria-label="Diagram toolbar">
      <FileActions
        canSave={props.canSave}
        onSave={props.onSave}
        canSaveAs={false}
        onSaveAs={noop}
        canExport={false}
        exportItems={[]}
        onExport={noop}
      />
      <span className="tb-divider" />
      {props.canEdit ? (
        <div className="segmented" role="group" aria-label="Diagram mode">
          <button
            type="button"
            className={mode === 'view' ? 'active' : undefined}
            aria-pressed={mode === 'view'}
            title="View the diagram"
            onClick={() => props.onMode('view')}
          >
            View
          </button>
          <button
            type="button"
            className={mode === 'edit' ? 'active' : undefined}
            aria-pressed={mode === 'edit'}
            title="Edit the diagram"
            onClick={() => props.onMode('edit')}
          >
            Edit
          </button>
        </div>
      ) : (
        <span className="diagram-readonly" title="Diagrams open read-only in this version">
          <Icon name="eye" /> View only
        </span>
      )}
      {mode === 'view' && pages.length > 1 && props.onPage ? (
        <label className="diagram-page">
          Page
          <select value={props.page ?? 0} onChange={(e) => props.onPage?.(Number(e.target.value))}>
            {pages.map((name, i) => (
              <option key={i} value={i}>
                {name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {mode === 'view' && props.onFullScreen ? (
        <button type="button" className="html-act" title="Full screen, to zoom and pan" onClick={props.onFullScreen}>
          <Icon name="maximize" /> Full screen
        </button>
      ) : null}
      {mode === 'edit' && props.onPresent ? (
        <button
          type="button"
          className="html-act"
          title="Show the diagram full size, page by page (Esc to leave)"
          onClick={props.onPresent}
        >
          <Icon name="present" /> Present
        </button>
      ) : null}
      {mode === 'edit' && props.onFocus ? (
        <button
          type="button"
          className="html-act icon-only"
          aria-pressed={focusActive}
          aria-label={focusLabel}
          title={focusLabel}
          onClick={props.onFocus}
        >
          <Icon name="focus" />
        </button>
      ) : null}
      <span className="html-toolbar-spacer" />
      {status !== '' ? (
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
