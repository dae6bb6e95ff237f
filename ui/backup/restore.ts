// Restoring from a backup file: the current ZIP and password-protected kinds, the
// older JSON configuration backups, the checklist of what to bring back, and what
// follows it. The Knowledge Base comes first, so its failure (or a cancelled folder
// choice) restores nothing else.
import { statFile } from '../documents/documents';
import { open as openDialog } from '../shell/dialog';
import { errorText, invoke } from '../shell/invoke';
import { isDir } from '../workspace/drop';
import { writeRawPref } from '../workspace/prefs';
import { chooseItems, confirmAsk, promptText, type PromptChoice } from '../workspace/prompt';
import type { SessionState, Tab, Vault } from '../workspace/session';
import { decryptBackupEnvelope, readBackup, restoreKbFromBackup } from './commands';
import { backupFrame, backupStatus, showErrorDialog, showRestoreSummary, type RestoreSummary } from './host';
import { isBackupManifest, isEncryptedConfigBackup, restoreBackupPrefs, type BackupManifest } from './manifest';

const PASSWORD_NEEDED = 'PASSWORD_NEEDED';
const NOT_A_BACKUP = 'This is not a Penrik backup';
const CANCELLED = 'Restore cancelled';

function askPassword(): Promise<string | null> {
  return promptText({
    title: 'This backup has a password. Enter it to open the backup:',
    password: true,
    confirmLabel: 'Open',
  });
}

/** Asks which file to restore from; a chosen one is restored. */
export async function onImportConfig(): Promise<void> {
  let path: string | null;
  try {
    path = await openDialog({
      multiple: false,
      filters: [{ name: 'Penrik backup', extensions: ['zip', 'penrik', 'json'] }],
    });
  } catch (e) {
    showErrorDialog(errorText(e));
    backupStatus('Restore failed');
    return;
  }
  if (path) await restoreBackupFile(path);
}

/** Restores from a backup file by its path. */
export async function restoreBackupFile(path: string): Promise<void> {
  try {
    if (path.toLowerCase().endsWith('.json')) {
      const text = await invoke<string>('read_text_file', { path });
      await restoreConfigText(text);
      return;
    }
    let password: string | null = null;
    let answer;
    try {
      answer = await readBackup(path);
    } catch (e) {
      if (errorText(e) !== PASSWORD_NEEDED) throw e;
      password = await askPassword();
      if (password === null) {
        backupStatus(CANCELLED);
        return;
      }
      backupStatus('Opening the backup…');
      try {
        answer = await readBackup(path, password);
      } catch (again) {
        // A wrong password is the user's to retry, not a fault to report.
        backupStatus(errorText(again));
        return;
      }
    }
    let manifest: unknown;
    try {
      manifest = JSON.parse(answer.manifest);
    } catch {
      manifest = null;
    }
    if (!isBackupManifest(manifest)) {
      backupStatus(NOT_A_BACKUP);
      return;
    }
    const remembered = password;
    await restoreFromManifest(manifest, answer.kbFiles, (folder) => restoreKbFromBackup(path, remembered, folder));
  } catch (e) {
    showErrorDialog(errorText(e));
    backupStatus('Restore failed');
  }
}

/** Restores from the text of an older JSON configuration backup; answers whether it did. */
export async function restoreConfigText(text: string): Promise<boolean> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    backupStatus(NOT_A_BACKUP);
    return false;
  }
  if (isEncryptedConfigBackup(value)) {
    const password = await askPassword();
    if (password === null) {
      backupStatus(CANCELLED);
      return false;
    }
    try {
      value = JSON.parse(await decryptBackupEnvelope(value, password));
    } catch {
      backupStatus('Wrong password, or the backup file has been altered');
      return false;
    }
  }
  if (!isBackupManifest(value)) {
    backupStatus(NOT_A_BACKUP);
    return false;
  }
  return restoreFromManifest(value, 0, async () => 0);
}

/** "This backup was made on {time} with Penrik {version}." with the parts it has. */
export function checklistDetail(manifest: BackupManifest): string {
  let detail = 'This backup was made ';
  const at = typeof manifest.exportedAt === 'string' ? new Date(manifest.exportedAt) : null;
  if (at && !Number.isNaN(at.getTime())) detail += `on ${at.toLocaleString()} `;
  if (typeof manifest.appVersion === 'string' && manifest.appVersion !== '') detail += `with Penrik ${manifest.appVersion}`;
  return `${detail}.`;
}

function checklist(manifest: BackupManifest, kbCount: number): PromptChoice[] {
  const items: PromptChoice[] = [{ id: 'settings', label: 'Settings', checked: true }];
  if (manifest.session) {
    items.push({
      id: 'session',
      label: 'Open tabs and unsaved notes',
      note: 'Takes the place of the tabs you have open now.',
      checked: true,
    });
  }
  if (kbCount > 0) {
    items.push({
      id: 'kb',
      label: `Knowledge Base, ${kbCount} files`,
      note: 'Goes into an empty folder you choose next.',
      checked: true,
    });
  }
  return items;
}

interface RestoredSession {
  record: SessionState;
  vaultsKept: number;
  vaultsMissing: number;
  tabsKept: number;
  tabsMissing: number;
  unsaved: number;
}

/** The backup's session as it can come back on this computer. */
export async function restorableSession(saved: SessionState): Promise<RestoredSession> {
  const out = { vaultsKept: 0, vaultsMissing: 0, tabsKept: 0, tabsMissing: 0, unsaved: 0 };
  const vaults: Vault[] = [];
  for (const v of Array.isArray(saved.vaults) ? saved.vaults : []) {
    if (v && typeof v.path === 'string' && v.path !== '' && (await isDir(v.path))) {
      vaults.push(v);
      out.vaultsKept++;
    } else {
      out.vaultsMissing++;
    }
  }
  const tabs: Tab[] = [];
  for (const t of Array.isArray(saved.tabs) ? saved.tabs : []) {
    if (t && typeof t.path === 'string' && t.path !== '') {
      if (await statFile(t.path)) {
        tabs.push(t);
        out.tabsKept++;
      } else {
        // The text stays, as an unsaved note.
        const { vaultId: _link, ...rest } = t;
        tabs.push({ ...rest, path: null });
        out.tabsMissing++;
      }
    } else {
      tabs.push(t);
      out.unsaved++;
    }
  }
  const activeTabId = tabs.some((t) => t.id === saved.activeTabId) ? saved.activeTabId : (tabs[0]?.id ?? null);
  const activeVaultId = vaults.some((v) => v.id === saved.activeVaultId)
    ? saved.activeVaultId
    : (vaults[0]?.id ?? null);
  const record: SessionState = {
    version: 2,
    tabs,
    activeTabId,
    vaults,
    activeVaultId,
    recentFiles: Array.isArray(saved.recentFiles) ? saved.recentFiles : [],
    untitledCounter: saved.untitledCounter,
  };
  return { record, ...out };
}

/** The checklist and everything after it; answers whether anything was restored. */
export async function restoreFromManifest(
  manifest: BackupManifest,
  kbCount: number,
  restoreKb: (folder: string) => Promise<number>,
): Promise<boolean> {
  const chosen = await chooseItems({
    title: 'What do you want to restore?',
    detail: checklistDetail(manifest),
    items: checklist(manifest, kbCount),
    confirmLabel: 'Restore',
  });
  if (chosen === null) {
    backupStatus(CANCELLED);
    return false;
  }
  const frame = backupFrame();
  const summary: RestoreSummary = {
    scope: manifest.scope,
    settings: false,
    session: false,
    prefs: 0,
    vaultsKept: 0,
    vaultsMissing: 0,
    tabsKept: 0,
    tabsMissing: 0,
    unsaved: 0,
  };

  if (chosen.includes('kb')) {
    const folder = await openDialog({ directory: true, multiple: false, title: 'Choose an empty folder for the Knowledge Base' });
    if (!folder) {
      backupStatus(CANCELLED);
      return false;
    }
    backupStatus('Restoring the Knowledge Base…');
    const files = await restoreKb(folder);
    const adopted = await confirmAsk({
      title: `Restored ${files} Knowledge Base files`,
      detail: `Use ${folder} as your Knowledge Base from now on?`,
      confirmLabel: 'Use it',
    });
    summary.kb = { files, folder, adopted };
  }

  // Everything that can fail (file checks, the session write) comes before the first
  // preference is written, so a failure leaves the settings as they were.
  const session = chosen.includes('session') && manifest.session ? await restorableSession(manifest.session) : null;

  if (session) {
    await frame.stopSessionSaves();
    try {
      await invoke('save_session', { payload: JSON.stringify(session.record) });
    } catch (e) {
      // The restored tabs would be lost unseen: the page keeps saving its own.
      frame.resumeSessionSaves();
      throw e;
    }
    const { record: _record, ...counts } = session;
    Object.assign(summary, counts, { session: true });
  }

  if (chosen.includes('settings')) {
    summary.settings = true;
    summary.prefs = restoreBackupPrefs(manifest.prefs);
  }

  if (summary.kb?.adopted) {
    if (summary.settings) writeRawPref('penrik.kb.root', summary.kb.folder);
    else frame.adoptKbRoot(summary.kb.folder);
  }

  showRestoreSummary(summary);
  return true;
}
