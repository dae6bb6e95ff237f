// The settings card that connects programs to Quick Capture: each one gets a key to
// send with its picture links. The key is shown here, for the user to copy, and
// nowhere else.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { Card } from '../settings/basicSections';
import { grabKeys } from '../settings/keyGrab';
import { writeText } from '../shell/clipboard';
import {
  connectedDayLabel,
  loadConnectedApps,
  nameTaken,
  newAppKey,
  saveConnectedApps,
  utcDay,
  type ConnectedApp,
} from './connectedApps';

function CopyButton(props: { text: string; label?: string; title?: string }) {
  const [copied, setCopied] = useState(false);
  return (
    <button
      type="button"
      title={props.title}
      onClick={() =>
        void writeText(props.text).then(
          () => setCopied(true),
          () => {
            /* the key stays on screen for copying by hand */
          },
        )
      }
    >
      {copied ? 'Copied' : (props.label ?? 'Copy')}
    </button>
  );
}

export function ConnectedAppsCard(props: { disabled: boolean }) {
  const [apps, setApps] = useState<ConnectedApp[]>(loadConnectedApps);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [shown, setShown] = useState<ConnectedApp | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  const trimmed = name.trim();
  const taken = trimmed !== '' && nameTaken(apps, trimmed);
  const canConnect = trimmed !== '' && !taken;

  const store = (list: ConnectedApp[]) => {
    saveConnectedApps(list);
    setApps(list);
  };

  const connect = () => {
    if (!canConnect) return;
    const app: ConnectedApp = { name: trimmed, key: newAppKey(), added: utcDay() };
    store([...apps, app]);
    setAdding(false);
    setName('');
    setShown(app);
    void writeText(app.key).catch(() => {});
  };

  const remove = (key: string) => {
    store(apps.filter((a) => a.key !== key));
    setRemoving(null);
    if (shown?.key === key) setShown(null);
  };

  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      connect();
    }
  };
  // While the name field is open, Escape cancels the field and leaves the dialog open.
  useEffect(() => {
    if (!adding) return;
    const release = grabKeys();
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      setAdding(false);
      setName('');
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      release();
    };
  }, [adding]);

  return (
    <Card title="Connected apps" disabled={props.disabled}>
      <p className="settings-hint">
        A connected app can add pictures to your notes, for example every screenshot you take with a screen-capture app.
      </p>
      {shown ? (
        <div className="capture-key-box" role="status">
          <p>
            <strong>{shown.name}</strong>
            {` is connected. Paste this key into ${shown.name}'s settings:`}
          </p>
          <div className="capture-key-row">
            <code className="capture-key">{shown.key}</code>
            <CopyButton text={shown.key} />
          </div>
          <button type="button" onClick={() => setShown(null)}>
            Done
          </button>
        </div>
      ) : null}
      {apps.length === 0 ? <p className="settings-hint">No apps connected yet.</p> : null}
      <ul className="capture-apps">
        {apps.map((a) =>
          removing === a.key ? (
            <li key={a.key} className="capture-app">
              <span>{`Remove ${a.name}? It can no longer send pictures.`}</span>
              <button type="button" className="danger" onClick={() => remove(a.key)}>
                Remove
              </button>
              <button type="button" onClick={() => setRemoving(null)}>
                Cancel
              </button>
            </li>
          ) : (
            <li key={a.key} className="capture-app">
              <span className="capture-app-name">{a.name}</span>
              <span className="settings-hint">{`Connected ${connectedDayLabel(a.added)}`}</span>
              <CopyButton text={a.key} label="Copy key" title={`Copy ${a.name}'s key again`} />
              <button type="button" onClick={() => setRemoving(a.key)}>
                Remove
              </button>
            </li>
          ),
        )}
      </ul>
      {adding ? (
        <div className="capture-app-add">
          <label className="settings-row">
            <span>App name</span>
            <input
              autoFocus
              value={name}
              placeholder="e.g. ShareX"
              aria-label="App name"
              onChange={(e) => setName(e.target.value)}
              onKeyDown={onNameKey}
            />
          </label>
          {taken ? (
            <p className="settings-warning">{`${trimmed} is already connected. Copy its key from the list instead.`}</p>
          ) : null}
          <button type="button" className="modal-primary" disabled={!canConnect} onClick={connect}>
            Connect
          </button>
          <button
            type="button"
            onClick={() => {
              setAdding(false);
              setName('');
            }}
          >
            Cancel
          </button>
        </div>
      ) : (
        <button
          type="button"
          className={apps.length === 0 ? 'modal-primary' : undefined}
          onClick={() => setAdding(true)}
        >
          Connect an app
        </button>
      )}
    </Card>
  );
}
