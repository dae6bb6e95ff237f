// The page's own window events, the window's focus and unload, and the keys: wired
// to the workspace by the frame, and removed again by the function answered.
import { installEditorEnvironment } from '../editor/editorEnvironment';
import { installDrop } from './drop';
import { installDropGuard } from './dropGuard';
import { installKeyHandler } from './keys';
import { openSearch } from './panelCommands';
import type { Workspace } from './workspace';

export function installPageEvents(ws: Workspace): () => void {
  // First, so the editors' window listeners run ahead of the page's own handlers.
  const removeEditorEnvironment = installEditorEnvironment();
  const onSave = (e: Event) => {
    const shift = Boolean((e as CustomEvent<{ shift?: boolean }>).detail?.shift);
    void (shift ? ws.handleSaveAs() : ws.handleSave());
  };
  const onZoom = (e: Event) => {
    const percent = (e as CustomEvent<{ percent?: number }>).detail?.percent;
    if (typeof percent === 'number') ws.setStatus(`Editor zoom ${percent}%`);
  };
  const onLink = (e: Event) => {
    const d = (e as CustomEvent<{ url?: string; documentPath?: string | null; editDiagram?: boolean }>).detail;
    if (d && typeof d.url === 'string') void ws.openLink(d.url, d.documentPath, Boolean(d.editDiagram));
  };
  const onFind = () => openSearch(ws);
  const onFocus = () => {
    if (!ws.get().ready) return;
    void ws.checkDiskChanges();
    void ws.sidebar.reloadTree();
  };
  const onUnload = () => void ws.saveSessionNow();
  const events: Array<[string, (e: Event) => void]> = [
    ['penrik-save', onSave],
    ['penrik-zoom', onZoom],
    ['penrik-open-link', onLink],
    ['penrik-find', onFind],
    ['focus', onFocus],
    ['beforeunload', onUnload],
  ];
  for (const [type, fn] of events) window.addEventListener(type, fn);
  const removeKeys = installKeyHandler(ws);
  const removeDropGuard = installDropGuard();
  const removeDrop = installDrop({
    store: ws.store,
    setStatus: ws.setStatus,
    addVault: ws.sidebar.addVault,
    openPathInTab: ws.openPathInTab,
  });
  return () => {
    removeDrop();
    for (const [type, fn] of events) window.removeEventListener(type, fn);
    removeKeys();
    removeDropGuard();
    removeEditorEnvironment();
  };
}
