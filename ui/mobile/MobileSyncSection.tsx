// The phone's Google Drive card in Settings: connecting, the Knowledge Base switch,
// "Sync now" and the last run; and the pace of the automatic runs below it. A
// connection made in the desktop layout is the same stored sign-in, so it shows here
// as connected and the phone syncs with it.
import { useEffect, useState } from 'react';
import { driveSync, listenSyncEvents } from '../sync/commands';
import {
  fetchGoogleAccount,
  googleConfigured,
  googleDisconnect,
  googleIosConnect,
  googleStatus,
  readCachedGoogleAccount,
  type GoogleAccount,
} from '../sync/google';
import { KB_SYNC_FOLDER } from '../sync/settings';
import { syncReportSummary } from '../sync/texts';
import { errorText } from '../shell/invoke';
import { writeRawPref } from '../workspace/prefs';
import { KB_SYNC_PREF, LAST_SYNC_PREF, SYNC_MODULE, kbSyncOn, nativeSyncIo, storedLastSyncMs } from './kbSync';

export interface MobileSyncSectionProps {
  kbRoot: string;
  onSynced: () => void;
}

function failure(e: unknown): string {
  return (e instanceof Error ? e.message : errorText(e)) || String(e);
}

export function MobileSyncSection(props: MobileSyncSectionProps) {
  const { onSynced } = props;
  const [configured, setConfigured] = useState(false);
  const [connected, setConnected] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const [lastSync, setLastSync] = useState<number | null>(() => storedLastSyncMs());
  const [kbOn, setKbOn] = useState(() => kbSyncOn());
  const [account, setAccount] = useState<GoogleAccount | null>(() => readCachedGoogleAccount());

  useEffect(() => {
    let live = true;
    void googleConfigured().then((v) => live && setConfigured(v));
    void googleStatus().then((v) => live && setConnected(v));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!connected) {
      setAccount(null);
      return;
    }
    let live = true;
    void fetchGoogleAccount().then((a) => {
      if (live && a) setAccount(a);
    });
    return () => {
      live = false;
    };
  }, [connected]);

  useEffect(() => {
    const onConnected = () => {
      setConnected(true);
      setBusy(false);
      setMessage('Connected to Google Drive');
    };
    const onError = (e: Event) => {
      setBusy(false);
      setMessage(`Connect failed: ${String((e as CustomEvent).detail ?? '')}`);
    };
    window.addEventListener('google-connected', onConnected);
    window.addEventListener('google-connect-error', onError);
    return () => {
      window.removeEventListener('google-connected', onConnected);
      window.removeEventListener('google-connect-error', onError);
    };
  }, []);

  useEffect(() => {
    let off: (() => void) | null = null;
    let live = true;
    void listenSyncEvents((e) => {
      if (!live) return;
      if (e.kind === 'started') {
        setBusy(true);
        setMessage('Syncing…');
        return;
      }
      setBusy(false);
      if (e.kind === 'done') {
        const now = Date.now();
        setMessage(`KB: ${syncReportSummary(e.report)}`);
        writeRawPref(LAST_SYNC_PREF, String(now));
        setLastSync(now);
        onSynced();
      } else {
        setMessage(`Sync failed: ${e.message}`);
        void googleStatus().then((v) => live && setConnected(v));
      }
    }).then((unlisten) => {
      if (live) off = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      off?.();
    };
  }, [onSynced]);

  const connect = async () => {
    setBusy(true);
    setMessage('Opening Google sign-in…');
    try {
      await googleIosConnect();
    } catch (e) {
      setBusy(false);
      setMessage(`Connect failed: ${failure(e)}`);
    }
  };

  const disconnect = async () => {
    await googleDisconnect().catch(() => {});
    setConnected(false);
    setMessage('Disconnected');
  };

  const toggleKb = (on: boolean) => {
    setKbOn(on);
    writeRawPref(KB_SYNC_PREF, on ? 'true' : 'false');
  };

  const syncNow = async () => {
    if (!kbOn) {
      setMessage('No module selected to sync.');
      return;
    }
    setBusy(true);
    setMessage('Syncing…');
    try {
      const device = await nativeSyncIo.deviceName();
      await driveSync(SYNC_MODULE, props.kbRoot, KB_SYNC_FOLDER, device);
    } catch (e) {
      setBusy(false);
      setMessage(`Sync failed: ${failure(e)}`);
    }
  };

  if (!configured) return <p className="m-hint">Google Drive sync isn’t available in this build.</p>;

  let status: React.ReactNode;
  if (busy) {
    status = (
      <>
        <span className="m-sync-dot" aria-hidden="true" /> Syncing…
      </>
    );
  } else if (message.startsWith('Sync failed')) status = message;
  else if (lastSync) status = `Last synced: ${new Date(lastSync).toLocaleString()}`;
  else status = 'Not synced yet. It runs by itself in the background.';

  return (
    <div className="m-sync-section">
      <h3 className="m-sync-title">Google Drive{connected ? ' (connected)' : ''}</h3>
      {!connected ? (
        <>
          <button type="button" className="m-primary" disabled={busy} onClick={() => void connect()}>
            Connect Google Drive
          </button>
          {message && (
            <p className="m-sync-message" role="status">
              {message}
            </p>
          )}
        </>
      ) : (
        <>
          {account && (
            <p className="m-sync-account">
              Syncing with <b>{account.email}</b>
            </p>
          )}
          <label className="m-check">
            <input type="checkbox" checked={kbOn} onChange={(e) => toggleKb(e.target.checked)} /> Knowledge Base
          </label>
          <p className="m-hint">
            Syncs to <code>{KB_SYNC_FOLDER}</code> on your Drive (shared with your other devices).
          </p>
          <div className="m-sync-buttons">
            <button type="button" className="m-primary" disabled={busy || !kbOn} onClick={() => void syncNow()}>
              Sync now
            </button>
            <button type="button" disabled={busy} onClick={() => void disconnect()}>
              Disconnect
            </button>
          </div>
          <p className="m-sync-status" role="status">
            {status}
          </p>
        </>
      )}
    </div>
  );
}
