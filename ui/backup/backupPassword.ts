// The automatic-backup password lives in the user's keyring, never in page storage.
// Edits are stored one write at a time, the newest last; a password an older version
// left in page storage moves into the keyring at start.
import { errorText } from '../shell/invoke';
import { readRawPref } from '../workspace/prefs';
import { readKeyringPassword, writeKeyringPassword } from './commands';
import { backupStatus } from './host';
import { PASSPHRASE_KEY } from './manifest';

let writing: Promise<void> = Promise.resolve();
let wanted: string | null = null;
let moved: Promise<void> = Promise.resolve();

/** The stored password ("" when none); rejects with the keyring's text when it cannot be read. */
export async function readAutoBackupPassword(): Promise<string> {
  await moved;
  await writing;
  return readKeyringPassword();
}

/**
 * Stores a password typed or made in the settings. Writes never overlap: while one
 * runs, only the newest text waits. A refusal is said on the status line; nothing is
 * kept anywhere else in its place.
 */
export function storeAutoBackupPassword(password: string): Promise<void> {
  const idle = wanted === null;
  wanted = password;
  if (idle) {
    writing = writing.then(async () => {
      // Texts typed while this write waited or ran are taken up by the loop.
      while (wanted !== null) {
        const text = wanted;
        try {
          await writeKeyringPassword(text);
        } catch (e) {
          backupStatus(`Could not keep the password in the keyring: ${errorText(e)}`);
        }
        if (wanted === text) wanted = null;
      }
    });
  }
  return writing;
}

/**
 * Moves a password found in page storage into the keyring, and removes it there once
 * the keyring holds it. Left in place when the keyring refuses, so nothing is lost.
 */
export function movePassphraseToKeyring(): Promise<void> {
  const found = readRawPref(PASSPHRASE_KEY);
  if (found === null) return moved;
  moved = (async () => {
    try {
      if (found !== '') await writeKeyringPassword(found);
      window.localStorage.removeItem(PASSPHRASE_KEY);
    } catch (e) {
      console.warn('The backup password stays in page storage until the keyring takes it:', errorText(e));
    }
  })();
  return moved;
}
