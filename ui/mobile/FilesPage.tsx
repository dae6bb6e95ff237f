// The Files tab: one folder of the app's notes folder or of an external folder,
// filtered by name, with swipe rows, a folder menu and the "+" menu.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useDeferredValue, useEffect, useMemo, useRef, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useMobileApp, type DirEntryInfo, type MobileAppApi, type RevealedRow } from './appState';
import { SwipeRow, type SwipeSide } from './SwipeRow';
import { ShellIcon } from './shellIcons';
import {
  addFileToKb,
  createFolder,
  createNewFile,
  deleteEntry,
  forgetFolder,
  goToFolder,
  openExternalFolder,
} from './FilesPageActions';
import {
  displayName,
  externalRoot,
  fileIcon,
  filterEntries,
  folderTitle,
  relativeDate,
  rootTitle,
  tileKind,
  upOneFolder,
} from './FilesPageModel';
import { vaultDisplayNames } from './vaultNames';

export const FILE_ROW_HEIGHT = 60;

function FolderMenu() {
  const app = useMobileApp();
  const { state } = app;
  const notesRoot = state.roots?.notesRoot ?? '';
  const names = vaultDisplayNames(
    state.externalFolders.map((f) => ({ id: f.bookmarkId, name: f.name, path: f.displayPath })),
  );
  const choose = (root: string) => {
    app.update({ vaultMenuOpen: false });
    goToFolder(app, root, root);
  };
  return (
    <>
      <div className="m-backdrop" onClick={() => app.update({ vaultMenuOpen: false })} />
      <div className="m-menu m-vault-menu" role="menu">
        <button
          type="button"
          role="menuitem"
          className={state.currentRoot === notesRoot ? 'active' : ''}
          onClick={() => choose(notesRoot)}
        >
          <ShellIcon name="folder" /> Files (in app)
        </button>
        {state.externalFolders.map((f) => {
          const root = externalRoot(f);
          const name = names.get(f.bookmarkId) || f.name;
          return (
            <div key={f.bookmarkId} className="m-menu-row">
              <button
                type="button"
                role="menuitem"
                className={state.currentRoot === root ? 'active' : ''}
                onClick={() => choose(root)}
              >
                <ShellIcon name="cloud" /> {name}
              </button>
              <button type="button" className="m-icon-button" aria-label={`Remove ${name}`} onClick={() => void forgetFolder(app, f)}>
                <ShellIcon name="x" />
              </button>
            </div>
          );
        })}
        <hr />
        <button type="button" role="menuitem" onClick={() => void openExternalFolder(app)}>
          <ShellIcon name="folder-share" /> Open folder from Files…
        </button>
      </div>
    </>
  );
}

function Header(props: { filterText: string }) {
  const app = useMobileApp();
  const { state } = app;
  const atRoot = state.currentFolder !== '' && state.currentFolder === state.currentRoot;
  const notesRoot = state.roots?.notesRoot ?? '';
  return (
    <header className="m-header">
      {atRoot ? (
        <button
          type="button"
          className="m-title m-title-button"
          aria-expanded={state.vaultMenuOpen}
          onClick={() => app.update((s) => ({ vaultMenuOpen: !s.vaultMenuOpen }))}
        >
          {rootTitle(state.currentRoot, notesRoot, state.externalFolders)}
          <ShellIcon name="chevron-down" />
        </button>
      ) : (
        <>
          <button
            type="button"
            className="m-back"
            aria-label="Up one folder"
            onClick={() => goToFolder(app, upOneFolder(state.currentFolder, state.currentRoot))}
          >
            <ShellIcon name="chevron-left" /> Back
          </button>
          <h1 className="m-title">{folderTitle(state.currentFolder)}</h1>
        </>
      )}
      <div className="m-search">
        <ShellIcon name="search" />
        <input
          type="search"
          placeholder="Search this folder"
          aria-label="Filter files"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={props.filterText}
          onChange={(e) => app.filter.set(e.target.value)}
        />
        {props.filterText !== '' && (
          <button type="button" className="m-icon-button" aria-label="Clear filter" onClick={() => app.filter.set('')}>
            <ShellIcon name="x" />
          </button>
        )}
      </div>
      {state.vaultMenuOpen && <FolderMenu />}
    </header>
  );
}

const FileRowContent = memo(function FileRowContent(props: { entry: DirEntryInfo }) {
  const { entry } = props;
  const date = entry.mtimeMs > 0 ? relativeDate(entry.mtimeMs) : '';
  return (
    <>
      <span className={`m-tile ${tileKind(entry)}`}>
        <ShellIcon name={fileIcon(entry)} />
      </span>
      <span className="m-row-text">
        <span className="m-row-name">{displayName(entry.name)}</span>
        {date && <span className="m-row-meta">{date}</span>}
      </span>
      {entry.isPlan && <span className="m-badge">Plan</span>}
    </>
  );
});

/** What a row does; the same functions for the life of the page, acting on the latest record. */
interface RowActions {
  goTo: (entry: DirEntryInfo) => void;
  open: (entry: DirEntryInfo) => void;
  remove: (entry: DirEntryInfo) => void;
  toKb: ((entry: DirEntryInfo) => void) | undefined;
  reveal: (entry: DirEntryInfo, side: SwipeSide) => void;
}

function useRowActions(app: MobileAppApi): RowActions {
  const latest = useRef(app);
  latest.current = app;
  const canAddToKb = !!app.addToKb;
  return useMemo(
    () => ({
      goTo: (entry) => goToFolder(latest.current, entry.path),
      open: (entry) => void latest.current.openFile(entry.path),
      remove: (entry) => void deleteEntry(latest.current, entry),
      toKb: canAddToKb ? (entry) => void addFileToKb(latest.current, entry) : undefined,
      reveal: (entry, side) => latest.current.update({ revealedRow: side === 'none' ? null : { path: entry.path, side } }),
    }),
    [canAddToKb],
  );
}

// A row is built again only when its entry, its revealed side or its place changes:
// a filter keystroke builds only the rows that come into view.
const EntryRow = memo(function EntryRow(props: { entry: DirEntryInfo; reveal: SwipeSide; actions: RowActions }) {
  const { entry, actions } = props;
  if (entry.isDir) {
    return (
      <button type="button" className="m-row m-folder-row" onClick={() => actions.goTo(entry)}>
        <span className="m-tile folder">
          <ShellIcon name="folder" />
        </span>
        <span className="m-row-text">
          <span className="m-row-name">{entry.name}</span>
        </span>
        <ShellIcon name="chevron-right" />
      </button>
    );
  }
  const toKb = actions.toKb;
  return (
    <SwipeRow
      reveal={props.reveal}
      onReveal={(side) => actions.reveal(entry, side)}
      onOpen={() => actions.open(entry)}
      onDelete={() => actions.remove(entry)}
      onSecondary={toKb ? () => toKb(entry) : undefined}
      frontClassName="m-row"
    >
      <FileRowContent entry={entry} />
    </SwipeRow>
  );
});

const FileList = memo(function FileList(props: { entries: DirEntryInfo[]; filter: string; revealedRow: RevealedRow | null; actions: RowActions }) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const virtualizer = useVirtualizer({
    count: props.entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => FILE_ROW_HEIGHT,
    overscan: 10,
    initialRect: { width: 320, height: 800 },
  });
  const { revealedRow } = props;
  return (
    <div className="m-scroll" ref={scrollRef}>
      <div className="m-card" role="list" data-filter={props.filter} style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const entry = props.entries[item.index];
          return (
            <div
              key={entry.path}
              role="listitem"
              className="m-card-item"
              style={{ transform: `translateY(${item.start}px)`, height: FILE_ROW_HEIGHT }}
            >
              <EntryRow entry={entry} reveal={revealedRow?.path === entry.path ? revealedRow.side : 'none'} actions={props.actions} />
            </div>
          );
        })}
      </div>
    </div>
  );
});

function NewFolderBar() {
  const app = useMobileApp();
  const name = app.state.newFolderName ?? '';
  const create = () => void createFolder(app, name);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      create();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      app.update({ newFolderName: null });
    }
  };
  return (
    <div className="m-name-bar">
      <ShellIcon name="folder-plus" />
      <input
        autoFocus
        placeholder="Folder name"
        aria-label="New folder name"
        value={name}
        onChange={(e) => app.update({ newFolderName: e.target.value })}
        onKeyDown={onKey}
      />
      <button type="button" disabled={name.trim() === ''} onClick={create}>
        Create
      </button>
      <button type="button" onClick={() => app.update({ newFolderName: null })}>
        Cancel
      </button>
    </div>
  );
}

function NewMenu() {
  const app = useMobileApp();
  return (
    <>
      {app.state.newMenuOpen && (
        <>
          <div className="m-backdrop" onClick={() => app.update({ newMenuOpen: false })} />
          <div className="m-menu m-new-menu" role="menu">
            <button type="button" role="menuitem" onClick={() => void createNewFile(app, 'note')}>
              <ShellIcon name="file-text" /> Note
            </button>
            <button type="button" role="menuitem" onClick={() => void createNewFile(app, 'text')}>
              <ShellIcon name="file-code" /> Text file
            </button>
            <button type="button" role="menuitem" onClick={() => app.update({ newMenuOpen: false, newFolderName: '' })}>
              <ShellIcon name="folder-plus" /> Folder
            </button>
          </div>
        </>
      )}
      <button
        type="button"
        className="m-fab"
        aria-label="New"
        aria-expanded={app.state.newMenuOpen}
        onClick={() => app.update((s) => ({ newMenuOpen: !s.newMenuOpen }))}
      >
        <ShellIcon name="plus" size={26} />
      </button>
    </>
  );
}

export function FilesPage() {
  const app = useMobileApp();
  const { state } = app;
  // A keystroke in the filter draws this page's field first (the shell is not drawn
  // again); the rows follow in a render that the next keystroke interrupts rather
  // than waits for.
  const filterText = useSyncExternalStore(app.filter.subscribe, app.filter.get);
  const filter = useDeferredValue(filterText);
  const shown = useMemo(() => filterEntries(state.listing, filter), [state.listing, filter]);
  const { reloadListing } = app;
  useEffect(() => {
    void reloadListing();
  }, [state.currentFolder, reloadListing]);

  const actions = useRowActions(app);

  let body;
  if (state.listing.length === 0) body = <p className="m-empty">Empty. Tap + to create a note.</p>;
  else if (shown.length === 0) body = <p className="m-empty">No files match “{filter}”.</p>;
  else body = <FileList entries={shown} filter={filter} revealedRow={state.revealedRow} actions={actions} />;

  return (
    <div className="m-files">
      <Header filterText={filterText} />
      {state.newFolderName !== null && <NewFolderBar />}
      {body}
      <NewMenu />
    </div>
  );
}
