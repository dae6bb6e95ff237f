// "Backup restored": what came back, and the way to start using it.
import { Modal, useEscape } from '../workspace/prompt';
import type { RestoreSummary as Summary } from './host';

export function RestoreSummary(props: { summary: Summary; onClose: () => void; onReload: () => void }) {
  const { summary: s, onClose } = props;
  useEscape(onClose);
  const needsReload = s.settings || s.session;
  return (
    <Modal className="restore-summary" labelledBy="restore-summary-title" onCancel={onClose}>
      <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <h1 id="restore-summary-title" className="modal-title">
        Backup restored
      </h1>
      <ul className="restore-summary-list">
        {s.settings && (
          <li>
            <strong>{s.prefs}</strong> settings
          </li>
        )}
        {s.session && (
          <>
            <li>
              <strong>{s.vaultsKept}</strong> folders in the sidebar
              {s.vaultsMissing > 0 && (
                <>
                  , <strong>{s.vaultsMissing}</strong> not on this computer and skipped
                </>
              )}
            </li>
            <li>
              <strong>{s.tabsKept}</strong> tabs with saved files
              {s.tabsMissing > 0 && (
                <>
                  , <strong>{s.tabsMissing}</strong> files missing, kept as unsaved notes
                </>
              )}
            </li>
            <li>
              <strong>{s.unsaved}</strong> unsaved notes
            </li>
          </>
        )}
        {s.kb && (
          <li>
            <strong>{s.kb.files}</strong> Knowledge Base files, in {s.kb.folder}
            {s.kb.adopted && ' (now your Knowledge Base)'}
          </li>
        )}
      </ul>
      {needsReload ? (
        <>
          <p className="settings-hint">
            Reload to start using what was restored.
            {s.session && (
              <>
                {' '}
                If you choose <strong>Later</strong>, it takes effect the next time Penrik opens, and tabs and folders you
                open until then are not remembered.
              </>
            )}
          </p>
          <div className="modal-actions">
            <button type="button" className="modal-primary" onClick={props.onReload}>
              Reload now
            </button>
            <button type="button" className="settings-btn" onClick={onClose}>
              Later
            </button>
          </div>
        </>
      ) : (
        <div className="modal-actions">
          <button type="button" className="modal-primary" onClick={onClose}>
            Done
          </button>
        </div>
      )}
    </Modal>
  );
}
