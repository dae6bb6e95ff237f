// The conversion as the settings dialog starts it: the open entry saved and closed,
// a sync before and after, and the summary sentence.
import { statFile } from '../documents/documents';
import { deleteKbFile, listKbEntries, readKbText, saveKbEntryChecked } from './commands';
import { conversionSummary, convertOlderEntries, type ConversionIo } from './convert';
import { syncKbAndWait } from '../sync/appSync';
import { kbSession } from './kbSession';
import { syncDeviceName } from './settings';

/** The number of listed entries that need converting, conflict copies left out. */
export async function countOlderEntries(root: string): Promise<number> {
  return (await listKbEntries(root)).filter((e) => e.needsConversion && e.conflictOf === undefined).length;
}

export function workspaceConversionIo(root: string): ConversionIo {
  return {
    list: () => listKbEntries(root),
    read: readKbText,
    write: async (path, text, expect) => {
      await saveKbEntryChecked(path, text, expect, syncDeviceName());
    },
    remove: deleteKbFile,
    exists: async (path) => (await statFile(path).catch(() => null)) !== null,
  };
}

export interface ConvertKbOptions {
  /** One sync run of the Knowledge Base, awaited; true when none is set up. */
  runKbSyncAndWait?: () => Promise<boolean>;
}

export async function convertKb(options: ConvertKbOptions = {}): Promise<string> {
  const kb = kbSession();
  const root = kb.root;
  if (!root) return 'Choose a Knowledge Base folder first.';
  await kb.flushKbSave();
  kb.closeKbEntry();
  const sync = options.runKbSyncAndWait ?? syncKbAndWait;
  if (!(await sync())) return 'Sync did not finish, so nothing was converted. Check Settings ▸ Sync and try again.';
  const result = await convertOlderEntries(root, workspaceConversionIo(root));
  kb.bump();
  const after = await sync();
  return conversionSummary(result, after);
}
