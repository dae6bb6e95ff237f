// Files dragged in from outside, or a link dropped on the tab bar or the status bar,
// must never make the web view show them in place of the page. Drops the editor
// takes are left to it, and so are drags a part of the page handles itself.

function insideEditor(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.cm-editor') !== null;
}

function refuse(e: Event): void {
  if (e.defaultPrevented || insideEditor(e.target)) return;
  e.preventDefault();
  const data = (e as DragEvent).dataTransfer;
  if (data) data.dropEffect = 'none';
}

/** Installs the guard on the window; answers the function that removes it. */
export function installDropGuard(win: Window = window): () => void {
  win.addEventListener('dragover', refuse);
  win.addEventListener('drop', refuse);
  return () => {
    win.removeEventListener('dragover', refuse);
    win.removeEventListener('drop', refuse);
  };
}
