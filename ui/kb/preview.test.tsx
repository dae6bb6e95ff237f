// The phone layout's browser preview of the Knowledge Base: outside the program and
// with "penrik.mobileMock" set, the client answers its samples and the stored pending
// list, and writes nothing; inside the program the switch changes nothing.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { listKbEntries, readKbText, saveKbEntryChecked, searchKbEntries } from './commands';
import { KbList } from './KbList';
import { parseKbEntry } from './model';
import { kbListProps } from './test-support/kbListProps';

let shell = false;
const invoke = vi.fn(async (..._args: unknown[]): Promise<unknown> => []);
vi.mock('../shell/invoke', () => ({
  inShell: () => shell,
  invoke: (...args: unknown[]) => invoke(...args),
  listen: async () => () => {},
  errorText: (e: unknown) => String(e),
}));

const ROOT = '/mock/knowledge';

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
});

beforeEach(() => {
  shell = false;
  invoke.mockClear();
  localStorage.clear();
  localStorage.setItem('penrik.mobileMock', 'true');
});

afterEach(() => cleanup());

describe('the Knowledge Base preview', () => {
  it('answers five samples: a conflict copy, one needing conversion, and the sample note', async () => {
    const list = await listKbEntries(ROOT);
    expect(list).toHaveLength(5);
    expect(list.filter((e) => e.conflictOf !== undefined).map((e) => e.filename)).toEqual([
      '01JAA0000000000000000000A2 (conflict Phone 1700000000).md',
    ]);
    expect(list.filter((e) => e.needsConversion).map((e) => e.filename)).toEqual(['ideas-mobile.md']);
    // Each answer is a fresh copy: changing one changes no later answer.
    list[0].tags.push('changed');
    expect((await listKbEntries(ROOT))[0].tags).toEqual(['การเงิน', 'เอกสาร']);

    const note = parseKbEntry(await readKbText(`${ROOT}/anything.md`), '', new Date());
    expect(note.meta).toMatchObject({ id: '01JAA0000000000000000000A1', title: 'ขั้นตอนขอเบิกค่าเดินทาง', type: 'reference' });
    expect(await saveKbEntryChecked(`${ROOT}/x.md`, 'text', '', 'Phone')).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['GIT', ['คำสั่ง git ที่ใช้บ่อย']],
    ['สรุป', ['สรุปประชุมทีมประจำสัปดาห์', 'สรุปประชุมทีมประจำสัปดาห์']],
    ['nothing like it', []],
  ])('searches the titles for %j, each title doubling as its snippet', async (query, titles) => {
    const found = await searchKbEntries(ROOT, query);
    expect(found.map((e) => e.title)).toEqual(titles);
    expect(found.every((e) => e.snippet === e.title)).toBe(true);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('shows the samples in the phone list with the stored pending marks and the "+1" of the copy', async () => {
    localStorage.setItem('penrik.mobileMock.pending', JSON.stringify(['01JAA0000000000000000000A3.md']));
    render(
      <KbList
        {...kbListProps({ root: ROOT, width: 9999, onDeleteEntry: () => {}, onVersions: () => {} })}
        actionsAtBottom
        syncKey="drive:penrik/kb"
        lastSyncMs={Date.now() - 5 * 60_000}
      />,
    );
    await screen.findByText('ขั้นตอนขอเบิกค่าเดินทาง');
    const titles = [...document.querySelectorAll('.kb-title')].map((e) => e.textContent);
    expect(titles).toEqual(['ขั้นตอนขอเบิกค่าเดินทาง', 'สรุปประชุมทีมประจำสัปดาห์', 'คำสั่ง git ที่ใช้บ่อย', 'ไอเดียปรับหน้าจอมือถือ']);
    const waiting = [...document.querySelectorAll('.kb-waiting')].map((e) => e.closest('.kb-row-title')?.querySelector('.kb-title')?.textContent);
    expect(waiting).toEqual(['คำสั่ง git ที่ใช้บ่อย']);
    expect(document.querySelector('.kb-versions-badge')?.textContent).toBe('+1');
    expect(document.querySelector('.kb-footer')?.textContent).toBe('Synced 5 min ago · 1 waiting');
    expect(screen.getByRole('button', { name: 'Draft 1' })).toBeTruthy();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('shows no marks when the stored pending list is missing or unreadable', async () => {
    for (const stored of [null, '{not json']) {
      if (stored === null) localStorage.removeItem('penrik.mobileMock.pending');
      else localStorage.setItem('penrik.mobileMock.pending', stored);
      const { unmount } = render(
        <KbList {...kbListProps({ root: ROOT, width: 300 })} syncKey="drive:penrik/kb" lastSyncMs={Date.now()} />,
      );
      await screen.findByText('ขั้นตอนขอเบิกค่าเดินทาง');
      expect(document.querySelector('.kb-waiting')).toBeNull();
      expect(document.querySelector('.kb-footer')).toBeNull();
      unmount();
    }
  });

  it('changes nothing inside the program', async () => {
    shell = true;
    invoke.mockResolvedValueOnce([]);
    expect(await listKbEntries(ROOT)).toEqual([]);
    expect(invoke).toHaveBeenCalledWith('kb_list', { root: ROOT });
    invoke.mockResolvedValueOnce('on disk');
    expect(await readKbText(`${ROOT}/a.md`)).toBe('on disk');
    invoke.mockResolvedValueOnce(null);
    await saveKbEntryChecked(`${ROOT}/a.md`, 'new', 'on disk', 'Phone');
    expect(invoke).toHaveBeenLastCalledWith('write_text_file', { path: `${ROOT}/a.md`, content: 'new', expect: 'on disk', device: 'Phone' });
  });
});
