// The settings' "Knowledge Base" and "Sync" sections. They only show and edit: the
// settings live in the runner and the Knowledge Base session, the runs in the runner.
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { onListKbBackups, onRestoreKbBackup, type KbBackupFile } from '../backup/kbBackups';
import { chooseKbFolder } from '../kb/KbSidebar';
import { convertKb, countOlderEntries } from '../kb/convertKb';
import { kbSession } from '../kb/kbSession';
import { DEFAULT_KB_HOTKEY, type KbSettings } from '../kb/settings';
import { BackToPlugins, Switch } from '../settings/basicSections';
import { HotkeyInput } from '../settings/HotkeyInput';
import { SelectDropdown } from '../settings/SelectDropdown';
import { registerSettingsSection, type SettingsContext } from '../settings/sections';
import { writeText } from '../shell/clipboard';
import { errorText } from '../shell/invoke';
import { chooseSyncFolder, startSyncRun, syncRunner, syncWorkspace, useSyncRunnerState } from './appSync';
import { cancelGoogleConnect, connectGoogle, disconnectGoogle, useGoogleFacts, type GoogleFacts } from './googleFacts';
import { kbSyncBlocker, syncStatusLine, syncSteps, syncWhere, type StepState } from './sectionState';
import { AUTO_SYNC_PACES, PARALLEL_CHOICES, type SyncSettings } from './settings';
import { hubFolderProblem, syncTargets } from './targets';
import type { SyncRunnerState } from './runner';
import './sync.css';

const PACE_LABELS: Record<number, string> = {
  60: 'every minute',
  300: 'every 5 minutes',
  600: 'every 10 minutes',
  1800: 'every 30 minutes',
  3600: 'every hour',
};

function Card(props: { title?: ReactNode; children: ReactNode; disabled?: boolean }) {
  return (
    <fieldset className="settings-card" disabled={props.disabled}>
      {props.title && <legend className="settings-card-title">{props.title}</legend>}
      {props.children}
    </fieldset>
  );
}

const Beta = () => <span className="sync-beta">Beta</span>;

function useKb() {
  const kb = kbSession();
  return useSyncExternalStore(kb.subscribe, kb.get).settings;
}

function useSync() {
  const state = useSyncRunnerState();
  const errorKey = state.status.isError ? state.status.message : null;
  const google = useGoogleFacts(errorKey);
  return { state, google };
}

function changeSync(state: SyncRunnerState, patch: Partial<SyncSettings>): void {
  syncRunnerSettings({ ...state.settings, ...patch });
}

function syncRunnerSettings(next: SyncSettings): void {
  syncRunner().setSettings(next);
}

/** "Sync now" with the status line beside it. */
function SyncNowRow({ state, kbRoot }: { state: SyncRunnerState; kbRoot: string }) {
  const target = syncTargets(state.settings, kbRoot)[0];
  if (!target) return null;
  const busy = state.status.running.length > 0;
  const line = syncStatusLine(state.status, state.settings.kbLastSyncMs);
  return (
    <div className="settings-row sync-now-row">
      <button type="button" className="modal-primary" disabled={busy} onClick={() => void startSyncRun(target).catch(() => {})}>
        {busy ? 'Syncing…' : 'Sync now'}
      </button>
      {line && <span className={`sync-status${state.status.isError && !busy ? ' settings-warning' : ''}`}>{line}</span>}
    </div>
  );
}

function KbSyncSwitch({ state, blocker }: { state: SyncRunnerState; blocker: string | null }) {
  return (
    <label className="settings-switch">
      <input
        type="checkbox"
        role="switch"
        checked={state.settings.kbSync}
        disabled={blocker !== null}
        onChange={(e) => changeSync(state, { kbSync: e.target.checked })}
      />
      <span>{'Keep this Knowledge Base the same on all my devices'}</span>
    </label>
  );
}

function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function KbSection({ ctx }: { ctx: SettingsContext }) {
  const kb = useKb();
  const { state, google } = useSync();
  const root = kb.root;
  const [older, setOlder] = useState(0);
  const [converting, setConverting] = useState(false);
  const [convertMessage, setConvertMessage] = useState('');
  const [backups, setBackups] = useState<KbBackupFile[]>([]);
  const [countRound, setCountRound] = useState(0);
  const capture = ctx.settings;

  useEffect(() => {
    if (!root) {
      setOlder(0);
      return;
    }
    let live = true;
    void countOlderEntries(root).then(
      (n) => live && setOlder(n),
      () => live && setOlder(0),
    );
    return () => {
      live = false;
    };
  }, [root, countRound]);

  const backupFolder = capture.autoBackupFolder;
  useEffect(() => {
    let live = true;
    if (!backupFolder) {
      setBackups([]);
      return;
    }
    void onListKbBackups().then(
      (list) => live && setBackups(Array.isArray(list) ? list : []),
      () => live && setBackups([]),
    );
    return () => {
      live = false;
    };
  }, [backupFolder]);

  const changeKb = (patch: Partial<KbSettings>) => kbSession().setSettings(patch);
  const blocker = kbSyncBlocker(state.settings, root, google.connected);

  const convert = async () => {
    setConverting(true);
    setConvertMessage('Syncing, converting, then syncing again…');
    try {
      setConvertMessage(await convertKb());
      setCountRound((n) => n + 1);
    } catch (e) {
      setConvertMessage(errorText(e) || String(e));
    } finally {
      setConverting(false);
    }
  };

  const ws = syncWorkspace();
  return (
    <section className="settings-section">
      <BackToPlugins ctx={ctx} />
      <h2>Knowledge Base</h2>
      <p className="settings-hint">
        One folder of notes you build up over time: answers, snippets, how-tos and references. Each note gets a title,
        tags and a type, and you can search them all from the books icon on the left.
      </p>
      <Card title="Folder">
        <div className="settings-row">
          <span className="settings-label">Knowledge Base folder</span>
          {root ? <code title={root}>{root}</code> : <span>not chosen yet</span>}
          <button type="button" onClick={() => ws && void chooseKbFolder(ws)}>
            Choose…
          </button>
        </div>
        {!root && <p className="settings-hint">Choose a folder to start. The options below become available once it is set.</p>}
      </Card>
      {root && (older > 0 || convertMessage) && (
        <Card title="Older entries">
          {older > 0 && (
            <>
              <p className="settings-hint">
                {older === 1 ? '1 entry uses' : `${older} entries use`} the older file format. Converting gives each one a
                permanent id and a new file name, so it can't be duplicated by syncing between devices. Titles, text and
                links stay the same. Update Penrik on every device first.
              </p>
              <button type="button" className="modal-primary" disabled={converting} onClick={() => void convert()}>
                {converting ? 'Converting…' : `Convert ${older === 1 ? '1 entry' : `${older} entries`}`}
              </button>
            </>
          )}
          {convertMessage && <p className="settings-hint">{convertMessage}</p>}
        </Card>
      )}
      <Card title="Add from anywhere" disabled={!root}>
        <Switch
          label="A shortcut that saves what you copied as a new entry"
          checked={kb.hotkeyEnabled}
          onChange={(on) => changeKb({ hotkeyEnabled: on })}
        />
        <div className="settings-row">
          <span className="settings-label">Shortcut</span>
          <HotkeyInput
            value={kb.hotkey}
            defaultValue={DEFAULT_KB_HOTKEY}
            disabled={!root || !kb.hotkeyEnabled}
            ariaLabel="Shortcut"
            onCapture={(hotkey) => changeKb({ hotkey })}
          />
        </div>
        <p className="settings-hint">New entries go to the Inbox, ready for you to title and tag.</p>
        <details>
          <summary>From other apps (AutoHotkey, Raycast and the like)</summary>
          <div className="settings-row">
            <code>penrik://kb?content=Hello&amp;tags=a,b&amp;type=case</code>
            <button type="button" onClick={() => void writeText('penrik://kb?content=&tags=&type=case').catch(() => {})}>
              Copy
            </button>
          </div>
          <p className="settings-hint">
            Opening this link adds an entry. Put the text after <code>content=</code>, URL-encoded.
          </p>
          {!capture.urlSchemeEnabled && (
            <p className="settings-warning">
              Links from other apps are turned off, so this one won't do anything.{' '}
              <button type="button" className="settings-link" onClick={() => ctx.go('url')}>
                Turn them on →
              </button>
            </p>
          )}
        </details>
      </Card>
      <Card
        title={
          <>
            Sync <Beta />
          </>
        }
      >
        <KbSyncSwitch state={state} blocker={blocker} />
        {blocker ? (
          <p className="settings-hint sync-blocker">
            {blocker}{' '}
            {root && (
              <button type="button" className="settings-link" onClick={() => ctx.go('sync')}>
                Set up sync →
              </button>
            )}
          </p>
        ) : (
          <p className="settings-hint">
            Syncs with <code>{syncWhere(state.settings)}</code>
          </p>
        )}
        <SyncNowRow state={state} kbRoot={root} />
      </Card>
      <Card title="Backups">
        <p className="settings-hint">
          Your Knowledge Base goes into Penrik’s backups, in the same file as your settings. To get it back, restore a
          backup and tick Knowledge Base. It is unpacked into an empty folder you choose, so nothing is overwritten.
        </p>
        {capture.autoBackupEnabled && capture.autoBackupFolder ? (
          <p>
            Automatic backups are on.{' '}
            <button type="button" className="settings-link" onClick={() => ctx.go('backup')}>
              See your backups →
            </button>
          </p>
        ) : (
          <p>
            Automatic backups are not set up.{' '}
            <button type="button" className="settings-link" onClick={() => ctx.go('backup')}>
              Turn them on →
            </button>
          </p>
        )}
        {backups.length > 0 && (
          <>
            <p className="settings-hint">Older copies, from before backups were one file:</p>
            {backups.map((b) => (
              <div key={b.name} className="settings-row">
                <span title={b.name}>{b.name}</span>
                <span className="settings-hint">{formatSize(b.size)}</span>
                <button type="button" onClick={() => void onRestoreKbBackup(b.name).catch(() => {})}>
                  Restore…
                </button>
              </div>
            ))}
          </>
        )}
      </Card>
    </section>
  );
}

function Step(props: { n: number; state: StepState; title: string; children: ReactNode }) {
  return (
    <div className={`sync-step ${props.state}`}>
      <div className="sync-step-head">
        <span className="sync-step-mark" aria-hidden="true">
          {props.state === 'done' ? '✓' : props.n}
        </span>
        <span className="sync-step-title">{props.title}</span>
      </div>
      <div className="sync-step-body">{props.children}</div>
    </div>
  );
}

function DriveRows({ google }: { google: GoogleFacts }) {
  return (
    <>
      <div className="settings-row">
        <span className="settings-label">Google account</span>
        <span className="sync-google-state">{google.connected ? 'Connected' : 'Not connected'}</span>
        {google.connected ? (
          <button type="button" onClick={() => void disconnectGoogle()}>
            Disconnect
          </button>
        ) : (
          <button type="button" className="modal-primary" disabled={google.connecting} onClick={() => void connectGoogle()}>
            {google.connecting ? 'Waiting…' : 'Connect…'}
          </button>
        )}
        {google.connecting && !google.connected && (
          <button type="button" onClick={() => void cancelGoogleConnect()}>
            Cancel
          </button>
        )}
      </div>
      {google.connected && google.account && (
        <p className="sync-account">
          Syncing with <b title={google.account.name || undefined}>{google.account.email}</b>
        </p>
      )}
      {google.message && <p className="sync-google-message">{google.message}</p>}
      <p className="settings-hint">
        Penrik makes a <code>penrik</code> folder in your Drive and can only see the files it makes there. The rest of
        your Drive stays private.
      </p>
    </>
  );
}

function Choice(props: { title: string; line: string; checked: boolean; disabled?: boolean; onPick: () => void }) {
  return (
    <label className={`sync-choice${props.checked ? ' chosen' : ''}${props.disabled ? ' disabled' : ''}`}>
      <input type="radio" name="sync-where" aria-label={props.title} checked={props.checked} disabled={props.disabled} onChange={props.onPick} />
      <span className="sync-choice-title">{props.title}</span>
      <span className="settings-choice-note">{props.line}</span>
    </label>
  );
}

export function SyncSection({ ctx }: { ctx: SettingsContext }) {
  const kb = useKb();
  const { state, google } = useSync();
  const s = state.settings;
  const root = kb.root;
  const hub = s.hub;
  const steps = syncSteps(s, root, google.connected);
  const blocker = kbSyncBlocker(s, root, google.connected);
  const problem = hub?.provider === 'local' ? hubFolderProblem(hub.localPath, root) : null;
  // The folder chosen before, kept while "A synced folder" stays chosen.
  const pickFolder = async () => {
    const folder = await chooseSyncFolder();
    if (folder) changeSync(syncRunnerStateNow(), { hub: { provider: 'local', localPath: folder } });
  };
  return (
    <section className="settings-section">
      <h2>
        Sync <Beta />
      </h2>
      <p className="settings-hint">
        Keep your <b>Knowledge Base</b> the same on every device. Penrik syncs through a place you already own, your
        Google Drive or a folder another app keeps in sync, so your files never go through us. Other files you open in
        Penrik are not synced.
      </p>
      <Step n={1} state={steps[0]} title="Choose where to sync">
        <div role="radiogroup" aria-label="Where to sync" className="sync-choices">
          <Choice
            title="Google Drive"
            line={google.configured ? 'Your own Drive account' : 'Not available in this build'}
            disabled={!google.configured}
            checked={hub?.provider === 'drive'}
            onPick={() => changeSync(state, { hub: { provider: 'drive', localPath: '' } })}
          />
          <Choice
            title="A synced folder"
            line="Dropbox, OneDrive, Google Drive for desktop or a NAS"
            checked={hub?.provider === 'local'}
            onPick={() =>
              changeSync(state, { hub: { provider: 'local', localPath: hub?.provider === 'local' ? hub.localPath : '' } })
            }
          />
          <Choice title="Off" line="Nothing is synced" checked={!hub} onPick={() => changeSync(state, { hub: null, kbSync: false })} />
        </div>
      </Step>
      <Step n={2} state={steps[1]} title={hub?.provider === 'local' ? 'Pick the folder' : 'Connect'}>
        {!hub && <p className="settings-hint">Choose where to sync first.</p>}
        {hub?.provider === 'drive' && <DriveRows google={google} />}
        {hub?.provider === 'local' && (
          <>
            <div className="settings-row">
              <span className="settings-label">Folder</span>
              {hub.localPath ? <code>{hub.localPath}</code> : <span>not chosen yet</span>}
              <button type="button" onClick={() => void pickFolder()}>
                Choose…
              </button>
            </div>
            {problem && <p className="settings-warning">{problem}</p>}
            <p className="settings-hint">
              Pick a folder that Dropbox, OneDrive or similar already keeps in sync. Penrik puts a <code>penrik</code>{' '}
              folder inside it.
            </p>
          </>
        )}
      </Step>
      <Step n={3} state={steps[2]} title="Choose what to sync">
        <label className="settings-switch">
          <input
            type="checkbox"
            role="switch"
            checked={s.kbSync}
            disabled={blocker !== null}
            onChange={(e) => changeSync(state, { kbSync: e.target.checked })}
          />
          <span>Knowledge Base</span>
        </label>
        {!root ? (
          <p className="settings-hint">
            You have no Knowledge Base folder yet.{' '}
            <button type="button" className="settings-link" onClick={() => ctx.go('kb')}>
              Set one up →
            </button>
          </p>
        ) : steps[1] !== 'done' ? (
          <p className="settings-hint">Finish step 2 first.</p>
        ) : (
          <SyncNowRow state={state} kbRoot={root} />
        )}
        <p className="settings-hint">Other files you open in Penrik stay where they are and are not synced.</p>
      </Step>
      <details className={`sync-more${hub ? '' : ' disabled'}`} onToggle={(e) => !hub && (e.currentTarget.open = false)}>
        <summary aria-disabled={!hub}>More options</summary>
        <fieldset disabled={!hub} className="sync-more-body">
          <label className="settings-row">
            <span className="settings-label">Name of this device</span>
            <input
              type="text"
              placeholder="e.g. Office PC, Laptop"
              value={s.device}
              onChange={(e) => changeSync(state, { device: e.target.value })}
            />
          </label>
          <p className="settings-hint">
            If a note changes on two devices at once, both versions are kept, and the extra copy is named after the
            device it came from.
          </p>
          <Switch
            label="Sync by itself: when Penrik opens, when you come back to it, and while it stays open"
            checked={s.autoSync}
            onChange={(on) => changeSync(state, { autoSync: on })}
          />
          <div className="settings-row">
            <span className="settings-label">No more often than</span>
            <SelectDropdown
              value={String(s.autoSyncSecs)}
              options={AUTO_SYNC_PACES.map((p) => ({ value: String(p), label: PACE_LABELS[p] }))}
              onChange={(v) => changeSync(state, { autoSyncSecs: Number(v) })}
              ariaLabel="No more often than"
              disabled={!s.autoSync || !hub}
            />
          </div>
          <div className="settings-row">
            <span className="settings-label">Files at a time</span>
            <SelectDropdown
              value={String(s.parallel)}
              options={PARALLEL_CHOICES.map((n) => ({ value: String(n), label: n === 3 ? '3 (default)' : String(n) }))}
              onChange={(v) => changeSync(state, { parallel: Number(v) })}
              ariaLabel="Files at a time"
              disabled={!hub}
            />
          </div>
          <p className="settings-hint">How many files move at once when a sync has several to send.</p>
        </fieldset>
      </details>
    </section>
  );
}

function syncRunnerStateNow(): SyncRunnerState {
  return syncRunner().get();
}

/** Adds the two sections to the settings dialog; answers their removal. */
export function registerSyncSections(): () => void {
  const offKb = registerSettingsSection({ id: 'kb', render: (ctx) => <KbSection ctx={ctx} /> });
  const offSync = registerSettingsSection({ id: 'sync', render: (ctx) => <SyncSection ctx={ctx} /> });
  return () => {
    offKb();
    offSync();
  };
}
