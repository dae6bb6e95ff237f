// The row of open documents across the top of the window, with the menus for new
// documents and for one tab. It holds no document state: every action is a call
// into the workspace.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
  type WheelEvent,
} from 'react';
import { NEW_FILE_KINDS, isDiagramPath, isEmailPath } from '../documents/kinds';
import { comparablePath } from '../documents/paths';
import { isDirty, type Tab, type Vault } from './session';

export interface TabBarProps {
  tabs: Tab[];
  vaults: Vault[];
  activeTabId: string | null;
  layout: 'single' | 'multi';
  maxRows: number;
  onActivate(id: string): void;
  onClose(id: string): void;
  onNew(kind: string): void;
  onNewDiagram?: () => void;
  onNewPlan?: () => void;
  onNewKbEntry?: () => void;
  onOpen(): void;
  onReorder(draggedId: string, targetId: string): void;
  onTogglePin(id: string): void;
  onCloseOthers(id: string): void;
  onCloseToRight(id: string): void;
  onRename?: (id: string) => void;
  onReload(id: string): void;
  onCopyPath(id: string): void;
  onReveal(id: string): void;
  onNewKbEntryFromTab?: (id: string) => void;
}

type Menu =
  | { kind: 'tab'; x: number; y: number; tabId: string }
  | { kind: 'new'; x: number; y: number }
  | { kind: 'all'; right: number; y: number };

const DRAG_START_PX = 5;

function tooltipOf(tab: Tab, vault: Vault | undefined): string {
  if (!tab.path) return tab.name;
  if (!vault) return tab.path;
  const p = comparablePath(tab.path);
  const f = comparablePath(vault.path);
  return p.startsWith(f + '/') ? `${vault.name}/${p.slice(f.length + 1)}` : tab.path;
}

export const TabBar = memo(function TabBar(props: TabBarProps) {
  const { tabs, activeTabId } = props;
  const [menu, setMenu] = useState<Menu | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const drag = useRef<{ id: string; x: number; y: number; started: boolean } | null>(null);
  const barRef = useRef<HTMLDivElement>(null);

  const active = tabs.find((t) => t.id === activeTabId) ?? tabs[0];
  useEffect(() => {
    if (!active) return;
    const el = [...(barRef.current?.querySelectorAll<HTMLElement>('[data-tab-id]') ?? [])].find(
      (e) => e.dataset.tabId === active.id,
    );
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [active?.id]);

  const pinned = tabs.filter((t) => t.pinned);
  const others = tabs.filter((t) => !t.pinned);

  const closeMenu = useCallback(() => setMenu(null), []);

  const clearDrag = () => {
    drag.current = null;
    setDragging(null);
    setDropTarget(null);
  };

  const renderTab = (tab: Tab) => {
    const vault = tab.vaultId ? props.vaults.find((v) => v.id === tab.vaultId) : undefined;
    const classes = ['tab'];
    if (tab.pinned) classes.push('pinned');
    if (tab.id === active?.id) classes.push('active');
    if (tab.ephemeral) classes.push('ephemeral');
    if (dropTarget === tab.id) classes.push('drop-target');
    if (dragging === tab.id) classes.push('dragging');
    return (
      <button
        type="button"
        key={tab.id}
        role="tab"
        tabIndex={tab.id === active?.id ? 0 : -1}
        aria-selected={tab.id === active?.id}
        data-tab-id={tab.id}
        className={classes.join(' ')}
        title={tooltipOf(tab, vault)}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          if ((e.target as HTMLElement).closest('.tab-close')) return;
          drag.current = { id: tab.id, x: e.clientX, y: e.clientY, started: false };
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          if (!d.started) {
            if (Math.hypot(e.clientX - d.x, e.clientY - d.y) < DRAG_START_PX) return;
            d.started = true;
            setDragging(d.id);
          }
          const under = document.elementFromPoint?.(e.clientX, e.clientY)?.closest<HTMLElement>('[data-tab-id]');
          const id = under?.dataset.tabId ?? null;
          setDropTarget(id && id !== d.id ? id : null);
        }}
        onPointerUp={(e) => {
          const d = drag.current;
          if (!d) {
            if (e.button === 0 && (e.target as HTMLElement).closest('.tab-close')) props.onClose(tab.id);
            return;
          }
          if (d.started) {
            if (dropTarget) props.onReorder(d.id, dropTarget);
          } else {
            props.onActivate(tab.id);
          }
          clearDrag();
        }}
        onPointerCancel={clearDrag}
        onClick={(e) => {
          // Keyboard presses (Enter, Space) arrive as clicks without a pointer.
          if (e.detail === 0) props.onActivate(tab.id);
        }}
        onAuxClick={(e) => {
          if (e.button === 1) {
            e.preventDefault();
            props.onClose(tab.id);
          }
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          clearDrag();
          setMenu({ kind: 'tab', x: e.clientX, y: e.clientY, tabId: tab.id });
        }}
      >
        {vault ? <span className="tab-vault-bar" style={{ background: `hsl(${vault.colorHue}, 65%, 50%)` }} /> : null}
        {tab.pinned ? <span className="tab-pin">📌</span> : null}
        <span className="tab-name">{tab.name}</span>
        {isDirty(tab) ? (
          <span className="tab-dirty" aria-label="Unsaved changes">
            ●
          </span>
        ) : null}
        <span className="tab-close" role="button" aria-label={`Close ${tab.name}`}>
          ×
        </span>
      </button>
    );
  };

  const newButton = (
    <button
      type="button"
      className="tab-new"
      aria-label="New file"
      title="New file (Ctrl+T for Markdown)"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        setMenu((m) => (m?.kind === 'new' ? null : { kind: 'new', x: r.left, y: r.bottom + 4 }));
      }}
    >
      +
    </button>
  );

  const wheelScroll = (e: WheelEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (el.scrollWidth <= el.clientWidth) return;
    el.scrollLeft += e.deltaY !== 0 ? e.deltaY : e.deltaX;
  };

  const multi = props.layout === 'multi';
  return (
    <div
      ref={barRef}
      className={multi ? 'tabbar tabbar-multi' : 'tabbar'}
      role="tablist"
      aria-label="Open documents"
      style={multi ? ({ '--tab-max-rows': props.maxRows } as CSSProperties) : undefined}
    >
      {multi ? (
        <div className="tabbar-wrap">
          {pinned.map(renderTab)}
          {others.map(renderTab)}
          {newButton}
        </div>
      ) : (
        <>
          {pinned.length > 0 ? (
            <>
              <div className="tabbar-pinzone" onWheel={wheelScroll}>
                {pinned.map(renderTab)}
              </div>
              <div className="tabbar-divider" />
            </>
          ) : null}
          <div className="tabbar-scroll" onWheel={wheelScroll}>
            {others.map(renderTab)}
          </div>
          <div className="tab-overflow-wrap">
            <button
              type="button"
              className="tab-overflow"
              aria-label="All open tabs"
              title="All open tabs"
              onMouseDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                setMenu((m) =>
                  m?.kind === 'all' ? null : { kind: 'all', right: Math.max(window.innerWidth - r.right, 6), y: r.bottom + 4 },
                );
              }}
            >
              ▾
            </button>
          </div>
          {newButton}
        </>
      )}
      {menu ? <MenuLayer {...props} menu={menu} dismiss={closeMenu} /> : null}
    </div>
  );
});

function MenuLayer(props: TabBarProps & { menu: Menu; dismiss(): void }) {
  const { menu, dismiss, tabs } = props;
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<CSSProperties>(() =>
    menu.kind === 'all' ? { right: menu.right, top: menu.y } : { left: menu.x, top: menu.y },
  );

  // Keep the menu inside the window.
  useLayoutEffect(() => {
    if (menu.kind === 'all' || !ref.current) return;
    const r = ref.current.getBoundingClientRect();
    let left = menu.x;
    let top = menu.y;
    if (left + r.width > window.innerWidth) left = Math.max(8, window.innerWidth - r.width - 8);
    if (top + r.height > window.innerHeight) top = Math.max(8, window.innerHeight - r.height - 8);
    setPos({ left, top });
  }, [menu]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) dismiss();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        dismiss();
      }
    };
    window.addEventListener('mousedown', onDown);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onDown);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [dismiss]);

  const item = (label: string, action: () => void, disabled = false, className?: string): ReactNode => (
    <button
      key={label}
      type="button"
      role="menuitem"
      className={className}
      disabled={disabled}
      onClick={() => {
        dismiss();
        action();
      }}
    >
      {label}
    </button>
  );
  const divider = (key: string) => <div key={key} className="tab-context-divider" role="separator" />;

  if (menu.kind === 'tab') {
    const at = tabs.findIndex((t) => t.id === menu.tabId);
    const tab = tabs[at];
    if (!tab) return null;
    const others = tabs.length - 1;
    const right = tabs.length - at - 1;
    const id = tab.id;
    return (
      <div ref={ref} className="tab-context-menu" role="menu" style={pos} onMouseDown={(e) => e.stopPropagation()}>
        {item(tab.pinned ? 'Unpin tab' : 'Pin tab', () => props.onTogglePin(id))}
        {divider('d1')}
        {item('Close', () => props.onClose(id))}
        {item(`Close Others (${others})`, () => props.onCloseOthers(id), others === 0)}
        {item(`Close All to the Right (${right})`, () => props.onCloseToRight(id), right === 0)}
        {divider('d2')}
        {item('Rename…', () => props.onRename?.(id), !tab.path || !props.onRename)}
        {item('Reload from disk', () => props.onReload(id), !tab.path)}
        {!isEmailPath(tab.path) && !isDiagramPath(tab.path) ? (
          <>
            {divider('d3')}
            {item('New KB entry from tab', () => props.onNewKbEntryFromTab?.(id), !props.onNewKbEntryFromTab)}
          </>
        ) : null}
        {divider('d4')}
        {item('Copy Path', () => props.onCopyPath(id), !tab.path)}
        {item('Reveal in Explorer', () => props.onReveal(id), !tab.path)}
      </div>
    );
  }

  if (menu.kind === 'new') {
    const [md, txt, ...rest] = NEW_FILE_KINDS;
    return (
      <div ref={ref} className="tab-new-menu" role="menu" style={pos} onMouseDown={(e) => e.stopPropagation()}>
        {item(md.label, () => props.onNew(md.ext))}
        {item('Text (.txt)', () => props.onNew(txt.ext))}
        {props.onNewPlan ? item('Project Plan', props.onNewPlan) : null}
        {props.onNewKbEntry ? item('KB entry', props.onNewKbEntry) : null}
        {props.onNewDiagram ? item('Diagram (.drawio.svg)', props.onNewDiagram) : null}
        {divider('d1')}
        {rest.map((k) => item(k.label, () => props.onNew(k.ext), false, 'tab-new-menu-indent'))}
        {divider('d2')}
        {item('Open file…', props.onOpen)}
      </div>
    );
  }

  const pinned = tabs.filter((t) => t.pinned);
  const open = tabs.filter((t) => !t.pinned);
  const row = (t: Tab) => (
    <button
      key={t.id}
      type="button"
      role="menuitem"
      className={t.id === props.activeTabId ? 'tab-overflow-row active' : 'tab-overflow-row'}
      onClick={() => {
        dismiss();
        props.onActivate(t.id);
      }}
    >
      <span className="tab-overflow-ic">{t.pinned ? '📌' : '📄'}</span>
      <span className="tab-overflow-name">{t.name}</span>
      {isDirty(t) ? <span className="tab-dirty">●</span> : null}
    </button>
  );
  return (
    <div ref={ref} className="tab-overflow-menu" role="menu" style={pos} onMouseDown={(e) => e.stopPropagation()}>
      {pinned.length > 0 ? <div className="tab-overflow-group">Pinned</div> : null}
      {pinned.map(row)}
      {pinned.length > 0 && open.length > 0 ? divider('d1') : null}
      {open.length > 0 ? <div className="tab-overflow-group">Open ({open.length})</div> : null}
      {open.map(row)}
    </div>
  );
}
