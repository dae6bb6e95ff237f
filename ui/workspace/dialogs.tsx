// The frame's own dialogs: unsaved changes on close, recent files, and a file that
// changed on disk.
import { useLayoutEffect, useRef } from 'react';
import { Modal, useEscape } from './prompt';
import { baseName } from '../documents/paths';
import type { Tab } from './session';

export function UnsavedChangesDialog(props: {
  tabs: Tab[];
  busy: boolean;
  onSave(): void;
  onDiscard(): void;
  onCancel(): void;
}) {
  const { tabs, busy } = props;
  const saveButton = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => saveButton.current?.focus(), []);
  useEscape(busy ? undefined : props.onCancel);
  return (
    <Modal className="unsaved-modal" labelledBy="penrik-unsaved-title" onCancel={busy ? undefined : props.onCancel}>
      <h2 id="penrik-unsaved-title" className="modal-title">
        Unsaved changes
      </h2>
      {tabs.length === 1 ? (
        <p className="modal-text">
          <b>{tabs[0].name}</b> has unsaved changes. Do you want to save before closing?
        </p>
      ) : (
        <>
          <p className="modal-text">
            The following <b>{tabs.length}</b> files have unsaved changes:
          </p>
          <ul className="unsaved-list">
            {tabs.map((t) => (
              <li key={t.id}>{t.name}</li>
            ))}
          </ul>
        </>
      )}
      <div className="modal-actions">
        <button type="button" className="settings-btn" disabled={busy} onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="settings-btn" disabled={busy} onClick={props.onDiscard}>
          Don't Save
        </button>
        <button ref={saveButton} type="button" className="modal-primary" disabled={busy} onClick={props.onSave}>
          Save
        </button>
      </div>
    </Modal>
  );
}

export function RecentFilesDialog(props: { paths: string[]; onPick(path: string): void; onClose(): void }) {
  useEscape(props.onClose);
  return (
    <Modal className="recent-modal" labelledBy="penrik-recent-title" onCancel={props.onClose}>
      <h2 id="penrik-recent-title" className="modal-title">
        Recent files
      </h2>
      {props.paths.length === 0 ? (
        <p className="modal-text recent-empty">No recent files yet.</p>
      ) : (
        <div className="recent-list">
          {props.paths.map((p) => (
            <button key={p} type="button" className="recent-item" title={p} onClick={() => props.onPick(p)}>
              <span className="recent-name">{baseName(p.replace(/[\\/]+$/, ''))}</span>
              <span className="recent-path">{p}</span>
            </button>
          ))}
        </div>
      )}
      <div className="modal-actions">
        <button type="button" className="settings-btn" onClick={props.onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}

/** A file changed or removed by another program. It has no Escape answer: one button must be pressed. */
export function FileChangedDialog(props: {
  name: string;
  kind: 'modified' | 'deleted';
  dirty: boolean;
  onReload(): void;
  onKeepMine(): void;
  onKeepInEditor(): void;
  onCloseTab(): void;
}) {
  const primary = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => primary.current?.focus(), [props.name, props.kind]);
  if (props.kind === 'modified') {
    return (
      <Modal className="disk-modal" labelledBy="penrik-disk-title">
        <h2 id="penrik-disk-title" className="modal-title">
          File changed on disk
        </h2>
        <p className="modal-text">
          <b>{props.name}</b> was modified by another program.
          {props.dirty ? ' You have unsaved changes here. Reloading will discard them.' : ' Reload it from disk?'}
        </p>
        <div className="modal-actions">
          <button type="button" className="settings-btn" onClick={props.onKeepMine}>
            Keep my version
          </button>
          <button ref={primary} type="button" className="modal-primary" onClick={props.onReload}>
            Reload from disk
          </button>
        </div>
      </Modal>
    );
  }
  return (
    <Modal className="disk-modal" labelledBy="penrik-disk-title">
      <h2 id="penrik-disk-title" className="modal-title">
        File no longer on disk
      </h2>
      <p className="modal-text">
        <b>{props.name}</b> was deleted or moved by another program. Keep it open here (saving will recreate it), or
        close the tab?
      </p>
      <div className="modal-actions">
        <button type="button" className="settings-btn" onClick={props.onCloseTab}>
          Close tab
        </button>
        <button ref={primary} type="button" className="modal-primary" onClick={props.onKeepInEditor}>
          Keep in editor
        </button>
      </div>
    </Modal>
  );
}

/** Above the editor while the active tab's file cannot be reached. */
export function UnreachableBar(props: { name: string; onRetry(): void; onSaveCopy(): void; onCloseTab(): void }) {
  return (
    <div className="unreachable-bar" role="status">
      <span className="unreachable-icon" aria-hidden="true">
        ⚠
      </span>
      <span className="unreachable-text">
        <b>{props.name} can't be reached right now.</b> The network drive or share it is on may be disconnected. Your
        text is kept here.
      </span>
      <button type="button" className="settings-btn" onClick={props.onRetry}>
        Retry
      </button>
      <button type="button" className="settings-btn" onClick={props.onSaveCopy}>
        Save a copy…
      </button>
      <button type="button" className="settings-btn" onClick={props.onCloseTab}>
        Close tab
      </button>
    </div>
  );
}
