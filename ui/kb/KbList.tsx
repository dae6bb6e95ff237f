// The Knowledge Base panel: search, filters, the list of entries (only the rows in
// view are rendered) and the sync marks. Fetching follows the root, the search text
// and the refresh counter; one listing per refresh serves the list and its counts.
import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { measureElement as measuredSize, useVirtualizer } from '@tanstack/react-virtual';
import { fetchSyncPending } from '../sync/commands';
import { syncRelativePath } from '../sync/targets';
import { syncedAgoText } from '../sync/texts';
import { afterNextPaint } from '../shell/afterPaint';
import { sameKbPath, searchKbEntries, type KbEntry } from './commands';
import type { KbEntryType } from './model';
import { loadKbSort, saveKbSort, type KbSort } from './settings';
import { groupKbVersions, KbVersionGrouper, type KbVersionGroup } from './versions';
import { KbVersionsBadge } from './KbVersionsBadge';
import { SwipeRow, type SwipeSide } from '../mobile/SwipeRow';

export const SEARCH_WAIT_MS = 200;
export const PENDING_POLL_MS = 20_000;
export const FOOTER_TICK_MS = 30_000;
export const MIN_WIDTH = 180;
export const MAX_WIDTH = 480;
const ROW_HEIGHT = 52;
// How long an answer waits for a frame that a hidden page never draws.
const NO_FRAME_MS = 50;

export interface KbListProps {
  root: string;
  width: number;
  onWidthChange: (width: number) => void;
  refreshToken: number;
  activePath: string | null;
  types: KbEntryType[];
  onChooseFolder: () => void;
  onNewEntry: () => void;
  onOpenEntry: (path: string) => void;
  onContextMenu?: (entry: KbEntry, event: ReactMouseEvent) => void;
  actionsAtBottom?: boolean;
  onResync?: () => void;
  syncing?: boolean;
  onDeleteEntry?: (entry: KbEntry) => void;
  onVersions?: (group: KbVersionGroup) => void;
  syncKey?: string | null;
  lastSyncMs?: number | null;
  /** The listing for a blank search, when the caller shares one with others. */
  list?: (root: string) => Promise<KbEntry[]>;
}

// An answer's groups, worked out once per answer: clearing the search shows the
// listing of this refresh again without grouping and sorting it anew.
interface Grouped {
  groups: KbVersionGroup[];
  drafts: number;
  sorted: Partial<Record<KbSort, KbVersionGroup[]>>;
}
const groupedAnswers = new WeakMap<KbEntry[], Grouped>();

function keepGrouped(entries: KbEntry[], groups: KbVersionGroup[]): Grouped {
  let drafts = 0;
  for (const x of groups) if (x.main.status === 'inbox') drafts++;
  const g = { groups, drafts, sorted: {} };
  groupedAnswers.set(entries, g);
  return g;
}

function groupedOnce(entries: KbEntry[]): Grouped {
  return groupedAnswers.get(entries) ?? keepGrouped(entries, groupKbVersions(entries));
}

const GROUP_SLICE = 2000;

// Groups a large answer a slice at a time before it is drawn, with the page free
// between slices for keys typed meanwhile. Answers false when the answer is no longer
// wanted.
async function groupInSlices(entries: KbEntry[], live: () => boolean): Promise<boolean> {
  if (groupedAnswers.has(entries) || entries.length <= GROUP_SLICE) return true;
  const grouper = new KbVersionGrouper();
  for (let from = 0; from < entries.length; from += GROUP_SLICE) {
    grouper.add(entries, from, Math.min(entries.length, from + GROUP_SLICE));
    await new Promise((r) => setTimeout(r, 0));
    if (!live()) return false;
  }
  keepGrouped(entries, grouper.result());
  return true;
}

/** The groups shown, in the order shown. */
export function shownGroups(
  entries: KbEntry[],
  opts: { searching: boolean; sort: KbSort; types: Set<string>; draftsOnly: boolean },
): { groups: KbVersionGroup[]; drafts: number } {
  const grouped = groupedOnce(entries);
  const { groups, drafts } = grouped;
  const filtered = opts.types.size > 0 || opts.draftsOnly;
  let shown = filtered
    ? groups.filter((g) => (opts.types.size === 0 || opts.types.has(g.main.type)) && (!opts.draftsOnly || g.main.status === 'inbox'))
    : groups;
  if (!opts.searching) {
    const key = opts.sort === 'updated' ? 'updatedMs' : 'createdMs';
    const byKey = (list: KbVersionGroup[]) => [...list].sort((a, b) => b.main[key] - a.main[key]);
    if (filtered) shown = byKey(shown);
    else shown = grouped.sorted[opts.sort] ??= byKey(shown);
  }
  return { groups: shown, drafts };
}

export function clampWidth(w: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(w)));
}

/** The entries shown and the query they answer (blank for the listing). */
interface Fetched {
  query: string;
  entries: KbEntry[];
}

const NOTHING_FETCHED: Fetched = { query: '', entries: [] };

/** A query the field passed on; each pause in the typing passes a new one. */
interface Query {
  text: string;
}

// The list keeps showing what it has until the answer for the new query arrives.
// The first rows of a folder are drawn at once; every later answer is drawn as a
// transition, which a keystroke in the search field interrupts instead of waiting for.
// An answer that arrives after the field has moved on is not drawn: typing goes on
// undisturbed, and the answer is kept in case the field comes back to its text.
// The listing asked for by the key that empties the field is at hand as that key runs:
// it is drawn once the key's frame is painted, so the field shows the key first and
// the rows come in the frame after.
function useEntries(
  root: string,
  query: Query,
  refreshToken: number,
  typed: { readonly current: string },
  list?: (root: string) => Promise<KbEntry[]>,
): Fetched {
  const [fetched, setFetched] = useState<Fetched>(NOTHING_FETCHED);
  const shownRoot = useRef('');
  const shown = useRef<{ root: string; refresh: number; query: string } | null>(null);
  const parked = useRef<{ root: string; refresh: number; fetched: Fetched } | null>(null);
  useEffect(() => {
    const text = query.text;
    const kept = parked.current;
    parked.current = null;
    if (!root) {
      shownRoot.current = '';
      shown.current = null;
      setFetched(NOTHING_FETCHED);
      return;
    }
    let live = true;
    const show = (answer: Fetched) => {
      shown.current = { root, refresh: refreshToken, query: text };
      if (shownRoot.current === root) startTransition(() => setFetched(answer));
      else {
        shownRoot.current = root;
        setFetched(answer);
      }
    };
    const showAfterPaint = (answer: Fetched) =>
      afterNextPaint(() => {
        if (live) show(answer);
      }, NO_FRAME_MS);
    if (kept && kept.root === root && kept.refresh === refreshToken && kept.fetched.query === text) {
      show(kept.fetched);
      return;
    }
    const now = shown.current;
    if (now && now.root === root && now.refresh === refreshToken && now.query === text) return;
    // A search the field has moved on from is given up: its answer is not read.
    const searching = new AbortController();
    const listing = !text.trim();
    // The field was emptied: results were shown.
    const emptied = listing && !!now && now.root === root && now.query.trim() !== '';
    void (list && listing ? list(root) : searchKbEntries(root, text, searching.signal)).then(async (entries) => {
      if (!live) return;
      performance.mark('penrik:kb-answer');
      // A folder's first rows are drawn at once; a later answer is grouped first.
      if (shownRoot.current === root && !(await groupInSlices(entries, () => live))) return;
      const answer = { query: text, entries };
      if (shownRoot.current !== root) show(answer);
      else if (typed.current !== text) parked.current = { root, refresh: refreshToken, fetched: answer };
      else if (emptied) showAfterPaint(answer);
      else show(answer);
    });
    return () => {
      live = false;
      searching.abort();
    };
  }, [root, query, refreshToken, list, typed]);
  return fetched;
}

// The search field keeps what is typed to itself, so a keystroke draws the field
// alone. The panel hears of a query once typing pauses for SEARCH_WAIT_MS, and of a
// cleared field at once.
const KbSearchField = memo(function KbSearchField(props: {
  initial: string;
  placeholder: string;
  onQuery: (query: string) => void;
  onTyped: (text: string) => void;
}) {
  const [text, setText] = useState(props.initial);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const { onQuery, onTyped } = props;
  // A field shown again starts from the panel's query, whatever the last one held
  // when it went away.
  useEffect(() => {
    onTyped(props.initial);
    return stop;
  }, []);
  const change = (value: string) => {
    setText(value);
    onTyped(value);
    stop();
    if (!value.trim()) onQuery(value);
    else timer.current = setTimeout(() => onQuery(value), SEARCH_WAIT_MS);
  };
  return (
    <input
      type="search"
      placeholder={props.placeholder}
      aria-label="Search knowledge base"
      value={text}
      onChange={(e) => change(e.target.value)}
    />
  );
});

function usePending(root: string, syncKey: string | null | undefined, refreshToken: number, lastSyncMs: number | null | undefined): Set<string> | null {
  const [pending, setPending] = useState<Set<string> | null>(null);
  useEffect(() => {
    if (!root || !syncKey) {
      setPending(null);
      return;
    }
    let live = true;
    const ask = () => {
      if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
      void fetchSyncPending(root, syncKey).then((answer) => {
        if (!live) return;
        setPending(answer && answer.recorded ? new Set(answer.pending) : null);
      });
    };
    ask();
    const timer = setInterval(ask, PENDING_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [root, syncKey, refreshToken, lastSyncMs]);
  return pending;
}

function useClock(on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), FOOTER_TICK_MS);
    return () => clearInterval(timer);
  }, [on]);
  return now;
}

/** Closes a menu on a press outside it or on Escape. */
function useDismiss(open: boolean, ref: React.RefObject<HTMLElement | null>, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, ref, close]);
}

/** What a row does; the functions stay the same for the life of the list. */
interface RowActions {
  open: (path: string) => void;
  contextMenu: ((entry: KbEntry, event: ReactMouseEvent) => void) | null;
  remove: ((entry: KbEntry) => void) | null;
  versions: ((group: KbVersionGroup) => void) | undefined;
  reveal: (path: string, side: SwipeSide) => void;
}

interface KbRowProps {
  group: KbVersionGroup;
  index: number;
  start: number;
  active: boolean;
  waiting: boolean;
  revealed: SwipeSide;
  actions: RowActions;
  measure: (node: Element | null) => void;
}

const KbRow = memo(function KbRow({ group, index, start, active, waiting, revealed, actions, measure }: KbRowProps) {
  const e = group.main;
  const content = (
    <>
      <div className="kb-row-title">
        <span className="kb-title">{e.title || e.filename}</span>
        {e.status === 'inbox' && <span className="kb-draft">Draft</span>}
        {waiting && (
          <span className="kb-waiting" title="Not synced yet">
            Not synced yet
          </span>
        )}
        <KbVersionsBadge group={group} onVersions={actions.versions} />
      </div>
      {e.snippet && <div className="kb-snippet">{e.snippet}</div>}
      {e.tags.length > 0 && (
        <div className="kb-tags">
          {e.tags.map((t) => (
            <span key={t} className="kb-tag">
              {t}
            </span>
          ))}
        </div>
      )}
    </>
  );
  const rowClass = active ? 'kb-row active' : 'kb-row';
  const place = { position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${start}px)` } as const;
  if (actions.remove) {
    const remove = actions.remove;
    return (
      <div role="listitem" data-index={index} ref={measure} style={place}>
        <SwipeRow
          reveal={revealed}
          onReveal={(side: SwipeSide) => actions.reveal(e.path, side)}
          onOpen={() => actions.open(e.path)}
          onDelete={() => {
            actions.reveal(e.path, 'none');
            remove(e);
          }}
          frontClassName={rowClass}
        >
          {content}
        </SwipeRow>
      </div>
    );
  }
  return (
    <div
      role="listitem"
      className={rowClass}
      data-index={index}
      ref={measure}
      style={place}
      onClick={() => actions.open(e.path)}
      onContextMenu={(ev) => {
        if (!actions.contextMenu) return;
        ev.preventDefault();
        actions.contextMenu(e, ev);
      }}
    >
      {content}
    </div>
  );
});

interface KbRowsProps {
  groups: KbVersionGroup[];
  searching: boolean;
  root: string;
  activePath: string | null;
  pending: Set<string> | null;
  actions: RowActions;
}

// Only the rows in view are built, and typing in the search field builds none of them.
const KbRows = memo(function KbRows({ groups, searching, root, activePath, pending, actions }: KbRowsProps) {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  // A row's measured height is kept for the entry it shows, as a search's answer (whose
  // rows carry a snippet) or as the listing: rows shown again are placed right at once,
  // and are not measured and drawn a second time. The virtualiser asks every row's key
  // each time it places the rows, so the keys are strings the entries already hold: a
  // listing row's path, an answer row's id (an entry without one, yet to be converted,
  // gets a key made for it).
  const rowKey = useCallback(
    (i: number) => {
      const e = groups[i].main;
      return searching ? e.id || `s:${e.path}` : e.path;
    },
    [groups, searching],
  );
  // A row not measured yet is placed at the height the last row measured in the same
  // kind of list had, so the rows of a new search answer are placed right at once too.
  // Rows are measured by the resize observer, after the page's own layout: a row just
  // drawn is not read at once, which would lay the page out in the middle of drawing it.
  const lastHeight = useRef({ answer: ROW_HEIGHT, listing: ROW_HEIGHT });
  const kind = searching ? 'answer' : 'listing';
  const virtualizer = useVirtualizer({
    count: groups.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => lastHeight.current[kind],
    measureElement: (el, entry, v) => {
      if (entry) return (lastHeight.current[kind] = measuredSize(el, entry, v));
      const i = v.indexFromElement(el);
      return v.itemSizeCache.get(v.options.getItemKey(i)) ?? v.options.estimateSize(i);
    },
    getItemKey: rowKey,
    overscan: 8,
  });
  // On touch screens a row slides open to show Delete; one row is open at a time.
  const [revealed, setRevealed] = useState<{ path: string; side: SwipeSide } | null>(null);
  const rowActions = useMemo<RowActions>(
    () => ({
      ...actions,
      reveal: (path, side) => setRevealed(side === 'none' ? null : { path, side }),
    }),
    [actions],
  );
  // Where the time of an answer goes, for the panel's benchmark.
  useLayoutEffect(() => {
    performance.mark('penrik:kb-rows');
  }, [groups]);
  const isWaiting = (e: KbEntry) => {
    if (!pending) return false;
    const rel = syncRelativePath(root, e.path);
    return rel !== null && pending.has(rel);
  };
  return (
    <div className="kb-list" ref={scrollRef} role="list" aria-label="Knowledge Base entries">
      {groups.length === 0 ? (
        <div className="kb-list-empty">{searching ? 'No matches.' : 'No entries yet.'}</div>
      ) : (
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((item) => {
            const group = groups[item.index];
            const e = group.main;
            return (
              <KbRow
                key={e.path}
                group={group}
                index={item.index}
                start={item.start}
                active={sameKbPath(e.path, activePath)}
                waiting={isWaiting(e)}
                revealed={revealed?.path === e.path ? revealed.side : 'none'}
                actions={rowActions}
                measure={virtualizer.measureElement}
              />
            );
          })}
        </div>
      )}
    </div>
  );
});

export function KbList(props: KbListProps) {
  const { root, width, onWidthChange, refreshToken, activePath, types } = props;
  const [query, setQuery] = useState<Query>({ text: '' });
  // What the search field holds right now, ahead of the query it passes on.
  const typed = useRef('');
  const onTyped = useCallback((text: string) => {
    typed.current = text;
  }, []);
  const onQuery = useCallback((text: string) => setQuery({ text }), []);
  const [chosenTypes, setChosenTypes] = useState<Set<string>>(() => new Set());
  const [draftsOnly, setDraftsOnly] = useState(false);
  const [sort, setSort] = useState<KbSort>(() => loadKbSort());
  const [menu, setMenu] = useState<'type' | 'sort' | null>(null);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const closeMenu = useMemo(() => () => setMenu(null), []);
  useDismiss(menu !== null, menuRef, closeMenu);

  const fetched = useEntries(root, query, refreshToken, typed, props.list);
  const pending = usePending(root, props.syncKey, refreshToken, props.lastSyncMs);
  // Searching is what the shown entries answer, not what the field holds meanwhile.
  const searching = fetched.query.trim() !== '';
  const { groups, drafts } = useMemo(
    () => shownGroups(fetched.entries, { searching, sort, types: chosenTypes, draftsOnly }),
    [fetched, searching, sort, chosenTypes, draftsOnly],
  );
  const footerShown = !!props.syncKey && pending !== null && !!props.lastSyncMs;
  const now = useClock(footerShown);

  // The rows call the latest handlers through these, so the rows need not be built
  // again when a caller hands new functions.
  const latest = useRef(props);
  latest.current = props;
  const hasContextMenu = !!props.onContextMenu;
  const hasDelete = !!props.onDeleteEntry;
  const hasVersions = !!props.onVersions;
  const actions = useMemo<RowActions>(
    () => ({
      open: (path) => latest.current.onOpenEntry(path),
      contextMenu: hasContextMenu ? (entry, event) => latest.current.onContextMenu?.(entry, event) : null,
      remove: hasDelete ? (entry) => latest.current.onDeleteEntry?.(entry) : null,
      versions: hasVersions ? (group) => latest.current.onVersions?.(group) : undefined,
      reveal: () => {},
    }),
    [hasContextMenu, hasDelete, hasVersions],
  );

  const startResize = (e: ReactPointerEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = width;
    const move = (ev: PointerEvent) => onWidthChange(clampWidth(startWidth + ev.clientX - startX));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const pickSort = (s: KbSort) => {
    setSort(s);
    saveKbSort(s);
    setMenu(null);
  };

  const toggleType = (id: string) =>
    setChosenTypes((before) => {
      const next = new Set(before);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const waitingCount = pending ? pending.size : 0;

  return (
    <div className={props.actionsAtBottom ? 'kb-panel kb-panel-touch' : 'kb-panel'} style={{ width }}>
      <div className="kb-header">
        <span className="kb-heading">Knowledge Base</span>
        {props.onResync && (
          <button type="button" title="Sync now" disabled={props.syncing} onClick={props.onResync}>
            {props.syncing ? 'Syncing…' : 'Sync'}
          </button>
        )}
      </div>
      {!root ? (
        <div className="kb-choose">
          <p>Choose a folder to store your Knowledge Base.</p>
          <button type="button" onClick={props.onChooseFolder}>
            {' Choose folder…'}
          </button>
        </div>
      ) : (
        <>
          <div className="kb-tools" ref={menuRef}>
            <KbSearchField
              initial={query.text}
              placeholder={props.actionsAtBottom ? 'Search knowledge' : 'Search…'}
              onQuery={onQuery}
              onTyped={onTyped}
            />
            {!props.actionsAtBottom && (
              <button type="button" title="New KB entry (Ctrl+Alt+K captures clipboard)" onClick={props.onNewEntry}>
                New
              </button>
            )}
            <div className="kb-filters">
              <button type="button" aria-haspopup="menu" aria-expanded={menu === 'type'} onClick={() => setMenu(menu === 'type' ? null : 'type')}>
                {chosenTypes.size > 0 ? `Type (${chosenTypes.size})` : 'Type'}
              </button>
              {menu === 'type' && (
                <div role="menu" className="kb-menu">
                  {types.map((t) => (
                    <label key={t.id} role="menuitemcheckbox" aria-checked={chosenTypes.has(t.id)}>
                      <input type="checkbox" checked={chosenTypes.has(t.id)} onChange={() => toggleType(t.id)} /> {t.label}
                    </label>
                  ))}
                  {chosenTypes.size > 0 && (
                    <button type="button" role="menuitem" onClick={() => setChosenTypes(new Set())}>
                      Clear
                    </button>
                  )}
                </div>
              )}
              <button type="button" title="Sort order" aria-haspopup="menu" aria-expanded={menu === 'sort'} onClick={() => setMenu(menu === 'sort' ? null : 'sort')}>
                {sort === 'updated' ? 'Updated' : 'Created'}
              </button>
              {menu === 'sort' && (
                <div role="menu" className="kb-menu">
                  <button type="button" role="menuitemradio" aria-checked={sort === 'created'} onClick={() => pickSort('created')}>
                    Created date
                  </button>
                  <button type="button" role="menuitemradio" aria-checked={sort === 'updated'} onClick={() => pickSort('updated')}>
                    Updated date
                  </button>
                </div>
              )}
              <button
                type="button"
                title="Show only drafts (un-triaged entries)"
                aria-pressed={draftsOnly}
                onClick={() => setDraftsOnly(!draftsOnly)}
              >
                {drafts > 0 ? `Draft ${drafts}` : 'Draft'}
              </button>
            </div>
          </div>
          <KbRows groups={groups} searching={searching} root={root} activePath={activePath} pending={pending} actions={actions} />
          {footerShown && (
            <div className="kb-footer" title={`Last synced ${new Date(props.lastSyncMs!).toLocaleString()}`}>
              {syncedAgoText(props.lastSyncMs!, now)}
              {waitingCount > 0 && ` · ${waitingCount} waiting`}
            </div>
          )}
          {props.actionsAtBottom && (
            <button type="button" className="kb-fab" aria-label="New entry" onClick={props.onNewEntry}>
              +
            </button>
          )}
        </>
      )}
      <div className="kb-resize" role="separator" aria-label="Resize sidebar" onPointerDown={startResize} />
    </div>
  );
}
