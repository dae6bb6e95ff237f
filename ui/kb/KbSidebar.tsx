// The Knowledge Base in the sidebar's "kb" view and its entry editor in the editor
// panel. Until the Knowledge Base page is built, the list is empty and the panel
// shows only its hint.
import type { Workspace } from '../workspace/workspace';

/** The Knowledge Base list shown in the sidebar's "kb" view. */
export function KbSidebarList(_props: { ws: Workspace; width: number; onWidthChange: (width: number) => void }) {
  return null;
}

/** The editor panel's contents in the "kb" view. */
export function KbEntryPanel(_props: { ws: Workspace }) {
  return (
    <div className="kb-empty">
      Select an entry on the left, or press <b>New</b> to create one.
    </div>
  );
}

/** Opens a blank entry in the sidebar's "kb" view. */
export async function newKbEntry(_ws: Workspace): Promise<void> {}
