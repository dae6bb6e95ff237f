// Putting a generated password or token where the user is writing, and on the
// clipboard, with one status line that says which of the two worked.
import { cellSelection, focusedTableCell, insertIntoCell } from '../editor/tableCells';
import { writeText } from '../shell/clipboard';
import type { Workspace } from '../workspace/workspace';
import { NO_SET_ERROR, generateToken, loadTokenSettings } from './tokenGen';

export const NO_SET_STATUS = 'Pick at least one character set in the generator options.';

/** Inserts the text at the active editor's selection and copies it. */
export async function insertGeneratedToken(ws: Workspace, text: string): Promise<void> {
  const active = ws.activeTab();
  const editor = active ? ws.editors.get(active.id) : undefined;
  let inserted = false;
  const cell = focusedTableCell();
  const selection = cell ? cellSelection(cell) : null;
  if (cell && selection) {
    // A Live table cell being edited takes the text itself; it writes its table line.
    insertIntoCell(cell, selection.from, selection.to, text);
    inserted = true;
  } else if (editor) {
    editor.insertText(text);
    inserted = true;
  }
  let copied = true;
  try {
    await writeText(text);
  } catch {
    copied = false;
  }
  ws.setStatus(
    inserted && copied
      ? 'Generated, inserted and copied'
      : copied
        ? 'Generated and copied to the clipboard'
        : inserted
          ? 'Generated and inserted (could not copy it)'
          : 'Could not copy',
  );
}

/** The window key: generates with the stored options and inserts, or says why not. */
export async function generateAndInsertToken(ws: Workspace): Promise<void> {
  let text: string;
  try {
    text = generateToken(loadTokenSettings());
  } catch (e) {
    if (e instanceof Error && e.message === NO_SET_ERROR) ws.setStatus(NO_SET_STATUS);
    return;
  }
  await insertGeneratedToken(ws, text);
}
