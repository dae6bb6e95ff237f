// The phone's Knowledge Base tab: the shared Knowledge Base list set up for touch
// (search on top, a floating "+", swipe to delete with undo, Sync and the sync
// marks) and the dialog that compares an entry's versions.
import { useCallback, useState } from 'react';
import { KbList } from '../kb/KbList';
import { KbVersionsDialog } from '../kb/KbVersionsDialog';
import { createKbFile, readKbText, saveKbEntryChecked, type KbEntry } from '../kb/commands';
import { kbEntryTypes } from '../kb/model';
import { errorText } from '../shell/invoke';
import '../kb/kb.css';
import { useMobileApp } from './appState';
import { fileNameOf } from './documentOps';
import { trashItemAt } from './fileLayer';
import { KB_SYNC_KEY, kbSyncOn } from './kbSync';
import './mobile-editor.css';

const nothing = () => {};

function failure(e: unknown): string {
  return (e instanceof Error ? e.message : errorText(e)) || String(e);
}

export function MobileKbPage() {
  const app = useMobileApp();
  const { state } = app;
  const kbRoot = state.roots?.kbRoot ?? '';
  // Read when the page is built: the tab is built anew each time it shows.
  const [syncKey] = useState(() => (kbSyncOn() ? KB_SYNC_KEY : null));

  const deleteEntry = async (entry: KbEntry) => {
    if (!state.roots) return;
    try {
      const trashedName = await trashItemAt(kbRoot, entry.path);
      app.setUndo({ trashedName, name: entry.title || fileNameOf(entry.path), root: kbRoot });
      app.bumpKb();
    } catch (e) {
      app.showStatus(`Could not delete: ${failure(e)}`);
    }
  };

  const write = useCallback(async (path: string, text: string, expected: string) => {
    await saveKbEntryChecked(path, text, expected, '');
  }, []);
  const remove = useCallback(
    async (path: string) => {
      await trashItemAt(kbRoot, path);
    },
    [kbRoot],
  );

  return (
    <div className="m-kb-page">
      <KbList
        root={kbRoot}
        width={9999}
        onWidthChange={nothing}
        onChooseFolder={nothing}
        refreshToken={state.kbRefresh}
        activePath={null}
        types={kbEntryTypes}
        onNewEntry={() => void app.newEntry()}
        onOpenEntry={(path) => void app.openEntry(path)}
        actionsAtBottom
        onResync={() => void app.manualSync()}
        syncing={state.syncing}
        onDeleteEntry={(e) => void deleteEntry(e)}
        onVersions={(group) => app.update({ versionsGroup: group })}
        syncKey={syncKey}
        lastSyncMs={state.lastSyncMs}
        list={app.kbListing}
      />
      {state.versionsGroup && state.roots && (
        <KbVersionsDialog
          group={state.versionsGroup}
          read={readKbText}
          write={write}
          remove={remove}
          create={createKbFile}
          onChanged={app.bumpKb}
          onClose={() => app.update({ versionsGroup: null })}
        />
      )}
    </div>
  );
}
