// The phone's editor screen for the open document: the top bar (Back, title, save
// indicator, Edit/Done, outline, more actions), the Save As and Export sheets, the
// reading view or the editor with its tools, and the outline.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { FormatToolbar } from '../editor/FormatToolbar';
import { MarkdownEditor, type EditorHandle, type OutlineFeed } from '../editor/MarkdownEditor';
import type { ActiveFormats } from '../editor/activeFormats';
import { OutlineModel } from '../editor/outlineModel';
import { SyntaxBar } from '../editor/SyntaxBar';
import { beautifyKind } from '../editor/beautify';
import { cellLineBreak, focusedTableCell, formatFocusedCell, useInTableCell } from '../editor/tableCells';
import { DiagramView } from '../diagram/DiagramView';
import { documentKind, isDiagramPath } from '../documents/kinds';
import { KbEntryForm } from '../kb/KbEntryForm';
import { kbEntryTypes, parseKbEntry } from '../kb/model';
import { errorText } from '../shell/invoke';
import { writeRawPref } from '../workspace/prefs';
import { useMobileApp, type MobileAppApi, type MobileDocument } from './appState';
import { fileNameOf, stemOf } from './documentOps';
import {
  beautifyDocument,
  canDockOutline,
  insertDevicePicture,
  insertToken,
  OUTLINE_WIDTH,
  type ToolHost,
} from './editorTools';
import { makeExtPath } from './external';
import { createNoteFile, pickExternalFolder, saveExternalFolders, writeDocumentText } from './fileLayer';
import { MobileOutline, useWideLayout } from './MobileOutline';
import { MobilePlanView } from './MobilePlanView';
import './mobile-editor.css';

function failure(e: unknown): string {
  return (e instanceof Error ? e.message : errorText(e)) || String(e);
}

/** Save As destinations: the app folder, then each external folder. */
export function saveAsDestinations(app: MobileAppApi): Array<{ label: string; root: string }> {
  const out: Array<{ label: string; root: string }> = [];
  if (app.state.roots) out.push({ label: 'Penrik app folder', root: app.state.roots.notesRoot });
  for (const f of app.state.externalFolders) out.push({ label: `Files: ${f.name}`, root: makeExtPath(f.bookmarkId, '') });
  return out;
}

/** The extension Save As keeps: the path's own in lower case, else "md". */
export function saveAsExtension(path: string | null): string {
  if (!path) return 'md';
  const dot = path.lastIndexOf('.');
  if (dot < 0 || /[\\/]/.test(path.slice(dot + 1))) return 'md';
  const ext = path.slice(dot + 1).toLowerCase();
  return ext === '' ? 'md' : ext;
}

/** `keyboardUp`: an on-screen keyboard covers the lower part of the window. */
export function MobileEditorScreen(props: { keyboardUp?: boolean }) {
  const app = useMobileApp();
  const doc = app.state.document;
  if (!doc) return null;
  return <EditorScreenFor app={app} doc={doc} keyboardUp={props.keyboardUp === true} />;
}

const Icon = ({ children }: { children: ReactNode }) => (
  <span className="m-icon" aria-hidden="true">
    {children}
  </span>
);

function EditorScreenFor({ app, doc, keyboardUp }: { app: MobileAppApi; doc: MobileDocument; keyboardUp: boolean }) {
  const { state } = app;
  const wide = useWideLayout();
  const editing = useRef<EditorHandle | null>(null);
  const reading = useRef<EditorHandle | null>(null);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const [bodyWidth, setBodyWidth] = useState(0);
  const [active, setActive] = useState<ActiveFormats | undefined>(undefined);
  const [diagramPage, setDiagramPage] = useState(0);
  const inTableCell = useInTableCell();
  const outlineModel = useMemo(() => new OutlineModel(), []);
  const outline = useSyncExternalStore(outlineModel.subscribe, outlineModel.get);
  const folded = useRef(new Map<string, Set<string>>());
  const [, redraw] = useState(0);

  const kind = doc.kind === 'kb' ? 'markdown' : documentKind(doc.path ?? 'x.md');
  const isText = doc.kind !== 'kb' && kind !== 'markdown';
  const diagram = doc.kind !== 'kb' && isDiagramPath(doc.path);
  const outlineAvailable = doc.kind !== 'plan' && kind === 'markdown' && !diagram;
  const outlineShown = state.outlineOpen && outlineAvailable;
  const canDock = canDockOutline(wide, bodyWidth);
  const docked = state.outlinePinned && canDock;
  const title = doc.kind === 'kb' ? 'Knowledge Base' : fileNameOf(doc.path ?? '');
  const docKey = doc.path ?? 'new';

  useEffect(() => {
    const el = bodyRef.current;
    if (!el) return;
    const measure = () => setBodyWidth(el.getBoundingClientRect().width);
    measure();
    if (typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // The headings start afresh with every document and mode; the outline closes with
  // a change of document unless it is docked.
  outlineModel.resetOn(`${doc.path ?? doc.session ?? ''}|${doc.kind}|${doc.read}`);
  const docIdentity = `${doc.path ?? doc.session ?? ''}|${doc.kind}`;
  const lastIdentity = useRef(docIdentity);
  useEffect(() => {
    if (lastIdentity.current === docIdentity) return;
    lastIdentity.current = docIdentity;
    if (!docked && state.outlineOpen) app.update({ outlineOpen: false });
  }, [docIdentity, docked, state.outlineOpen, app]);

  useEffect(() => writeRawPref('penrik.outline.pinned', state.outlinePinned ? 'true' : 'false'), [state.outlinePinned]);
  useEffect(() => writeRawPref('penrik.outline.depth', String(state.outlineDepth)), [state.outlineDepth]);

  const host: ToolHost = {
    editor: () => editing.current,
    ensurePath: () => app.ensurePath(),
    status: (text) => app.showStatus(text),
  };
  const attach = app.attachEditor;
  const setEditing = useCallback(
    (h: EditorHandle | null) => {
      editing.current = h;
      attach(h);
    },
    [attach],
  );

  const onFormat = (name: string) => {
    if (focusedTableCell()) {
      formatFocusedCell(name as Parameters<typeof formatFocusedCell>[0]);
      return;
    }
    editing.current?.applyFormat(name);
  };

  const picturesAllowed = doc.kind === 'kb' || kind === 'markdown';
  const toolbar = (
    <FormatToolbar
      onFormat={onFormat}
      active={doc.kind === 'kb' ? undefined : active}
      inTableCell={inTableCell}
      onCellLineBreak={() => {
        const c = focusedTableCell();
        if (c) cellLineBreak(c);
      }}
      onUndo={() => editing.current?.undo()}
      onRedo={() => editing.current?.redo()}
      onInsertImage={picturesAllowed ? () => fileInput.current?.click() : undefined}
      onInsertToken={(token) => void insertToken(host, token)}
      onInsertQr={() => app.update({ qrDialogOpen: true })}
    />
  );

  const feed = outlineShown ? outlineModel.editorFeed : null;

  const back = async () => {
    await app.closeDocument();
  };

  const editDone = async () => {
    if (!doc.read && document.activeElement instanceof HTMLElement) document.activeElement.blur();
    await app.toggleEditing();
  };

  const toggleOutline = () => {
    if (!state.outlineOpen) outlineModel.releaseHold();
    app.update({ outlineOpen: !state.outlineOpen });
  };

  const jump = (index: number) => {
    const heading = outlineModel.headingsRef[index];
    if (!heading) return;
    const target = doc.read ? reading.current : editing.current;
    if (heading.line) target?.scrollToLine(heading.line, { focus: false, flash: true });
    outlineModel.holdAt(index);
    if (!docked) app.update({ outlineOpen: false });
  };

  const destinations = saveAsDestinations(app);
  const menu = state.moreMenuOpen;

  let body: ReactNode;
  if (doc.kind === 'plan') {
    body = <MobilePlanView key={doc.path ?? ''} content={doc.content} path={doc.path} onChange={app.change} />;
  } else if (doc.read) {
    body = (
      <MobileReadingView
        doc={doc}
        feed={feed}
        editorRef={reading}
        diagramPage={diagramPage}
        onDiagramPage={setDiagramPage}
        onStatus={app.showStatus}
      />
    );
  } else if (doc.kind === 'kb') {
    body = (
      <KbEntryForm
        key={doc.session ?? doc.path ?? 'new'}
        text={doc.content}
        path={doc.path}
        root={state.roots?.kbRoot}
        allTags={state.allTags}
        types={kbEntryTypes}
        onChange={app.change}
        toolbar={() => toolbar}
        editorRef={setEditing}
        outline={feed}
      />
    );
  } else {
    body = (
      <>
        {isText ? (
          <SyntaxBar
            value={state.syntaxLanguage}
            onChange={(name) => app.update({ syntaxLanguage: name })}
            wrap
            onToggleWrap={() => {}}
            canBeautify={beautifyKind(doc.path ?? 'x.txt', state.syntaxLanguage) !== null}
            onBeautify={() => beautifyDocument(host, doc.path, state.syntaxLanguage, doc.content)}
            onInsertToken={(token) => void insertToken(host, token)}
          />
        ) : null}
        <MarkdownEditor
          key={doc.path ?? ''}
          content={doc.content}
          mode="live"
          kind={isText ? 'text' : 'markdown'}
          language={isText ? state.syntaxLanguage : null}
          documentPath={doc.path}
          onChange={app.change}
          outline={feed}
          onActiveFormats={isText ? null : setActive}
          ref={setEditing}
        />
        {!isText && toolbar}
      </>
    );
  }

  const exportAs = async (format: 'pdf' | 'docx' | 'md-embedded') => {
    app.update({ exportSheetOpen: false });
    // A failed save shows its message; nothing is exported from text not on disk.
    if (!(await app.saveNow())) return;
    const baseName = doc.path ? stemOf(doc.path) : 'Document';
    app.showStatus(format === 'pdf' ? 'Building PDF…' : format === 'docx' ? 'Building Word file…' : 'Embedding images…');
    try {
      const { shareExport } = await import('./shareExport');
      const now = app.state.document ?? doc;
      await shareExport(format, now.content, now.path, baseName, isText ? 'text' : 'markdown');
      app.showStatus('');
    } catch (e) {
      app.showStatus(`Export failed: ${failure(e)}`);
    }
  };

  return (
    <div className={keyboardUp ? 'm-editor keyboard-up' : 'm-editor'}>
      <div className="m-editor-top">
        <button type="button" className="m-icon-button" aria-label="Back" title="Back" onClick={() => void back()}>
          <Icon>‹</Icon>
        </button>
        <span className="m-editor-title" title={doc.kind === 'kb' && !doc.path ? 'New entry' : fileNameOf(doc.path ?? '')}>
          {title}
        </span>
        {state.saveState !== 'idle' && (
          <span className="m-save-state" aria-live="polite">
            {state.saveState === 'saving' ? 'Saving…' : 'Saved'}
          </span>
        )}
        {doc.kind !== 'plan' && !diagram && (
          <button
            type="button"
            className="m-icon-button"
            aria-label={doc.read ? 'Edit' : 'Done'}
            title={doc.read ? 'Edit' : 'Done: back to reading'}
            onClick={() => void editDone()}
          >
            {doc.read ? <Icon>✎</Icon> : 'Done'}
          </button>
        )}
        {outlineAvailable && (
          <button type="button" className="m-icon-button" aria-label="Outline" title="Outline" aria-pressed={outlineShown} onClick={toggleOutline}>
            <Icon>☰</Icon>
          </button>
        )}
        <button
          type="button"
          className="m-icon-button"
          aria-label="More actions"
          aria-expanded={menu}
          onClick={() => app.update({ moreMenuOpen: !menu })}
        >
          <Icon>⋯</Icon>
        </button>
      </div>
      {menu && (
        <>
          <div className="m-menu-backdrop" onClick={() => app.update({ moreMenuOpen: false })} />
          <div className="m-more-menu" role="menu">
            {outlineAvailable && (
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  outlineModel.releaseHold();
                  app.update({ moreMenuOpen: false, outlineOpen: true });
                }}
              >
                Outline (headings){' '}
              </button>
            )}
            {doc.kind === 'note' && (
              <button
                type="button"
                role="menuitem"
                onClick={async () => {
                  app.update({ moreMenuOpen: false });
                  if (!(await app.saveNow())) return;
                  await app.addToKb?.(doc.content, doc.path ? stemOf(doc.path) || 'note' : 'note', doc.path);
                }}
              >
                New KB entry{' '}
              </button>
            )}
            {doc.kind !== 'kb' && destinations.length > 0 && (
              <button
                type="button"
                role="menuitem"
                onClick={() =>
                  app.update({
                    moreMenuOpen: false,
                    saveAsOpen: true,
                    saveAsName: (doc.path ? stemOf(doc.path) : '') || 'Untitled',
                    saveAsDestination: destinations[0].root,
                  })
                }
              >
                Save As…{' '}
              </button>
            )}
            {doc.kind !== 'plan' && (
              <button type="button" role="menuitem" onClick={() => app.update({ moreMenuOpen: false, exportSheetOpen: true })}>
                Export…{' '}
              </button>
            )}
          </div>
        </>
      )}
      {state.exportSheetOpen && (
        <div className="m-sheet-wrap">
          <div className="m-sheet-backdrop" onClick={() => app.update({ exportSheetOpen: false })} />
          <div className="m-sheet" role="dialog" aria-label="Export as">
            <h2>Export as</h2>
            <button type="button" onClick={() => void exportAs('pdf')}>
              PDF
            </button>
            <button type="button" disabled={isText} onClick={() => void exportAs('docx')}>
              Word
            </button>
            <button type="button" disabled={kind !== 'markdown'} onClick={() => void exportAs('md-embedded')}>
              Markdown + images
            </button>
            <p className="m-hint">Choose where it goes on the next screen, including Save to Files.</p>
          </div>
        </div>
      )}
      {state.saveAsOpen && <SaveAsSheet app={app} doc={doc} destinations={destinations} />}
      <input
        ref={fileInput}
        type="file"
        accept="image/*"
        hidden
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void insertDevicePicture(host, file);
        }}
      />
      <div ref={bodyRef} className={docked && outlineShown ? 'mobile-editor-body m-docked' : 'mobile-editor-body'} style={docked && outlineShown ? { marginRight: 0 } : undefined}>
        <div className="m-editor-content" style={docked && outlineShown ? { marginRight: OUTLINE_WIDTH } : undefined}>
          {body}
        </div>
        {outlineShown && (
          <MobileOutline
            wide={wide}
            canDock={canDock}
            headings={outline.headings}
            reading={outline.reading}
            depth={state.outlineDepth}
            onDepth={(d) => app.update({ outlineDepth: d })}
            pinned={state.outlinePinned}
            onTogglePin={() => app.update({ outlinePinned: !state.outlinePinned })}
            folded={folded.current.get(docKey) ?? new Set()}
            onFolded={(next) => {
              folded.current.set(docKey, next);
              redraw((n) => n + 1);
            }}
            onJump={jump}
            onClose={() => app.update({ outlineOpen: false })}
          />
        )}
      </div>
      {state.statusMessage && (
        <button type="button" className="m-toast" onClick={() => app.showStatus('')}>
          {state.statusMessage}
        </button>
      )}
    </div>
  );
}

function MobileReadingView(props: {
  doc: MobileDocument;
  feed: OutlineFeed | null;
  editorRef: React.MutableRefObject<EditorHandle | null>;
  diagramPage: number;
  onDiagramPage: (page: number) => void;
  onStatus: (text: string) => void;
}) {
  const { doc, feed, editorRef } = props;
  const setRef = (h: EditorHandle | null) => {
    editorRef.current = h;
  };
  if (doc.kind === 'kb') {
    const note = parseKbEntry(doc.content, 'Untitled', new Date(), doc.path);
    return (
      <div className="m-reading m-reading-entry">
        <h1 className="m-entry-title">{note.meta.title || 'Untitled'}</h1>
        {note.meta.tags.length > 0 && (
          <div className="m-entry-tags">
            {note.meta.tags.map((t) => (
              <span key={t} className="kb-chip">
                {t}
              </span>
            ))}
          </div>
        )}
        <MarkdownEditor key={doc.path ?? 'new'} content={note.body} mode="reading" kind="markdown" documentPath={doc.path} outline={feed} ref={setRef} />
      </div>
    );
  }
  if (doc.path && isDiagramPath(doc.path)) {
    return <DiagramView path={doc.path} text={doc.content} variant="mobile" onStatus={props.onStatus} page={props.diagramPage} onPage={props.onDiagramPage} />;
  }
  if (documentKind(doc.path) !== 'markdown') {
    return <pre className="m-reading-text">{doc.content === '' ? '(empty)' : doc.content}</pre>;
  }
  return <MarkdownEditor key={doc.path ?? ''} content={doc.content} mode="reading" kind="markdown" documentPath={doc.path} outline={feed} ref={setRef} />;
}

function SaveAsSheet({ app, doc, destinations }: { app: MobileAppApi; doc: MobileDocument; destinations: Array<{ label: string; root: string }> }) {
  const { state } = app;
  const close = () => app.update({ saveAsOpen: false });
  const choose = async () => {
    try {
      const picked = await pickExternalFolder();
      if (!picked) return;
      const list = [picked, ...state.externalFolders.filter((f) => f.bookmarkId !== picked.bookmarkId)];
      saveExternalFolders(list);
      app.update({ externalFolders: list, saveAsDestination: makeExtPath(picked.bookmarkId, '') });
    } catch (e) {
      app.showStatus(failure(e));
    }
  };
  const save = async () => {
    const name = state.saveAsName;
    const dest = state.saveAsDestination;
    const now = app.state.document ?? doc;
    if (!dest || !name.trim()) return;
    const ext = saveAsExtension(now.path);
    app.showStatus('Saving…');
    try {
      const path = await createNoteFile(dest, name, ext);
      await writeDocumentText(path, now.content);
      app.update({ saveAsOpen: false });
      app.savedAs(path, now.content);
      void app.reloadListing();
      app.showStatus(`Saved as ${name}.${ext}`);
    } catch (e) {
      app.showStatus(`Save as failed: ${failure(e)}`);
    }
  };
  return (
    <div className="m-sheet-wrap">
      <div className="m-sheet-backdrop" onClick={close} />
      <div className="m-sheet" role="dialog" aria-label="Save As">
        <h2>Save As</h2>
        <input
          placeholder="File name"
          aria-label="File name"
          value={state.saveAsName}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(e) => app.update({ saveAsName: e.target.value })}
        />
        <div className="m-row">
          <select aria-label="Destination folder" value={state.saveAsDestination} onChange={(e) => app.update({ saveAsDestination: e.target.value })}>
            {destinations.map((d) => (
              <option key={d.root} value={d.root}>
                {d.label}
              </option>
            ))}
          </select>
          <button type="button" onClick={() => void choose()}>
            Choose…
          </button>
        </div>
        <p className="m-hint">
          <b>Choose…</b> picks a folder from Files and keeps it in this list for next time. The app folder is reachable from Files ▸ On My
          iPhone/iPad ▸ Penrik.
        </p>
        <div className="m-row">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="m-primary" disabled={!state.saveAsName.trim()} onClick={() => void save()}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
