// The Knowledge Base panel, the entry form and the versions dialog, over the fake
// native side.
import { Profiler } from 'react';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { invokeModule, native } from '../workspace/test-support/fakeNative';
import { Workspace } from '../workspace/workspace';
import { installKbNative, kbNative } from './test-support/kbNative';
import { kbListProps } from './test-support/kbListProps';
import type { KbEntry } from './commands';
import { clampWidth, KbList, shownGroups } from './KbList';
import { KbEntryPanel, KbSidebarList, newKbEntry } from './KbSidebar';
import { kbSession } from './kbSession';
import { parseKbEntry } from './model';
import { diffLines, groupKbVersions, KbVersionGrouper, parseConflictTag } from './versions';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);
vi.mock('../editor/MarkdownEditor', () => ({
  MarkdownEditor: (p: { content: string; documentPath?: string | null; onChange?: (t: string) => void }) => (
    <textarea data-testid="editor" data-path={p.documentPath ?? ''} defaultValue={p.content} onChange={(e) => p.onChange?.(e.target.value)} />
  ),
}));

beforeAll(() => {
  // Room for the list's rows: the virtualiser renders what fits.
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
});

// Long enough for the next frame: a field just emptied shows the listing once the key's
// frame is painted (on a page that draws no frames, after a wait of this long).
const FRAME_MS = 50;

let ws: Workspace;

beforeEach(() => {
  native.reset();
  installKbNative();
  localStorage.clear();
  kbSession().reset();
  ws = new Workspace();
});

afterEach(() => {
  cleanup();
  kbSession().reset();
  ws.dispose();
  vi.useRealTimers();
});

function entry(name: string, extra: Partial<KbEntry> = {}): KbEntry {
  return {
    path: `/kb/${name}.md`,
    filename: `${name}.md`,
    title: name,
    tags: [],
    type: 'personal',
    status: 'curated',
    createdMs: 0,
    updatedMs: 0,
    id: '',
    needsConversion: false,
    ...extra,
  };
}

function note(title: string, opts: { id?: string; created?: string; status?: string; type?: string; tags?: string } = {}): string {
  return [
    '---',
    ...(opts.id ? [`id: ${opts.id}`, 'schema: 2'] : []),
    `title: ${title}`,
    `tags: [${opts.tags ?? ''}]`,
    `type: ${opts.type ?? 'personal'}`,
    `created: "${opts.created ?? '2024-01-01T00:00:00+00:00'}"`,
    `updated: "${opts.created ?? '2024-01-01T00:00:00+00:00'}"`,
    `status: ${opts.status ?? 'curated'}`,
    '---',
    'body',
  ].join('\n');
}

/**
 * The panel over two notes, Apple and Banana, on fake timers (moving with the clock unless
 * `still`): its titles, its field, typing into it, and rendering it again.
 */
async function panelOfTwo(still = false) {
  vi.useFakeTimers({ shouldAdvanceTime: !still });
  native.put('/kb/a.md', note('Apple'));
  native.put('/kb/b.md', note('Banana'));
  const { rerender } = render(<KbList {...kbListProps()} />);
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  const titles = () => screen.queryAllByRole('listitem').map((r) => r.querySelector('.kb-title')!.textContent).sort();
  const field = screen.getByLabelText('Search knowledge base');
  const type = async (value: string, ms: number) => {
    fireEvent.change(field, { target: { value } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };
  return { titles, field, type, rerender };
}

describe('versions', () => {
  it('groups copies under their entry by id, or by folder and name, in one go or slice by slice', () => {
    const entries = [
      entry('A', { id: 'X' }),
      entry('Plan (conflict L 1718000001)', { conflictOf: 'Plan.md', conflictTag: 'L 1718000001', updatedMs: 5 }),
      entry('B', { id: 'X', path: '/kb/sub/B.md' }),
      entry('Plan (conflict M 1718000002)', { conflictOf: 'Plan.md', conflictTag: 'M 1718000002', updatedMs: 9 }),
      entry('Plan', { path: '/kb/sub/Plan.md' }),
    ];
    const expected = [
      ['A.md', ['B.md']],
      ['Plan (conflict M 1718000002).md', ['Plan (conflict L 1718000001).md']],
      ['Plan.md', []],
    ];
    const shape = (groups: ReturnType<typeof groupKbVersions>) => groups.map((g) => [g.main.filename, g.others.map((o) => o.filename)]);
    expect(shape(groupKbVersions(entries))).toEqual(expected);
    const sliced = new KbVersionGrouper();
    for (const [from, to] of [[0, 2], [2, 3], [3, 5]]) sliced.add(entries, from, to);
    expect(shape(sliced.result())).toEqual(expected);
  });

  it.each<[string, KbEntry[], [string, string[]][]]>([
    [
      'the entry itself comes after its copies',
      [
        entry('N (conflict P 1)', { id: 'N', conflictOf: 'N.md', conflictTag: 'P 1', updatedMs: 9 }),
        entry('M', { id: 'M' }),
        entry('N (conflict Q 2)', { id: 'N', conflictOf: 'N.md', conflictTag: 'Q 2', updatedMs: 7 }),
        entry('N', { id: 'N', updatedMs: 1 }),
      ],
      [
        ['N.md', ['N (conflict P 1).md', 'N (conflict Q 2).md']],
        ['M.md', []],
      ],
    ],
    [
      'copies only: the newest leads, the first of equal ones',
      [
        entry('R (conflict A 1)', { conflictOf: 'R.md', conflictTag: 'A 1', updatedMs: 3 }),
        entry('R (conflict B 2)', { conflictOf: 'R.md', conflictTag: 'B 2', updatedMs: 8 }),
        entry('R (conflict C 3)', { conflictOf: 'R.md', conflictTag: 'C 3', updatedMs: 8 }),
      ],
      [['R (conflict B 2).md', ['R (conflict A 1).md', 'R (conflict C 3).md']]],
    ],
    [
      'an id never joins a note grouped by its name, nor the same name in another folder',
      [
        entry('01J0', { id: '' }),
        entry('S', { id: '01J0' }),
        entry('S', { path: '/kb/other/S.md' }),
        entry('S'),
        entry('S (conflict D 4)', { conflictOf: 'S.md', conflictTag: 'D 4' }),
      ],
      [
        ['01J0.md', []],
        ['S.md', []],
        ['S.md', []],
        ['S.md', ['S (conflict D 4).md']],
      ],
    ],
  ])('groups versions: %s', (_, entries, expected) => {
    const shape = (groups: ReturnType<typeof groupKbVersions>) => groups.map((g) => [g.main.filename, g.others.map((o) => o.filename)]);
    expect(shape(groupKbVersions(entries))).toEqual(expected);
    // Cut at every place, and the result read twice: the same groups each time.
    for (let cut = 0; cut <= entries.length; cut++) {
      const sliced = new KbVersionGrouper();
      sliced.add(entries, 0, cut);
      sliced.add(entries, cut, entries.length);
      expect(shape(sliced.result())).toEqual(expected);
      expect(shape(sliced.result())).toEqual(expected);
    }
  });

  it.each([
    ['iPhone 1794200000', 'iPhone', 1794200000],
    ['My Laptop 123456789', 'My Laptop', 123456789],
    ['LAPTOP 12345678', 'LAPTOP 12345678', null],
    ['', '', null],
  ])('reads the tag %j', (tag, device, secs) => {
    const info = parseConflictTag(tag);
    expect(info.device).toBe(device);
    expect(info.when?.getTime() ?? null).toBe(secs === null ? null : secs * 1000);
  });

  it.each([
    [1413, 1413, true],
    [1414, 1414, false],
    [999, 1998, true],
    [1000, 1998, false],
  ])('compares %d against %d middle lines: %s', (m, p, compared) => {
    const a = ['same top', ...Array.from({ length: m }, (_, i) => `a${i}`), 'same end'].join('\n');
    const b = ['same top', ...Array.from({ length: p }, (_, i) => `b${i}`), 'same end'].join('\n');
    expect(diffLines(a, b) !== null).toBe(compared);
  });

  it('marks lines of each side, the other side first on a tie, and ignores line endings', () => {
    expect(diffLines('a\nb\nc', 'a\nx\nc')).toEqual([
      { kind: 'same', text: 'a' },
      { kind: 'other', text: 'x' },
      { kind: 'this', text: 'b' },
      { kind: 'same', text: 'c' },
    ]);
    expect(diffLines('a\r\nb', 'a\nb')!.every((l) => l.kind === 'same')).toBe(true);
  });
});

describe('the list', () => {
  const list = [
    entry('old', { createdMs: 1, updatedMs: 9, type: 'work', status: 'inbox' }),
    entry('new', { createdMs: 5, updatedMs: 2, type: 'personal', status: 'inbox' }),
    entry('mid', { createdMs: 3, updatedMs: 3, type: 'work' }),
  ];
  const names = (r: ReturnType<typeof shownGroups>) => r.groups.map((g) => g.main.filename);

  it('sorts newest first, keeps the search order, filters types and drafts', () => {
    const base = { searching: false, sort: 'created' as const, types: new Set<string>(), draftsOnly: false };
    expect(names(shownGroups(list, base))).toEqual(['new.md', 'mid.md', 'old.md']);
    expect(names(shownGroups(list, { ...base, sort: 'updated' }))).toEqual(['old.md', 'mid.md', 'new.md']);
    expect(names(shownGroups(list, { ...base, searching: true }))).toEqual(['old.md', 'new.md', 'mid.md']);
    const filtered = shownGroups(list, { ...base, types: new Set(['work']), draftsOnly: true });
    expect(names(filtered)).toEqual(['old.md']);
    expect(filtered.drafts).toBe(2);
  });

  it('keeps the width within its limits', () => {
    expect([clampWidth(100), clampWidth(300.4), clampWidth(900)]).toEqual([180, 300, 480]);
  });

  it('lists the folder, waits 200 ms before searching and drops answers for older texts', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.put('/kb/a.md', note('Apple'));
    native.put('/kb/b.md', note('Banana', { status: 'inbox' }));
    const open = vi.fn();
    render(<KbList {...kbListProps({ onOpenEntry: open })} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getAllByRole('listitem').map((r) => r.querySelector('.kb-title')!.textContent).sort()).toEqual(['Apple', 'Banana']);
    expect(screen.getByRole('button', { name: 'Draft 1' })).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Search knowledge base'), { target: { value: 'ban' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(150);
    });
    expect(native.calls.some((c) => c.cmd === 'kb_search')).toBe(false);
    fireEvent.change(screen.getByLabelText('Search knowledge base'), { target: { value: 'zzz' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(native.calls.filter((c) => c.cmd === 'kb_search').map((c) => c.args.query)).toEqual(['zzz']);
    expect(screen.getByText('No matches.')).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Search knowledge base'), { target: { value: '' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(FRAME_MS);
    });
    fireEvent.click(screen.getByText('Apple'));
    expect(open).toHaveBeenCalledWith('/kb/a.md');
  });

  it('keeps the sorted list on screen while a search waits, then shows the answer in its order', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.put('/kb/old.md', note('Old body', { created: '2023-01-01T00:00:00+00:00' }));
    native.put('/kb/new.md', note('New body', { created: '2024-06-01T00:00:00+00:00' }));
    render(<KbList {...kbListProps()} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const titles = () => screen.queryAllByRole('listitem').map((r) => r.querySelector('.kb-title')!.textContent);
    expect(titles()).toEqual(['New body', 'Old body']);
    // Typing changes the field only: the rows stay as they were, in their order.
    fireEvent.change(screen.getByLabelText('Search knowledge base'), { target: { value: 'nothing here' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(titles()).toEqual(['New body', 'Old body']);
    expect(screen.queryByText('No matches.')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(titles()).toEqual([]);
    expect(screen.getByText('No matches.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Search knowledge base'), { target: { value: 'body' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(titles().sort()).toEqual(['New body', 'Old body']);
  });

  it('draws only the search field while typing; the panel once the typing pauses', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.put('/kb/a.md', note('Apple'));
    native.put('/kb/b.md', note('Banana'));
    kbNative.pending = { recorded: true, pending: [] };
    render(<KbList {...kbListProps({ syncKey: "/hub/penrik/kb", lastSyncMs: Date.now() - 120_000 })} />);
    await screen.findByText('Synced 2 min ago');
    // The panel settles first: its clock starts once the footer shows.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    // The footer's title is written on each of the panel's own renders.
    const panelRenders = vi.spyOn(Date.prototype, 'toLocaleString');
    const field = screen.getByLabelText('Search knowledge base') as HTMLInputElement;
    for (const value of ['b', 'ba', 'ban']) fireEvent.change(field, { target: { value } });
    expect(field.value).toBe('ban');
    expect(panelRenders).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(native.calls.filter((c) => c.cmd === 'kb_search').map((c) => c.args.query)).toEqual(['ban']);
    expect(screen.getAllByRole('listitem').map((r) => r.querySelector('.kb-title')!.textContent)).toEqual(['Banana']);
    expect(panelRenders).toHaveBeenCalled();
    panelRenders.mockRestore();
  });

  it('leaves an answer undrawn while the field has moved on, and shows it when the field comes back to its text', async () => {
    const { titles, field, type } = await panelOfTwo();
    const searches = () => native.calls.filter((c) => c.cmd === 'kb_search').map((c) => c.args.query);

    const held = native.hold('kb_search');
    await type('ban', 200);
    await held.reached;
    // The answer for "ban" arrives while "bana" is typed: the rows stay as they were.
    fireEvent.change(field, { target: { value: 'bana' } });
    held.release();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(titles()).toEqual(['Apple', 'Banana']);
    // Back to "ban": its kept answer is shown without asking again.
    await type('ban', 200);
    expect(titles()).toEqual(['Banana']);
    expect(searches()).toEqual(['ban']);
    // A new text after a kept answer searches again; the same text after a pause does not.
    await type('app', 200);
    expect(titles()).toEqual(['Apple']);
    await type('ap', 50);
    await type('app', 200);
    expect(searches()).toEqual(['ban', 'app']);
    await type('', FRAME_MS);
    expect(titles()).toEqual(['Apple', 'Banana']);
  });

  it('gives up a search once the field passes on another text, and keeps one it may still show', async () => {
    const { titles, type } = await panelOfTwo();
    // Each search's signal, by its text (the fake's own type leaves the options out).
    const signals = () =>
      new Map(
        (invokeModule.invoke.mock.calls as unknown as Array<[string, { query: string }, { signal?: AbortSignal }?]>)
          .filter((c) => c[0] === 'kb_search')
          .map((c) => [c[1].query, c[2]?.signal]),
      );

    const ban = native.hold('kb_search');
    await type('ban', 200);
    await ban.reached;
    // Typing on, before the wait is over, keeps the search: its answer is kept for a
    // field that comes back to its text.
    await type('bana', 50);
    expect(signals().get('ban')?.aborted).toBe(false);
    const bana = native.hold('kb_search');
    await type('bana', 200);
    await bana.reached;
    expect(signals().get('ban')?.aborted).toBe(true);
    expect(signals().get('bana')?.aborted).toBe(false);
    // The answer of the search given up is not drawn, even when it comes.
    ban.release();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(titles()).toEqual(['Apple', 'Banana']);
    bana.release();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(titles()).toEqual(['Banana']);
    // Clearing the field gives up the search on its way and shows the listing in the next frame.
    const app = native.hold('kb_search');
    await type('app', 200);
    await app.reached;
    await type('', FRAME_MS);
    expect(signals().get('app')?.aborted).toBe(true);
    expect(titles()).toEqual(['Apple', 'Banana']);
    app.release();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(titles()).toEqual(['Apple', 'Banana']);
  });

  it('draws the listing for a field just emptied after the frame that shows the key', async () => {
    const { titles, field, rerender } = await panelOfTwo(true);
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    const paint = () => act(async () => {
      for (const cb of frames.splice(0)) cb(0);
      await vi.advanceTimersByTimeAsync(0);
    });
    try {
      const type = async (value: string, ms: number) => {
        fireEvent.change(field, { target: { value } });
        // Everything the key's own turn does, its promises settled, and no timer or frame.
        await act(async () => {
          for (let i = 0; i < 20; i++) await Promise.resolve();
        });
        await act(async () => {
          await vi.advanceTimersByTimeAsync(ms);
        });
      };
      await type('ban', 200);
      await paint();
      expect(titles()).toEqual(['Banana']);
      // The key that empties the field draws the field alone; the rows come after its frame.
      await type('', 0);
      expect(titles()).toEqual(['Banana']);
      await paint();
      expect(titles()).toEqual(['Apple', 'Banana']);
      // A later listing, the field blank all along, is drawn as it comes.
      native.put('/kb/c.md', note('Cherry'));
      rerender(<KbList {...kbListProps({ refreshToken: 1 })} />);
      await act(async () => {
        for (let i = 0; i < 20; i++) await Promise.resolve();
      });
      expect(titles()).toEqual(['Apple', 'Banana', 'Cherry']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('places rows by the heights rows of the same list had: shown again, as the listing or as a search answer, and new in an answer', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    // Rows of a search answer carry a snippet and are taller. The observer reports, as the
    // page's own does after a layout, each watched element whose height changed since.
    const heightOf = (el: Element) => (el.getAttribute('role') !== 'listitem' ? 800 : el.querySelector('.kb-snippet') ? 71 : 52);
    const watched = new Map<Element, number>();
    const observers = new Set<{ cb: ResizeObserverCallback; els: Set<Element> }>();
    class FakeResizeObserver {
      private me: { cb: ResizeObserverCallback; els: Set<Element> };
      constructor(cb: ResizeObserverCallback) {
        this.me = { cb, els: new Set() };
        observers.add(this.me);
      }
      observe(el: Element) {
        this.me.els.add(el);
        watched.delete(el);
      }
      unobserve(el: Element) {
        this.me.els.delete(el);
      }
      disconnect() {
        observers.delete(this.me);
      }
    }
    const layout = () =>
      act(() => {
        for (const o of observers) {
          const changed = [...o.els].filter((el) => watched.get(el) !== heightOf(el));
          for (const el of changed) watched.set(el, heightOf(el));
          const entries = changed.map((target) => ({ target, borderBoxSize: [{ blockSize: heightOf(target), inlineSize: 300 }] }));
          if (entries.length) o.cb(entries as unknown as ResizeObserverEntry[], o as unknown as ResizeObserver);
        }
      });
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    // Rows read for their height outside the observer's reports, each a layout forced.
    let rowsRead = 0;
    const offset = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      if (this.getAttribute('role') === 'listitem') rowsRead++;
      return heightOf(this);
    });
    try {
      // Entries are known by their id where they have one, else by their path.
      native.put('/kb/a.md', note('Apple', { id: '01JAA0000000000000000000A1', created: '2024-06-01T00:00:00+00:00' }));
      native.put('/kb/b.md', note('Banana', { created: '2023-01-01T00:00:00+00:00' }));
      native.put('/kb/c.md', note('Cantaloupe', { id: '01JAA0000000000000000000C3', created: '2022-01-01T00:00:00+00:00' }));
      // Where each row is drawn, by its title, now and at each drawing of the panel.
      const placed = () =>
        Object.fromEntries(
          screen.queryAllByRole('listitem').map((r) => [r.querySelector('.kb-title')!.textContent, Number(/translateY\((\d+)px\)/.exec((r as HTMLElement).style.transform)![1])]),
        );
      const drawn: Record<string, number>[] = [];
      render(
        <Profiler id="kb" onRender={() => drawn.push(placed())}>
          <KbList {...kbListProps()} />
        </Profiler>,
      );
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      layout();
      const field = screen.getByLabelText('Search knowledge base');
      const type = async (value: string, ms: number) => {
        fireEvent.change(field, { target: { value } });
        await act(async () => {
          await vi.advanceTimersByTimeAsync(ms);
        });
      };
      const listing = { Apple: 0, Banana: 52, Cantaloupe: 104 };
      expect(placed()).toEqual(listing);
      await type('p', 200);
      layout();
      expect(placed()).toEqual({ Apple: 0, Cantaloupe: 71 });
      // Shown again, either list is placed by its own rows' heights before any new layout.
      await type('', FRAME_MS);
      expect(placed()).toEqual(listing);
      layout();
      await type('p', 200);
      expect(placed()).toEqual({ Apple: 0, Cantaloupe: 71 });
      // A row new to the answers (Banana) is placed as the answers' rows were measured,
      // from the answer's first drawing on: the rows are not drawn a second time, and
      // are measured by the observer alone.
      drawn.length = 0;
      rowsRead = 0;
      await type('an', 200);
      const answer = { Banana: 0, Cantaloupe: 71 };
      expect(drawn.filter((rows) => 'Banana' in rows)).toEqual([answer]);
      expect(rowsRead).toBe(0);
      layout();
      expect(placed()).toEqual(answer);
    } finally {
      offset.mockRestore();
      vi.unstubAllGlobals();
    }
  });

  it('lists again, and follows refreshes, after the folder was unset in the middle of typing', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.put('/kb/a.md', note('Apple'));
    const props = kbListProps();
    const { rerender } = render(<KbList {...props} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    fireEvent.change(screen.getByLabelText('Search knowledge base'), { target: { value: 'zz' } });
    rerender(<KbList {...props} root="" />);
    rerender(<KbList {...props} root="/kb" />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(screen.getAllByRole('listitem').map((r) => r.querySelector('.kb-title')!.textContent)).toEqual(['Apple']);
    // A later listing is drawn too: the field holds nothing typed.
    native.put('/kb/b.md', note('Banana'));
    rerender(<KbList {...props} refreshToken={1} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(screen.getAllByRole('listitem').map((r) => r.querySelector('.kb-title')!.textContent).sort()).toEqual(['Apple', 'Banana']);
  });

  it('marks entries that wait for the sync and shows the footer', async () => {
    native.put('/kb/a.md', note('Apple'));
    native.put('/kb/b.md', note('Banana'));
    // Letter case matters: "B.md" is another file than "b.md".
    kbNative.pending = { recorded: true, pending: ['a.md', 'B.md'] };
    render(<KbList {...kbListProps({ syncKey: "/hub/penrik/kb", lastSyncMs: Date.now() - 120_000 })} />);
    const row = await screen.findByText('Not synced yet');
    expect(row.closest('[role=listitem]')!.textContent).toContain('Apple');
    expect(screen.getAllByText('Not synced yet')).toHaveLength(1);
    expect(screen.getByText('Synced 2 min ago · 2 waiting')).toBeTruthy();
    expect(native.calls.find((c) => c.cmd === 'sync_pending')!.args).toEqual({ localRoot: '/kb', remoteKey: '/hub/penrik/kb' });
  });
});

describe('the sidebar view', () => {
  it('chooses a folder, makes an entry with "New" and writes it after one typed character', async () => {
    native.dialogAnswers = ['/kb'];
    render(
      <>
        <KbSidebarList ws={ws} width={260} onWidthChange={() => {}} />
        <KbEntryPanel ws={ws} />
      </>,
    );
    expect(document.querySelector('.kb-empty')!.textContent).toBe('Select an entry on the left, or press New to create one.');
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder…' }));
    await screen.findByText('No entries yet.');
    expect(localStorage.getItem('penrik.kb.root')).toBe('/kb');

    fireEvent.click(screen.getByRole('button', { name: 'New' }));
    const editor = await screen.findByTestId('editor');
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Untitled');
    const pathBefore = editor.dataset.path;
    fireEvent.change(editor, { target: { value: 'x' } });
    await act(() => kbSession().flushKbSave());
    const files = [...native.files.keys()].filter((p) => p.startsWith('/kb/'));
    expect(files).toHaveLength(1);
    // The editor keeps its document path through the first save, so it is not rebuilt.
    expect(pathBefore).toBe(files[0]);
    expect(screen.getByTestId('editor').dataset.path).toBe(files[0]);
    const saved = parseKbEntry(native.files.get(files[0])!.text, '', new Date());
    expect(saved.meta).toMatchObject({ title: 'Untitled', status: 'curated' });
    await screen.findByText('Untitled', { selector: '.kb-title' });
  });

  it('edits the title, type and tags of an open entry', async () => {
    localStorage.setItem('penrik.kb.root', '/kb');
    kbSession().reset();
    native.put('/kb/a.md', note('Apple', { status: 'inbox', type: 'idea', tags: 'fruit' }));
    native.put('/kb/b.md', note('Banana', { tags: 'yellow, fruit' }));
    render(
      <>
        <KbSidebarList ws={ws} width={260} onWidthChange={() => {}} />
        <KbEntryPanel ws={ws} />
      </>,
    );
    fireEvent.click(await screen.findByText('Apple'));
    const type = (await screen.findByLabelText('Type')) as HTMLSelectElement;
    expect(type.value).toBe('');
    const tagField = screen.getByLabelText('Add tag') as HTMLInputElement;
    await vi.waitFor(() =>
      expect([...document.querySelectorAll('datalist option')].map((o) => (o as HTMLOptionElement).value)).toEqual(['yellow']),
    );
    // One listing serves the list and the tag suggestions.
    expect(native.calls.filter((c) => c.cmd === 'kb_list')).toHaveLength(1);
    fireEvent.change(tagField, { target: { value: '  my  new,tag ' } });
    fireEvent.keyDown(tagField, { key: 'Enter' });
    fireEvent.change(tagField, { target: { value: 'fruit' } });
    fireEvent.keyDown(tagField, { key: ',' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove fruit' }));
    fireEvent.change(type, { target: { value: 'work' } });
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: 'Apple: red' } });
    await act(() => kbSession().flushKbSave());
    const saved = parseKbEntry(native.files.get('/kb/a.md')!.text, '', new Date());
    expect(saved.meta).toMatchObject({ title: 'Apple: red', type: 'work', tags: ['my-new-tag'], status: 'curated' });
    expect(saved.meta.updated).not.toBe('2024-01-01T00:00:00+00:00');
    fireEvent.keyDown(tagField, { key: 'Backspace' });
    expect(screen.queryByRole('button', { name: 'Remove my-new-tag' })).toBeNull();
  });

  it('deletes an entry from its context menu', async () => {
    localStorage.setItem('penrik.kb.root', '/kb');
    kbSession().reset();
    native.put('/kb/a.md', note('Apple'));
    render(<KbSidebarList ws={ws} width={260} onWidthChange={() => {}} />);
    fireEvent.contextMenu(await screen.findByText('Apple'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    await screen.findByText('No entries yet.');
    expect(kbNative.trashed).toEqual(['/kb/a.md']);
    expect(ws.get().status).toBe('Moved the Knowledge Base entry to the trash');
  });

  it('without a folder, "New" shows the panel and asks for one', async () => {
    await newKbEntry(ws);
    expect(ws.get()).toMatchObject({ sidebarOpen: true, sidebarView: 'kb', status: 'Choose a Knowledge Base folder first, in Settings' });
    expect(kbSession().get().open).toBeNull();
  });
});

describe('the versions dialog', () => {
  const ID = '01JCF3ZK8Q5V2M7XWE9R4T6YHN';
  const MAIN = `/kb/${ID}.md`;
  const COPY = `/kb/${ID} (conflict OFFICE 1718000000).md`;

  async function openDialog() {
    localStorage.setItem('penrik.kb.root', '/kb');
    kbSession().reset();
    native.put(MAIN, note('Mine', { id: ID }));
    native.put(COPY, note('Theirs', { id: ID }));
    render(<KbSidebarList ws={ws} width={260} onWidthChange={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Another version. Compare' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText('+ title: Theirs');
    return dialog;
  }

  it('shows both versions and keeps both: the copy becomes an entry of its own', async () => {
    const dialog = await openDialog();
    expect(within(dialog).getByText('Two versions of “Mine”')).toBeTruthy();
    expect(within(dialog).getByText('− title: Mine')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Keep both' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(kbNative.trashed).toEqual([COPY]);
    const made = [...native.files.keys()].filter((p) => p !== MAIN);
    expect(made).toHaveLength(1);
    const kept = parseKbEntry(native.files.get(made[0])!.text, '', new Date());
    expect(kept.meta.title).toBe('Theirs');
    expect(made[0]).toBe(`/kb/${kept.meta.id}.md`);
    expect(kept.meta.id).not.toBe(ID);
  });

  it('keeps the other version with a checked save over the text it read', async () => {
    const dialog = await openDialog();
    native.put(MAIN, note('Changed meanwhile', { id: ID }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Keep the other version' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(native.files.get(MAIN)!.text).toContain('title: Theirs');
    const kept = [...native.files.entries()].filter(([p]) => p.includes('(conflict DEVICE') || p.includes('(conflict device'));
    expect(kept.map(([, f]) => parseKbEntry(f.text, '', new Date()).meta.title)).toEqual(['Changed meanwhile']);
  });
});
