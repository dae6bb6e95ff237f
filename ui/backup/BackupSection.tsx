// The settings' "Backup & Restore" section: saving and restoring a backup file, and
// the automatic backups with the list of those made.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { AUTO_BACKUP_KEEP_RANGE, type CaptureSettings } from '../capture/captureSettings';
import { kbSession } from '../kb/kbSession';
import { SelectDropdown } from '../settings/SelectDropdown';
import { registerSettingsSection, type SettingsContext } from '../settings/sections';
import { writeText as writeClipboardText } from '../shell/clipboard';
import { errorText } from '../shell/invoke';
import { onBackupNow, onChooseBackupFolder, onListBackups, onRestoreBackup } from './autoBackup';
import { readAutoBackupPassword, storeAutoBackupPassword } from './backupPassword';
import { makeBackupPassword, type BackupFileEntry } from './commands';
import { backupStatus } from './host';
import type { BackupScope } from './manifest';
import { backupLabel, formatBackupSize, keepEntry } from './names';
import { onImportConfig } from './restore';
import { onExportConfig } from './save';
import './backup.css';

export const COPIED_MS = 1500;
export const LIST_AFTER_BACKUP_MS = 600;

const SCOPES = [
  { value: 'full', label: 'Settings, open tabs, unsaved notes, sidebar folders' },
  { value: 'settings', label: 'Settings only' },
];

function Card(props: { title: string; children: ReactNode }) {
  return (
    <fieldset className="settings-card">
      <legend className="settings-card-title">{props.title}</legend>
      {props.children}
    </fieldset>
  );
}

function Switch(props: { label: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="settings-switch">
      <input
        type="checkbox"
        role="switch"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

/** A "Copied ✓" flag that goes after 1.5 s. */
function useCopied(): [boolean, () => void, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const show = () => {
    if (timer.current) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setCopied(false);
  };
  return [copied, show, clear];
}

function DiceIcon() {
  return (
    <svg className="backup-icon" viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="none" stroke="currentColor" strokeWidth="1.4" />
      <circle cx="5" cy="5" r="1.2" fill="currentColor" />
      <circle cx="8" cy="8" r="1.2" fill="currentColor" />
      <circle cx="11" cy="11" r="1.2" fill="currentColor" />
    </svg>
  );
}

/** The password field with " Random" and "Copy". */
function PasswordField(props: { value: string; onChange: (text: string) => void; copyTitle?: string }) {
  const [copied, showCopied, clearCopied] = useCopied();
  return (
    <div className="settings-row backup-password">
      <input
        type="text"
        className="settings-text backup-password-input"
        placeholder="password"
        aria-label="password"
        spellCheck={false}
        autoComplete="off"
        value={props.value}
        onChange={(e) => {
          clearCopied();
          props.onChange(e.target.value);
        }}
      />
      <button
        type="button"
        className="settings-btn"
        title="Make a strong random password"
        onClick={() => {
          void makeBackupPassword().then(
            (p) => {
              clearCopied();
              props.onChange(p);
            },
            (e) => backupStatus(errorText(e)),
          );
        }}
      >
        <DiceIcon /> Random
      </button>
      <button
        type="button"
        className="settings-btn"
        title={props.copyTitle}
        disabled={props.value === ''}
        onClick={() => {
          void writeClipboardText(props.value).then(showCopied, (e) => backupStatus(errorText(e)));
        }}
      >
        {copied ? 'Copied ✓' : 'Copy'}
      </button>
    </div>
  );
}

function SaveCard(props: { kbRoot: string }) {
  const [scope, setScope] = useState<BackupScope>('full');
  const [includeKb, setIncludeKb] = useState(true);
  const [protect, setProtect] = useState(false);
  const [password, setPassword] = useState('');
  const hasKb = props.kbRoot !== '';
  return (
    <Card title="Save a backup file">
      <div className="settings-row">
        <span className="settings-label">What to include</span>
        <SelectDropdown
          value={scope}
          options={SCOPES}
          onChange={(v) => setScope(v === 'settings' ? 'settings' : 'full')}
          ariaLabel="What to include"
        />
      </div>
      <Switch label="Include the Knowledge Base" checked={includeKb && hasKb} disabled={!hasKb} onChange={setIncludeKb} />
      {!hasKb && <p className="settings-hint">You have no Knowledge Base yet.</p>}
      <Switch label="Protect it with a password" checked={protect} onChange={setProtect} />
      {protect && (
        <>
          <PasswordField value={password} onChange={setPassword} copyTitle="Copy the password" />
          <p className="settings-warning">
            Keep this password somewhere safe. Without it the backup <strong>cannot</strong> be opened, and there is no
            way to get it back.
          </p>
        </>
      )}
      <div className="settings-row backup-actions">
        <button
          type="button"
          className="settings-btn modal-primary"
          disabled={protect && password === ''}
          onClick={() => void onExportConfig(scope, protect ? password : null, includeKb && hasKb)}
        >
          Save backup…
        </button>
        <button type="button" className="settings-btn" onClick={() => void onImportConfig()}>
          Restore from a file…
        </button>
      </div>
      <p className="settings-hint">
        {protect
          ? 'With a password, only Penrik can open the file, and even the names of the notes inside are hidden.'
          : 'Without a password the backup is an ordinary zip file, so you can also open it yourself.'}{' '}
        When you restore, you choose which parts to bring back.
      </p>
    </Card>
  );
}

/** The automatic-backup password, read from the keyring when the card shows. */
function useKeyringPassword(): [string, (text: string) => void] {
  const [password, setPassword] = useState('');
  const edited = useRef(false);
  useEffect(() => {
    let live = true;
    readAutoBackupPassword().then(
      (p) => {
        if (live && !edited.current) setPassword(p);
      },
      () => {
        /* an unreachable keyring is said when an edit is stored, or when a run needs it */
      },
    );
    return () => {
      live = false;
    };
  }, []);
  const change = (text: string) => {
    edited.current = true;
    setPassword(text);
    void storeAutoBackupPassword(text);
  };
  return [password, change];
}

function BackupList(props: { folder: string; reload: number }) {
  const [list, setList] = useState<BackupFileEntry[]>([]);
  useEffect(() => {
    let live = true;
    // Only the newest request's answer is shown, and none after the section went.
    void onListBackups(props.folder).then((l) => {
      if (live) setList(l);
    });
    return () => {
      live = false;
    };
  }, [props.folder, props.reload]);
  if (list.length === 0) return <p className="settings-hint backup-empty">No backups yet.</p>;
  return (
    <ul className="backup-list">
      {list.map((f) => (
        <li key={f.name} className="backup-row">
          <span className="backup-label" title={f.name}>
            {backupLabel(f.name)}
          </span>
          {f.name.endsWith('.penrik') && <span className="backup-tag">password</span>}
          {f.name.endsWith('.json') && <span className="backup-tag">older kind</span>}
          <span className="backup-size">{formatBackupSize(f.size)}</span>
          <button type="button" className="settings-btn" onClick={() => void onRestoreBackup(f.name)}>
            Restore…
          </button>
        </li>
      ))}
    </ul>
  );
}

function AutoCard(props: { settings: CaptureSettings; onChange: (next: CaptureSettings) => void }) {
  const s = props.settings;
  const set = <K extends keyof CaptureSettings>(key: K, value: CaptureSettings[K]) =>
    props.onChange({ ...s, [key]: value });
  const [keepText, setKeepText] = useState(String(s.autoBackupKeep));
  const [password, setPassword] = useKeyringPassword();
  const [reload, setReload] = useState(0);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  return (
    <Card title="Automatic backups">
      <Switch label="Back up automatically, once a day" checked={s.autoBackupEnabled} onChange={(on) => set('autoBackupEnabled', on)} />
      <p className="settings-hint">
        A little after you open Penrik, it saves a full backup, Knowledge Base included, once a day. Pick a folder that
        Dropbox or OneDrive syncs to keep a copy off this computer.
      </p>
      <fieldset className="backup-group" disabled={!s.autoBackupEnabled}>
        <div className="settings-row">
          <span className="settings-label">Save backups in</span>
          {s.autoBackupFolder ? (
            <code className="backup-folder" title={s.autoBackupFolder}>
              {s.autoBackupFolder}
            </code>
          ) : (
            <span className="settings-hint">not chosen yet</span>
          )}
          <button
            type="button"
            className="settings-btn"
            onClick={() => {
              void onChooseBackupFolder().then((folder) => {
                if (folder) set('autoBackupFolder', folder);
              });
            }}
          >
            Choose…
          </button>
        </div>
        {s.autoBackupEnabled && !s.autoBackupFolder && (
          <p className="settings-warning">Choose a folder. Nothing is backed up until you do.</p>
        )}
        <label className="settings-row">
          <span>Keep the newest</span>{' '}
          <input
            type="number"
            className="settings-number"
            aria-label="Keep the newest"
            min={AUTO_BACKUP_KEEP_RANGE.min}
            max={AUTO_BACKUP_KEEP_RANGE.max}
            step={1}
            value={keepText}
            onChange={(e) => {
              setKeepText(e.target.value);
              const n = keepEntry(e.target.value);
              if (n !== null) set('autoBackupKeep', n);
            }}
            onBlur={() => setKeepText(String(s.autoBackupKeep))}
          />{' '}
          <span>backups, and delete older ones</span>
        </label>
        <Switch label="Protect them with a password" checked={s.autoBackupEncrypt} onChange={(on) => set('autoBackupEncrypt', on)} />
        {s.autoBackupEncrypt && (
          <>
            <PasswordField value={password} onChange={setPassword} />
            <p className="settings-warning">
              Penrik remembers this password on this computer. Keep a copy somewhere else too: without it these backups{' '}
              <strong>cannot</strong> be opened.
            </p>
          </>
        )}
        <div className="settings-row backup-actions">
          <button
            type="button"
            className="settings-btn"
            onClick={() => {
              void onBackupNow();
              timers.current.push(setTimeout(() => setReload((n) => n + 1), LIST_AFTER_BACKUP_MS));
            }}
          >
            Back up now
          </button>
          <button type="button" className="settings-btn" onClick={() => setReload((n) => n + 1)}>
            Refresh list
          </button>
        </div>
      </fieldset>
      {s.autoBackupFolder && <BackupList folder={s.autoBackupFolder} reload={reload} />}
    </Card>
  );
}

export function BackupSection({ ctx }: { ctx: SettingsContext }) {
  const kb = useSyncExternalStore(kbSession().subscribe, kbSession().get);
  return (
    <section className="settings-section backup-section">
      <h2>Backup &amp; Restore</h2>
      <p className="settings-hint">
        A backup is one file with your settings, the tabs you have open, notes you have not saved yet, the folders in
        your sidebar and your Knowledge Base. It is the easy way to move to a new computer. Notes in your own folders
        are <strong>not</strong> inside it, so back those up the way you back up other files.
      </p>
      <SaveCard kbRoot={kb.settings.root} />
      <AutoCard settings={ctx.settings} onChange={ctx.onChange} />
    </section>
  );
}

/** Adds the section to the settings dialog; answers its removal. */
export function registerBackupSection(): () => void {
  return registerSettingsSection({ id: 'backup', render: (ctx) => <BackupSection ctx={ctx} /> });
}
