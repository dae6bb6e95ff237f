// The trash of the app's notes folder: restore or delete one item, or empty it.
import type { TrashItem } from './appState';
import { ShellIcon } from './shellIcons';

export interface MobileTrashPageProps {
  trash: TrashItem[];
  onBack: () => void;
  onRestore: (item: TrashItem) => void;
  onDelete: (item: TrashItem) => void;
  onEmpty: () => void;
}

export function MobileTrashPage(props: MobileTrashPageProps) {
  return (
    <div className="m-subpage m-trash">
      <div className="m-topbar">
        <button type="button" className="m-back" aria-label="Back" onClick={props.onBack}>
          <ShellIcon name="chevron-left" />
        </button>
        <h1>Trash</h1>
        {props.trash.length > 0 && (
          <button type="button" className="m-danger-text" onClick={props.onEmpty}>
            Empty
          </button>
        )}
      </div>
      {props.trash.length === 0 ? (
        <p className="m-hint">Trash is empty. Deleted files land here (kept on this device, not synced).</p>
      ) : (
        <ul className="m-card m-trash-list">
          {props.trash.map((item) => (
            <li key={item.trashedName} className="m-trash-row">
              <span className="m-row-name">{item.name}</span>
              <button type="button" onClick={() => props.onRestore(item)}>
                Restore
              </button>
              <button type="button" className="m-danger-text" onClick={() => props.onDelete(item)}>
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
