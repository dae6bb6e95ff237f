// The About dialog: name, version and credits, the update check where the program
// can update itself, and the open-source notices shipped with the page.
import { useEffect, useRef, useState } from 'react';
import { openExternal } from '../documents/documents';
import { Modal } from '../workspace/prompt';
import { appVersion } from './appVersion';
import {
  canSelfUpdate,
  checkForUpdate,
  DOWNLOAD_PAGE,
  downloadAndInstallUpdate,
  formatDownloadSize,
  isLinuxDesktop,
  restartToFinish,
  type UpdateState,
} from './updates';

export const NOTICES_URL = '/third-party-notices.txt';

function errorMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function OpenSourceNotices() {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    fetch(NOTICES_URL)
      .then(async (r) => {
        if (!r.ok) throw new Error(String(r.status));
        const body = await r.text();
        if (live) setText(body);
      })
      .catch(() => {
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, []);
  if (failed) return <p className="about-notices-error">The notices could not be read from this build.</p>;
  if (text === null) return <p>Loading…</p>;
  return (
    <pre className="about-notices" tabIndex={0}>
      {text}
    </pre>
  );
}

export function AboutDialog(props: { onClose: () => void }) {
  const { onClose } = props;
  const [version, setVersion] = useState<string | null>(null);
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });
  const [notices, setNotices] = useState(false);
  const selfUpdate = canSelfUpdate();
  const busy = state.kind === 'checking' || state.kind === 'downloading';

  useEffect(() => {
    let live = true;
    void appVersion().then((v) => {
      if (live && v) setVersion(v);
    });
    return () => {
      live = false;
    };
  }, []);

  const latest = useRef({ busy, notices, onClose });
  latest.current = { busy, notices, onClose };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      const l = latest.current;
      if (l.busy) return;
      if (l.notices) setNotices(false);
      else l.onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const check = async () => {
    setState({ kind: 'checking' });
    try {
      const info = await checkForUpdate();
      setState(info ? { kind: 'available', info } : { kind: 'none' });
    } catch (e) {
      setState({ kind: 'error', message: errorMessage(e) });
    }
  };

  const update = async () => {
    setState({ kind: 'downloading', received: 0, total: null });
    try {
      await downloadAndInstallUpdate((received, total) => setState({ kind: 'downloading', received, total }));
      setState({ kind: 'ready' });
    } catch (e) {
      setState({ kind: 'error', message: errorMessage(e) });
    }
  };

  let action;
  if (state.kind === 'available') {
    action = (
      <button type="button" className="modal-primary" disabled={!selfUpdate} onClick={() => void update()}>
        Update to {state.info.version}
      </button>
    );
  } else if (state.kind === 'ready') {
    action = (
      <button type="button" className="modal-primary" onClick={() => void restartToFinish()}>
        Restart to finish
      </button>
    );
  } else {
    action = (
      <button type="button" className="modal-primary" disabled={busy || !selfUpdate} onClick={() => void check()}>
        {state.kind === 'checking' ? 'Checking…' : 'Check for updates'}
      </button>
    );
  }

  let status;
  if (!selfUpdate) {
    status = isLinuxDesktop() ? (
      <>
        On Ubuntu, a new version is a new .deb to install.{' '}
        <button type="button" className="settings-link" onClick={() => void openExternal(DOWNLOAD_PAGE).catch(() => {})}>
          Get it from the download page
        </button>
      </>
    ) : (
      "This build doesn't update itself. Get new versions from where you installed it."
    );
  } else if (state.kind === 'none') status = "You're on the latest version.";
  else if (state.kind === 'available')
    status = (
      <>
        {state.info.notes || `Version ${state.info.version} is available.`}
        <br />
        Save your work first. Penrik restarts to finish.
      </>
    );
  else if (state.kind === 'downloading') status = `Downloading… ${formatDownloadSize(state.received, state.total)}`;
  else if (state.kind === 'ready') status = 'Installed.';
  else if (state.kind === 'error') status = state.message;

  return (
    <Modal className="about-modal" labelledBy="about-title" onCancel={() => !busy && onClose()}>
      {!busy && (
        <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
      )}
      {notices ? (
        <div className="about-notices-view">
          <button type="button" className="settings-link" onClick={() => setNotices(false)}>
            Back
          </button>
          <h2 id="about-title">Open-source notices</h2>
          <OpenSourceNotices />
        </div>
      ) : (
        <div className="about-main">
          <img src="/logo.png" alt="Penrik" className="about-logo" />
          <h2 id="about-title">Penrik</h2>
          <p className="about-version">{version ? `Version ${version}` : 'Development build'}</p>
          <p className="about-tagline">Capture every thought.</p>
          {action}
          <p className="about-status" aria-live="polite">
            {status}
          </p>
          <p className="about-copyright">© 2026 Brackenfield Co.</p>
          <p className="about-credits">
            Penrik is built with open-source software, including the draw.io viewer and editor for diagrams (Apache
            License 2.0).{' '}
            <button type="button" className="settings-link" onClick={() => setNotices(true)}>
              Open-source notices
            </button>
          </p>
        </div>
      )}
    </Modal>
  );
}
