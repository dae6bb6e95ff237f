// The mass-delete question. Only its three buttons answer it: Escape and a click
// beside it do nothing, so a stray key never decides about the user's files.
import { useEffect, useRef } from 'react';
import { grabKeys } from '../settings/keyGrab';
import { Modal } from '../workspace/prompt';
import './sync.css';
import type { SyncRunOptions } from './commands';
import { describeSyncGuard, type DeleteGuard } from './texts';

export function SyncGuardDialog(props: { guard: DeleteGuard; onAnswer: (answer: SyncRunOptions | null) => void }) {
  const { what, why } = describeSyncGuard(props.guard);
  const main = useRef<HTMLButtonElement>(null);
  useEffect(() => main.current?.focus(), []);
  // Escape answers nothing here, and reaches no dialog below (the settings would close).
  useEffect(() => {
    const release = grabKeys();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      release();
    };
  }, []);
  return (
    <Modal className="sync-guard" labelledBy="sync-guard-title">
      <h1 id="sync-guard-title" className="modal-title">
        Sync stopped to ask you first
      </h1>
      <p>
        It was about to remove <b>{what}</b>. {why}
      </p>
      <p className="settings-hint">
        Nothing has been changed. If you did not delete them yourself, put them back: the missing files are copied over
        again and nothing is removed. Removed files go to the trash.
      </p>
      <div className="modal-actions">
        <button type="button" onClick={() => props.onAnswer(null)}>
          Not now
        </button>
        <button type="button" onClick={() => props.onAnswer({ allowMassDelete: true })}>
          Remove them
        </button>
        <button type="button" ref={main} className="modal-primary" onClick={() => props.onAnswer({ restore: true })}>
          Put them back
        </button>
      </div>
    </Modal>
  );
}
