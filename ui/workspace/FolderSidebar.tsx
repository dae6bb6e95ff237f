// The sidebar of folders: the picker of added folders, the active one's tree with
// its toolbar and menu, the delete question and the resize handle. The tree's rows
// are virtualised, so a folder of a hundred thousand files stays quick.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { samePath } from '../documents/paths';
import { Modal } from './prompt';
import type { Vault } from './session';
import { toolbarKinds, type Sidebar, type TreeMenuItem, type TreeTarget } from './sidebar';
import type { DeleteRequest } from './state';
import { hasFolder, TREE_ROW_HEIGHT, treeRows, type ExpandedMap, type VaultNode } from './vaults';

const rowHeight = () => TREE_ROW_HEIGHT;
const NOT_EDITABLE_NOTE = "(not a text file, so it can't be edited here. Right-click to show it in its folder)";

/** Closes a menu on Escape or on a press outside `ref`. */
function useDismiss(ref: React.RefObject<HTMLElement | null>, open: boolean, close: () => void, keep?: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (ref.current?.contains(t) || keep?.current?.contains(t)) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      close();
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open, close, ref, keep]);
}

export interface FolderSidebarProps {
  sidebar: Sidebar;
  vaults: Vault[];
  activeVaultId: string | null;
  tree: VaultNode | null;
  /** While the tree loads, its first rows' folders as listed one by one, or null. */
  head: VaultNode | null;
  expanded: ExpandedMap;
  width: number;
  /** The path of the active tab's file, if it has one. */
  activePath: string | null;
  diagramAvailable: boolean;
  openPathInTab(path: string): void;
}

// Drawn again only when one of its own props changes: the frame renders on every change
// of the workspace (each keystroke included), and the tree has nothing to do with most.
export const FolderSidebar = memo(function FolderSidebar(props: FolderSidebarProps) {
  const { sidebar, vaults } = props;
  const vault = vaults.find((v) => v.id === props.activeVaultId) ?? null;
  const labels = useMemo(() => sidebar.labels(), [vaults]); // eslint-disable-line react-hooks/exhaustive-deps
  const [pickerOpen, setPickerOpen] = useState(false);
  const pickerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const closePicker = useMemo(() => () => setPickerOpen(false), []);
  useDismiss(menuRef, pickerOpen, closePicker, pickerRef);

  return (
    <aside className="vault-sidebar" aria-label="Vault sidebar" style={{ width: props.width }}>
      <div className="vault-sidebar-header">
        <button
          ref={pickerRef}
          type="button"
          className="vault-sidebar-picker"
          title={vault ? vault.path : 'Open a folder'}
          aria-haspopup="menu"
          aria-expanded={pickerOpen}
          onClick={() => setPickerOpen((o) => !o)}
        >
          {vault ? (
            <>
              <span className="vault-sidebar-swatch" style={{ background: `hsl(${vault.colorHue}, 65%, 50%)` }} />
              <span className="vault-sidebar-name">{labels.get(vault.id) ?? vault.name}</span>
            </>
          ) : (
            <span className="vault-sidebar-name vault-sidebar-empty-title">No vault</span>
          )}
          <span className="vault-sidebar-caret">▾</span>
        </button>
        {pickerOpen ? (
          <div ref={menuRef} className="vault-sidebar-menu" role="menu">
            {vaults.map((v) => {
              const label = labels.get(v.id) ?? v.name;
              return (
                <div key={v.id} className={v.id === props.activeVaultId ? 'vault-sidebar-row active' : 'vault-sidebar-row'}>
                  <button
                    type="button"
                    role="menuitem"
                    className="vault-sidebar-row-main"
                    title={v.path}
                    onClick={() => {
                      setPickerOpen(false);
                      sidebar.switchVault(v.id);
                    }}
                  >
                    <span className="vault-sidebar-swatch" style={{ background: `hsl(${v.colorHue}, 65%, 50%)` }} />
                    <span className="vault-sidebar-row-label">{label}</span>
                  </button>
                  <button
                    type="button"
                    className="vault-sidebar-row-close"
                    aria-label={`Remove ${label} from sidebar`}
                    title="Remove from sidebar (keeps files on disk)"
                    onClick={() => sidebar.removeVault(v.id)}
                  >
                    ×
                  </button>
                </div>
              );
            })}
            {vaults.length > 0 ? <div className="vault-sidebar-divider" role="separator" /> : null}
            <button
              type="button"
              role="menuitem"
              className="vault-sidebar-menu-action"
              onClick={() => {
                setPickerOpen(false);
                void sidebar.openFolder();
              }}
            >
              Open Folder…
            </button>
          </div>
        ) : null}
      </div>
      <div className="vault-sidebar-body">
        {vault ? (
          <>
            <FolderTreeToolbar sidebar={sidebar} tree={props.tree} diagramAvailable={props.diagramAvailable} />
            {/* A list of its own for each vault: the next vault's tree starts at its top,
                not at the place the last one was scrolled to. */}
            <FolderTree
              key={vault.id}
              sidebar={sidebar}
              tree={props.tree ?? props.head}
              expanded={props.expanded}
              activePath={props.activePath}
              diagramAvailable={props.diagramAvailable}
              openPathInTab={props.openPathInTab}
            />
          </>
        ) : (
          <div className="vault-sidebar-empty">
            <p>Open a folder to browse Markdown files in it.</p>
            <button type="button" className="vault-sidebar-empty-cta" onClick={() => void sidebar.openFolder()}>
              Open Folder
            </button>
          </div>
        )}
      </div>
      <ResizeHandle width={props.width} onWidth={(w) => sidebar.setWidth(w)} />
    </aside>
  );
});

function ResizeHandle(props: { width: number; onWidth(width: number): void }) {
  const start = useRef<{ x: number; width: number } | null>(null);
  return (
    <div
      className="vault-sidebar-handle"
      role="separator"
      aria-label="Resize sidebar"
      aria-orientation="vertical"
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        start.current = { x: e.clientX, width: props.width };
        e.currentTarget.setPointerCapture?.(e.pointerId);
        e.preventDefault();
      }}
      onPointerMove={(e) => {
        const s = start.current;
        if (s) props.onWidth(s.width + e.clientX - s.x);
      }}
      onPointerUp={() => (start.current = null)}
      onPointerCancel={() => (start.current = null)}
    />
  );
}

export function FolderTreeToolbar(props: { sidebar: Sidebar; tree: VaultNode | null; diagramAvailable: boolean }) {
  const { sidebar } = props;
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const close = useMemo(() => () => setMenu(null), []);
  useDismiss(menuRef, menu !== null, close, buttonRef);
  const pick = (fn: () => void) => () => {
    setMenu(null);
    fn();
  };
  return (
    <div className="vault-tree-toolbar" role="toolbar" aria-label="Folder tree controls">
      <button
        ref={buttonRef}
        type="button"
        className="vault-tree-tool"
        aria-label="New file or folder"
        title="New file or folder"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setMenu((m) => (m ? null : { x: r.left, y: r.bottom + 4 }));
        }}
      >
        +
      </button>
      {hasFolder(props.tree) ? (
        <>
          <button
            type="button"
            className="vault-tree-tool"
            aria-label="Expand all folders"
            title="Expand all folders"
            onClick={() => sidebar.expandAll('all')}
          >
            ⊞
          </button>
          <button
            type="button"
            className="vault-tree-tool"
            aria-label="Expand top level only"
            title="Expand top level only"
            onClick={() => sidebar.expandAll('top')}
          >
            ⊟
          </button>
          <button
            type="button"
            className="vault-tree-tool"
            aria-label="Collapse all folders"
            title="Collapse all folders"
            onClick={() => sidebar.expandAll('none')}
          >
            ⊖
          </button>
        </>
      ) : null}
      {menu ? (
        <div ref={menuRef} className="vault-new-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
          <button type="button" role="menuitem" onClick={pick(() => void sidebar.newFolderInVault())}>
            Folder
          </button>
          <button type="button" role="menuitem" onClick={pick(() => void sidebar.newPlanInVault())}>
            Project Plan
          </button>
          {props.diagramAvailable ? (
            <button type="button" role="menuitem" onClick={pick(() => void sidebar.newDiagramInVault())}>
              Diagram <span className="vault-new-ext">.drawio.svg</span>
            </button>
          ) : null}
          <div className="vault-new-divider" role="separator" />
          {toolbarKinds().map((k) => (
            <button key={k.ext} type="button" role="menuitem" onClick={pick(() => void sidebar.newFileInVault(k.ext))}>
              {k.label} <span className="vault-new-ext">.{k.ext}</span>
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

interface FolderTreeProps {
  sidebar: Sidebar;
  tree: VaultNode | null;
  expanded: ExpandedMap;
  activePath: string | null;
  diagramAvailable: boolean;
  openPathInTab(path: string): void;
}

export function FolderTree(props: FolderTreeProps) {
  const { tree, sidebar } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  // Found by place as the list asks for them: building them visits the tree's folders only.
  const rows = useMemo(() => (tree ? treeRows(tree, props.expanded) : null), [tree, props.expanded]);
  const [menu, setMenu] = useState<{ x: number; y: number; target: TreeTarget } | null>(null);
  // Every row has the same height and none is measured, so the list keys its places by
  // their index (its default): its places then depend on the count alone, and new rows of
  // the same count (a reload, a rename) place nothing again.
  const virtualizer = useVirtualizer({
    count: rows?.length ?? 0,
    getScrollElement: () => scrollRef.current,
    estimateSize: rowHeight,
    // Each extra row is built again on every frame of a fast scroll.
    overscan: 4,
  });
  // One handler for every render, so rows already shown are not drawn again.
  const openMenu = useCallback((e: React.MouseEvent, n: VaultNode) => {
    e.preventDefault();
    const parent = n.kind === 'folder' ? n.path : n.path.replace(/[\\/][^\\/]*$/, '') || '/';
    setMenu({ x: e.clientX, y: e.clientY, target: { path: n.path, kind: n.kind, parent } });
  }, []);

  if (!tree || !rows) return <div className="vault-tree-placeholder">Loading…</div>;
  if (tree.kind !== 'folder') return <div className="vault-tree-placeholder">Vault root is not a folder.</div>;
  if (!tree.children || tree.children.length === 0) {
    return <div className="vault-tree-placeholder">This folder has no Markdown files yet.</div>;
  }

  // Shown rows are keyed by their place modulo their count: the rows in view are one
  // unbroken run, so a row scrolled into view takes over the element of the one that
  // left, and a fast scroll patches a few texts and attributes instead of building
  // every row anew.
  const items = virtualizer.getVirtualItems();
  const slots = items.length;
  return (
    <div ref={scrollRef} className="vault-tree" role="tree" aria-label="Folder tree">
      <div className="vault-tree-inner" style={{ height: virtualizer.getTotalSize() }}>
        {items.map((item) => {
          const row = rows.at(item.index);
          return (
            <TreeRowView
              key={item.index % slots}
              node={row.node}
              depth={row.depth}
              expanded={row.expanded}
              top={item.start}
              active={row.node.kind === 'file' && samePath(row.node.path, props.activePath)}
              onToggle={sidebar.toggleFolder}
              onOpen={props.openPathInTab}
              onMenu={openMenu}
            />
          );
        })}
      </div>
      {menu ? (
        <TreeContextMenu
          x={menu.x}
          y={menu.y}
          target={menu.target}
          diagramAvailable={props.diagramAvailable}
          onPick={(item) => {
            const target = menu.target;
            setMenu(null);
            void sidebar.treeAction(item, target);
          }}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}

const TreeRowView = memo(function TreeRowView(props: {
  node: VaultNode;
  depth: number;
  expanded: boolean;
  top: number;
  active: boolean;
  onToggle(path: string, depth: number): void;
  onOpen(path: string): void;
  onMenu(e: React.MouseEvent, node: VaultNode): void;
}) {
  const { node: n, depth, expanded } = props;
  const style: CSSProperties = { transform: `translateY(${props.top}px)`, height: TREE_ROW_HEIGHT };
  if (n.kind === 'folder') {
    return (
      <div
        className="vault-tree-row vault-tree-folder-row"
        role="treeitem"
        aria-expanded={expanded}
        data-path={n.path}
        title={n.path}
        style={{ ...style, paddingLeft: 8 + 12 * depth }}
        onClick={() => props.onToggle(n.path, depth)}
        onContextMenu={(e) => props.onMenu(e, n)}
      >
        {/* The chevron is the folder's own: a row element taken over by another folder
            gets a new one, so only a folder that is opened or closed turns its chevron,
            never one that merely scrolled into view. */}
        <span key={`chevron:${n.path}`} className={expanded ? 'vault-tree-chevron expanded' : 'vault-tree-chevron'}>
          ›
        </span>
        <span key="icon" className="vault-tree-icon">
          📁
        </span>
        <span key="name" className="vault-tree-name">
          {n.name}
        </span>
      </div>
    );
  }
  const editable = n.editable !== false;
  const classes = ['vault-tree-row', 'vault-tree-file-row'];
  if (props.active) classes.push('active');
  if (!editable) classes.push('non-editable');
  return (
    <div
      className={classes.join(' ')}
      role="treeitem"
      data-path={n.path}
      title={editable ? n.path : `${n.path}\n${NOT_EDITABLE_NOTE}`}
      style={{ ...style, paddingLeft: 22 + 12 * depth }}
      onClick={() => {
        if (editable) props.onOpen(n.path);
      }}
      onContextMenu={(e) => props.onMenu(e, n)}
    >
      <span key="icon" className="vault-tree-icon">
        📄
      </span>
      <span key="name" className="vault-tree-name">
        {n.name}
      </span>
    </div>
  );
});

export function TreeContextMenu(props: {
  x: number;
  y: number;
  target: TreeTarget;
  diagramAvailable: boolean;
  onPick(item: TreeMenuItem): void;
  onClose(): void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: props.x, top: props.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    let left = props.x;
    let top = props.y;
    if (left + r.width > window.innerWidth - 8) left = Math.max(8, window.innerWidth - r.width - 8);
    if (top + r.height > window.innerHeight - 8) top = Math.max(8, window.innerHeight - r.height - 8);
    setPos({ left, top });
  }, [props.x, props.y]);
  useDismiss(ref, true, props.onClose);
  const item = (id: TreeMenuItem, label: string): ReactNode => (
    <button key={id} type="button" role="menuitem" onClick={() => props.onPick(id)}>
      {label}
    </button>
  );
  const file = props.target.kind === 'file';
  return (
    <div ref={ref} className="tree-context-menu" role="menu" style={{ position: 'fixed', ...pos }}>
      {file ? item('open', 'Open') : null}
      {file ? item('open-default', 'Open with default app') : null}
      {file ? item('kb-entry', 'New KB entry from this file') : null}
      {item('new-file', 'New File')}
      {props.diagramAvailable ? item('new-diagram', 'New Diagram') : null}
      {item('new-folder', 'New Folder')}
      <div className="tree-context-divider" role="separator" />
      {item('rename', 'Rename')}
      {item('delete', 'Delete')}
      <div className="tree-context-divider" role="separator" />
      {item('copy-path', 'Copy Path')}
      {item('copy-vault-path', 'Copy Vault Path')}
      {item('reveal', 'Reveal in Explorer')}
    </div>
  );
}

/** Asks before a file or folder goes to the trash; only its buttons close it. */
export function DeleteConfirmDialog(props: { request: DeleteRequest; onAnswer(confirmed: boolean, dontAskAgain: boolean): void }) {
  const [skip, setSkip] = useState(false);
  const { request } = props;
  return (
    <Modal className="delete-modal" labelledBy="penrik-delete-title">
      <h2 id="penrik-delete-title" className="modal-title">
        Delete {request.folder ? 'folder' : 'file'}
      </h2>
      <p className="modal-text">
        Are you sure you want to delete <b>{request.name}</b>?
      </p>
      <p className="modal-text">It will be moved to your system trash (Recycle Bin).</p>
      <label className="modal-check">
        <input type="checkbox" checked={skip} onChange={(e) => setSkip(e.target.checked)} /> Don't ask again
      </label>
      <div className="modal-actions">
        <button type="button" className="settings-btn" onClick={() => props.onAnswer(false, false)}>
          Cancel
        </button>
        <button type="button" className="modal-primary modal-danger" onClick={() => props.onAnswer(true, skip)}>
          Delete
        </button>
      </div>
    </Modal>
  );
}
