// A plan in the frame: the new-file menu, the plan surface in place of the editor,
// undo and redo from the window keys, and the switch to the source and back.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ChangeSet, Text } from '@codemirror/state';
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import { App } from '../workspace/App';
import { Workspace } from '../workspace/workspace';
import { parsePlan } from './format';
import { DEFAULT_PROFILE_KEY } from './holidays';
import { isPlanTab, keepPlanAnswer, showsPlan, type PlanTab } from './planTab';
import { hasPlanBlock } from './planBlock';
import { changeTouchesFenceLines } from '../editor/fenceLines';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);
// The search itself, counted.
vi.mock('./planBlock', async (original) => {
  const real = await original<typeof import('./planBlock')>();
  return { ...real, hasPlanBlock: vi.fn(real.hasPlanBlock) };
});
// The editor hands over with each text the one before it when the edit kept every
// line holding "```", as the real one does.
const fenceLines = (text: string) => text.split('\n').filter((l) => l.includes('```')).join('\n');
vi.mock('../editor/MarkdownEditor', () => ({
  MarkdownEditor: (p: { content: string; onChange?: (t: string, sameFencesAs?: string) => void }) => (
    <textarea
      data-testid="editor"
      value={p.content}
      onChange={(e) =>
        p.onChange?.(e.target.value, fenceLines(e.target.value) === fenceLines(p.content) ? p.content : undefined)
      }
    />
  ),
}));

beforeEach(() => {
  native.reset();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function start() {
  const ws = new Workspace();
  render(<App workspace={ws} />);
  await act(async () => {
    await ws.startUp();
  });
  return ws;
}

const activeText = (ws: Workspace) => ws.activeTab()!.content;
const taskNames = (text: string) => {
  const p = parsePlan(text);
  return p.ok ? p.tasks.map((t) => t.name) : [];
};
const key = (k: string, extra: Record<string, unknown> = {}) =>
  fireEvent.keyDown(document.activeElement ?? window, { key: k, code: `Key${k.toUpperCase()}`, ctrlKey: true, ...extra });

describe('which tabs are plans', () => {
  const PLAN = '# Plan\n\n```penrik-plan\nversion: 1\n```\n';
  const NOTE = '# Notes\n\n```js\nlet a = 1;\n```\n';
  const tab = (name: string, content: string, planView?: 'plan' | 'source'): PlanTab => ({ id: 't1', name, path: `/n/${name}`, content, planView });

  it.each([
    ['a note with a plan block', tab('a.md', PLAN), true, true],
    ['the same plan shown as its source', tab('a.md', PLAN, 'source'), true, false],
    ['a note without one', tab('a.md', NOTE), false, false],
    ['a plan block in a text file', tab('a.txt', PLAN), false, false],
  ])('%s', (_, t, plan, shown) => {
    // Asked twice, as the frame and the key handler do.
    for (let i = 0; i < 2; i++) {
      expect(isPlanTab(t)).toBe(plan);
      expect(showsPlan(t)).toBe(shown);
    }
  });

  it('answers anew for the tab that replaces another with a new text', () => {
    const plan = tab('a.md', PLAN);
    expect(isPlanTab(plan)).toBe(true);
    const edited = { ...plan, content: NOTE };
    expect(isPlanTab(edited)).toBe(false);
    expect(isPlanTab({ ...edited, content: PLAN })).toBe(true);
    expect(isPlanTab(plan)).toBe(true);
    expect(isPlanTab(null)).toBe(false);
  });
});

describe('an answer kept over an edit', () => {
  const PLAN = '# Plan\n\n```penrik-plan\nversion: 1\n```\n';
  const NOTE = '# Notes\n\nplain text\n';
  const tab = (content: string, name = 'a.md'): PlanTab => ({ id: 't1', name, path: `/n/${name}`, content });

  // Each case: the tabs asked about first, then the edits handed over as
  // [from, to] (indices into the tabs), then the tab asked about last, its answer and
  // whether that last answer needed a search.
  it.each([
    ['one edit from a tab asked about', [tab(PLAN), tab(PLAN + 'a')], [0], [[0, 1]], 1, true, false],
    ['two edits before the next question', [tab(PLAN), tab(PLAN + 'a'), tab(PLAN + 'ab')], [0], [[0, 1], [1, 2]], 2, true, false],
    ['an edit from a tab never asked about', [tab('# Draft\n'), tab(PLAN + 'c')], [], [[0, 1]], 1, true, true],
    ['an edit, then a question about another tab', [tab(NOTE), tab(NOTE + 'd'), tab(PLAN)], [0], [[0, 1]], 2, true, true],
    ['an edit into a tab that is not Markdown', [tab(PLAN), tab(PLAN + 'e', 'a.txt')], [0], [[0, 1]], 1, false, false],
    ['the same tab handed over again', [tab(NOTE)], [0], [[0, 0]], 0, false, false],
  ] as [string, PlanTab[], number[], [number, number][], number, boolean, boolean][])(
    '%s',
    (_, tabs, asked, edits, last, plan, searched) => {
      for (const i of asked) isPlanTab(tabs[i]);
      for (const [from, to] of edits) keepPlanAnswer(tabs[from], tabs[to]);
      vi.mocked(hasPlanBlock).mockClear();
      expect(isPlanTab(tabs[last])).toBe(plan);
      expect(vi.mocked(hasPlanBlock).mock.calls.length > 0).toBe(searched);
    },
  );

  it('answers a tab replaced with the text an edit handed over without a search', () => {
    const first = tab(PLAN);
    const edited = tab(PLAN + 'x');
    isPlanTab(first);
    keepPlanAnswer(first, edited);
    vi.mocked(hasPlanBlock).mockClear();
    // Another change to the tab (its mark of the file on disk) keeps its text.
    expect(isPlanTab({ ...edited })).toBe(true);
    expect(hasPlanBlock).not.toHaveBeenCalled();
  });

  // The editor says which edits kept every line holding "```"; such an edit
  // never changes whether the text holds a plan block.
  it('is never kept over an edit that changes whether there is a plan block', () => {
    const line = fc.constantFrom('', 'text', 'version: 1', 'penrik-plan', '`', '``', 'a `b`', '```', '```js', '```penrik-plan', '```penrik-plan x', 'a```penrik-plan');
    const piece = fc.constantFrom('', 'x', ' ', '\n', '`', '```', '\n```', '```penrik-plan\n', 'penrik-plan');
    fc.assert(
      fc.property(fc.array(line, { maxLength: 12 }), fc.nat(), fc.nat(), fc.array(piece, { maxLength: 3 }), (lines, a, b, pieces) => {
        const before = Text.of(lines.length > 0 ? lines : ['']);
        const from = a % (before.length + 1);
        const to = from + (b % (before.length - from + 1));
        const changes = ChangeSet.of({ from, to, insert: pieces.join('') }, before.length);
        const after = changes.apply(before);
        if (changeTouchesFenceLines(changes, before, after)) return;
        expect(hasPlanBlock(after.toString())).toBe(hasPlanBlock(before.toString()));
      }),
      { numRuns: 3000 },
    );
  });
});

describe('typing into a note', () => {
  it('searches it for a plan block again only after an edit to a line holding "```"', async () => {
    const ws = await start();
    act(() => ws.handleNew('md', '# Notes\n\n```js\nlet a = 1;\n```\n', 'notes'));
    const editor = screen.getAllByTestId('editor').find((e) => (e as HTMLTextAreaElement).value === activeText(ws))!;
    const searchesFor = (text: string) => {
      vi.mocked(hasPlanBlock).mockClear();
      fireEvent.change(editor, { target: { value: text } });
      expect(ws.activeTab()!.content).toBe(text);
      return vi.mocked(hasPlanBlock).mock.calls.length;
    };
    // The first text handed over has nothing before it to take an answer from.
    expect(searchesFor('# Notes!\n\n```js\nlet a = 1;\n```\n')).toBeGreaterThan(0);
    expect(searchesFor('# Notes!!\n\n```js\nlet a = 1;\n```\n')).toBe(0);
    expect(searchesFor('# Notes!!\n\n```js\nlet a = 2;\n```\n')).toBe(0);
    // Inline code is no fence.
    expect(searchesFor('# Notes!! `a`\n\n```js\nlet a = 2;\n```\n')).toBe(0);
    expect(searchesFor('# Notes!! `ab`\n\n```js\nlet a = 2;\n```\n')).toBe(0);
    expect(isPlanTab(ws.activeTab())).toBe(false);
    const plan = '# Notes!!\n\n```penrik-plan\nversion: 1\n```\n';
    expect(searchesFor(plan)).toBeGreaterThan(0);
    expect(isPlanTab(ws.activeTab())).toBe(true);
    ws.dispose();
  });
});

describe('a plan tab', () => {
  it('opens "Project Plan" as project-plan-1.md with the default set\'s holidays, shown as a plan', async () => {
    localStorage.setItem(DEFAULT_PROFILE_KEY, 'th-bot-2569');
    const ws = await start();
    fireEvent.click(screen.getByTitle('New file (Ctrl+T for Markdown)'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Project Plan' }));
    const tab = ws.activeTab()!;
    expect(tab.name).toBe('project-plan-1.md');
    expect(tab.content).toContain('holidays: [2026-01-01, 2026-01-02, 2026-03-03');
    // The plan view's code loads with the first plan shown.
    await waitFor(() => expect(document.querySelector('.plan-view')).not.toBeNull(), { timeout: 15000 });
    expect((document.querySelector('.editor-stack') as HTMLElement).hidden).toBe(true);
    ws.dispose();
  });

  it('undoes a burst of edits in one step and redoes it, also from inside the plan', async () => {
    // The clock stands still, so a slow paint on a busy machine cannot part the burst.
    vi.useFakeTimers({ toFake: ['Date'] });
    const ws = await start();
    act(() => ws.handleNew('md', planText(), 'project-plan-1'));
    const before = activeText(ws);
    fireEvent.click(await screen.findByTitle('Add task', undefined, { timeout: 15000 }));
    fireEvent.click(screen.getByTitle('Add task'));
    expect(taskNames(activeText(ws))).toEqual(['a', 'New task', 'New task']);
    const after = activeText(ws);
    screen.getByTitle('Add task').focus();
    act(() => void key('z'));
    expect(activeText(ws)).toBe(before);
    act(() => void key('y'));
    expect(activeText(ws)).toBe(after);
    act(() => void key('z'));
    act(() => void key('z', { shiftKey: true }));
    expect(activeText(ws)).toBe(after);
    ws.dispose();
  });

  it('keeps separate steps more than 450 ms apart', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const ws = await start();
    act(() => ws.handleNew('md', planText(), 'project-plan-1'));
    const before = activeText(ws);
    fireEvent.click(await screen.findByTitle('Add task', undefined, { timeout: 15000 }));
    const one = activeText(ws);
    vi.setSystemTime(Date.now() + 600);
    fireEvent.click(screen.getByTitle('Add task'));
    act(() => void key('z'));
    expect(activeText(ws)).toBe(one);
    act(() => void key('z'));
    expect(activeText(ws)).toBe(before);
    ws.dispose();
  });

  it('switches to the source under its bar and back with "Open as Plan"', async () => {
    const ws = await start();
    act(() => ws.handleNew('md', '| # | Name |\n|---|---|\n| 1 | a |\n\n```penrik-plan\nstart: 2026-03-02\n```\n', 'broken'));
    const text = activeText(ws);
    expect(await screen.findByText(/^Can't open as a plan/, undefined, { timeout: 15000 })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Edit the source' }));
    expect(document.querySelector('.plan-source-bar')?.textContent).toBe('This file has a ```penrik-plan blockOpen as Plan');
    expect(document.querySelector('.plan-view')).toBeNull();
    expect(activeText(ws)).toBe(text);
    // The user mends the header in the editor, then opens the plan again.
    fireEvent.change(screen.getAllByTestId('editor').at(-1)!, { target: { value: text.replace('Name', 'Task') } });
    fireEvent.click(screen.getByRole('button', { name: 'Open as Plan' }));
    expect(document.querySelector('.plan-trow')).not.toBeNull();
    // Undo in source view is the editor's, not the plan's.
    act(() => void key('z'));
    expect(activeText(ws)).toBe(text.replace('Name', 'Task'));
    ws.dispose();
  });

  it('leaves Ctrl+Z to the editor in a Markdown tab', async () => {
    const ws = await start();
    const editor = { undo: vi.fn(), redo: vi.fn(), getCursorLine: () => 1, insertText: vi.fn() };
    ws.editors.set(ws.activeTab()!.id, editor);
    act(() => void key('z'));
    expect(editor.undo).toHaveBeenCalledOnce();
    ws.dispose();
  });
});

function planText(): string {
  return '# P\n\n| # | Task |\n|---|---|\n| 1 | a |\n\n```penrik-plan\nstart: 2026-03-02\n```\n';
}
