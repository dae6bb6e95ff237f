// The diagram view and pane: fitting, pages, empty and failing diagrams, results that
// arrive too late, edit requests, and how much the watch of many tabs asks of the disk.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invokeModule, native } from '../workspace/test-support/fakeNative';
import { DiagramPane } from './DiagramPane';
import { DiagramView, fittedSize } from './DiagramView';
import type { RenderResult } from './render';
import { requestDiagramEdit, resetDiagramRequestsForTest, takeDiagramEditRequest } from './requests';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);

const renders: Array<{ xml: string; page: number; resolve(r: RenderResult): void; reject(e: Error): void }> = [];
const prepared = { count: 0 };
vi.mock('./render', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./render')>()),
  prepareRenderer: () => void prepared.count++,
  renderDrawio: vi.fn(
    (xml: string, page = 0) =>
      new Promise<RenderResult>((resolve, reject) => renders.push({ xml, page, resolve, reject })),
  ),
}));

const viewerItems: unknown[] = [];
vi.mock('../pictures/viewer', () => ({
  openMediaViewer: (items: unknown[]) => viewerItems.push(...items),
}));

const editorAvailable = { value: false };
vi.mock('./requests', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./requests')>()),
  diagramEditorAvailable: async () => editorAvailable.value,
}));

vi.mock('./DiagramEditor', () => ({
  DiagramEditor: (p: { path: string; draft: string | null; onDone(): void }) => (
    <div className="stub-editor" data-draft={p.draft ?? ''}>
      editing {p.path}
      <button type="button" onClick={p.onDone}>
        done
      </button>
    </div>
  ),
}));

const THREE = '<mxfile><diagram name="A"/><diagram name="B"/><diagram name="C"/></mxfile>';
const TWO = '<mxfile><diagram name="X"/><diagram name="Y"/></mxfile>';
const drawn = (w: number, h: number, links = 0): RenderResult => ({
  svg: `<svg width="${w}px" height="${h}px"></svg>`,
  width: w,
  height: h,
  linkedImages: links,
});

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

// Picture addresses handed out and given up; jsdom has no object addresses of its own.
const objectUrls = { made: [] as string[], revoked: [] as string[] };

beforeEach(() => {
  objectUrls.made = [];
  objectUrls.revoked = [];
  vi.stubGlobal('URL', Object.assign(class extends URL {}, {
    createObjectURL: () => {
      const url = `blob:penrik/${objectUrls.made.length}`;
      objectUrls.made.push(url);
      return url;
    },
    revokeObjectURL: (url: string) => void objectUrls.revoked.push(url),
  }));
  native.reset();
  resetDiagramRequestsForTest();
  renders.length = 0;
  viewerItems.length = 0;
  editorAvailable.value = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('diagram-stage') ? 848 : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('diagram-stage') ? 648 : 0;
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('fitting', () => {
  it.each([
    ['grows up to twice', { width: 100, height: 50 }, { width: 200, height: 100 }],
    ['fits the height', { width: 400, height: 600 }, { width: 267, height: 400 }],
    ['fits the width', { width: 2000, height: 100 }, { width: 400, height: 20 }],
    ['never below 0.05', { width: 100000, height: 10 }, { width: 5000, height: 1 }],
  ])('%s', (_name, size, out) => {
    expect(fittedSize(size, { width: 448, height: 448 })).toEqual(out);
  });

  it('waits for a stage with a size', () => {
    expect(fittedSize({ width: 1, height: 1 }, { width: 0, height: 300 })).toBeNull();
  });
});

describe('DiagramView', () => {
  function view(extra: Partial<Parameters<typeof DiagramView>[0]> = {}) {
    const status = vi.fn();
    const onPage = vi.fn();
    const props = { path: '/n/plan.drawio', onStatus: status, page: 0, onPage, ...extra };
    const r = render(<DiagramView {...props} />);
    return { status, onPage, rerender: (p: Partial<typeof props>) => r.rerender(<DiagramView {...props} {...p} />) };
  }

  it('draws the page asked for, fitted, and opens it full screen', async () => {
    native.put('/n/plan.drawio', THREE);
    const v = view();
    await settle();
    expect(renders.map((r) => r.page)).toEqual([0]);
    await act(async () => renders[0].resolve(drawn(400, 300, 3)));
    const img = screen.getByRole('img') as HTMLImageElement;
    expect([img.width, img.height, img.alt]).toEqual([800, 600, 'A']);
    expect(v.status).toHaveBeenCalledWith('plan.drawio: view only');
    expect(screen.getByText(/icons in this diagram/).textContent).toBe(
      "3 icons in this diagram can't be shown yet. They appear as blank boxes.",
    );
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.text)).toEqual(['A', 'B', 'C']);
    fireEvent.change(select, { target: { value: '2' } });
    expect(v.onPage).toHaveBeenCalledWith(2);
    v.rerender({ page: 2 });
    await settle();
    expect(renders.map((r) => r.page)).toEqual([0, 2]);
    await act(async () => renders[1].resolve(drawn(100, 50)));
    fireEvent.click(screen.getByRole('button', { name: 'Open full screen to zoom' }));
    const item = viewerItems[0] as { kind: string; title: string; load(): Promise<string> };
    expect(item.kind).toBe('image');
    expect(item.title).toBe('plan.drawio: C');
    expect(decodeURIComponent(await item.load())).toBe('data:image/svg+xml;charset=utf-8,<svg width="200px" height="100px"></svg>');
  });

  it('keeps the pages drawn: a switch back shows the same picture without drawing again', async () => {
    native.put('/n/plan.drawio', THREE);
    const v = view();
    await settle();
    await act(async () => renders[0].resolve(drawn(400, 300)));
    const first = (screen.getByRole('img') as HTMLImageElement).getAttribute('src');
    v.rerender({ page: 1 });
    await settle();
    await act(async () => renders[1].resolve(drawn(100, 50)));
    expect(screen.getByRole('img').getAttribute('alt')).toBe('B');
    v.rerender({ page: 0 });
    await settle();
    const img = screen.getByRole('img') as HTMLImageElement;
    expect([img.getAttribute('src'), img.alt, img.width]).toEqual([first, 'A', 800]);
    expect(renders).toHaveLength(2);
    expect(objectUrls.made).toHaveLength(2);
    expect(objectUrls.revoked).toEqual([]);
  });

  it('gives up the kept pictures when the diagram changes or the view closes', async () => {
    native.put('/n/plan.drawio', THREE);
    const v = view();
    await settle();
    await act(async () => renders[0].resolve(drawn(400, 300)));
    v.rerender({ text: TWO });
    await settle();
    expect(objectUrls.revoked).toEqual(['blob:penrik/0']);
    expect(renders.map((r) => r.xml)).toEqual([THREE, TWO]);
    await act(async () => renders[1].resolve(drawn(100, 50)));
    expect(screen.getByRole('img').getAttribute('src')).toBe('blob:penrik/1');
    cleanup();
    expect(objectUrls.revoked).toEqual(['blob:penrik/0', 'blob:penrik/1']);
  });

  it('starts the renderer while the file is still being read', async () => {
    native.put('/n/plan.drawio', THREE);
    prepared.count = 0;
    view();
    expect([prepared.count, renders.length]).toEqual([1, 0]);
    await settle();
    expect(renders).toHaveLength(1);
  });

  it('shows the first page when the asked one is gone', async () => {
    native.put('/n/plan.drawio', TWO);
    view({ page: 2 });
    await settle();
    expect(renders.map((r) => r.page)).toEqual([0]);
  });

  it('drops a drawing that was superseded', async () => {
    native.put('/n/plan.drawio', THREE);
    const v = view();
    await settle();
    v.rerender({ page: 1 });
    await settle();
    await act(async () => renders[1].resolve(drawn(100, 50)));
    await act(async () => renders[0].resolve(drawn(300, 300)));
    const img = screen.getByRole('img') as HTMLImageElement;
    expect([img.width, img.height, img.alt]).toEqual([200, 100, 'B']);
  });

  it.each([
    ['blank text without the editor', '  \n', false, 'Nothing has been drawn in it yet.'],
    ['blank text with the editor', '\uFEFF', true, 'Press Edit to draw it.'],
  ])('is empty for %s', async (_name, text, edit, hint) => {
    native.put('/n/plan.drawio', text);
    view(edit ? { onEdit: () => {} } : {});
    await settle();
    expect(screen.getByText('This diagram is empty.')).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(renders).toHaveLength(0);
  });

  it('is empty when one page draws to nothing', async () => {
    native.put('/n/plan.drawio', '<mxGraphModel/>');
    const v = view();
    await settle();
    await act(async () => renders[0].resolve(drawn(2, 1)));
    expect(screen.getByText('This diagram is empty.')).toBeTruthy();
    expect(v.status).not.toHaveBeenCalled();
  });

  it.each([
    ['a failed read', null, null, "This file isn't valid UTF-8 text and can't be edited."],
    ['a damaged file', '<mxfile><diagram>', null, 'The file is damaged: its XML could not be read.'],
    ['a failed drawing', THREE, 'The diagram took too long to draw.', 'The diagram took too long to draw.'],
  ])('says why for %s', async (_name, text, renderError, message) => {
    if (text === null) native.put('/n/plan.drawio', '', { notUtf8: true });
    else native.put('/n/plan.drawio', text);
    view();
    await settle();
    if (renderError) await act(async () => renders[0].reject(new Error(renderError)));
    expect(screen.getByRole('alert').textContent).toContain("This diagram can't be shown.");
    expect(screen.getByRole('alert').textContent).toContain(message);
  });
});

describe('DiagramPane', () => {
  const pane = (extra: Partial<Parameters<typeof DiagramPane>[0]> = {}) =>
    render(<DiagramPane path="/n/plan.drawio" onStatus={() => {}} {...extra} />);

  it('opens the editor for an edit request once, and shows the view again after it', async () => {
    editorAvailable.value = true;
    native.put('/n/plan.drawio', THREE);
    requestDiagramEdit('/n/plan.drawio');
    pane();
    await settle();
    expect(screen.getByText('editing /n/plan.drawio')).toBeTruthy();
    expect(takeDiagramEditRequest('/n/plan.drawio')).toBe(false);
    fireEvent.click(screen.getByText('done'));
    await settle();
    expect(screen.queryByText(/editing/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Edit' })).toBeTruthy();
    // A request arriving later for the same path, and none for another.
    act(() => requestDiagramEdit('/n/other.drawio'));
    await settle();
    expect(screen.queryByText(/editing/)).toBeNull();
    act(() => requestDiagramEdit('/n/plan.drawio'));
    await settle();
    expect(screen.getByText('editing /n/plan.drawio')).toBeTruthy();
  });

  it('keeps the view, and the request, without the editor', async () => {
    native.put('/n/plan.drawio', THREE);
    requestDiagramEdit('/n/plan.drawio');
    pane({ draft: '<mxfile/>' });
    await settle();
    expect(screen.queryByText(/editing/)).toBeNull();
    expect(screen.getByText('View only')).toBeTruthy();
    expect(takeDiagramEditRequest('/n/plan.drawio')).toBe(true);
  });

  it('opens straight into the editor with a draft', async () => {
    editorAvailable.value = true;
    native.put('/n/plan.drawio', THREE);
    pane({ draft: '<mxfile d/>' });
    await settle();
    expect(document.querySelector('.stub-editor')?.getAttribute('data-draft')).toBe('<mxfile d/>');
  });
});

describe('watching the disk', () => {
  const count = (cmd: string) => native.calls.filter((c) => c.cmd === cmd).length;

  it('only stats ten quiet tabs, reads a changed one once, and never piles up slow stats', async () => {
    vi.useFakeTimers();
    for (let i = 0; i < 10; i++) native.put(`/n/d${i}.drawio`, THREE);
    render(
      <>
        {Array.from({ length: 10 }, (_, i) => (
          <DiagramPane key={i} path={`/n/d${i}.drawio`} onStatus={() => {}} />
        ))}
      </>,
    );
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(count('read_text_file')).toBe(10);
    native.calls.length = 0;
    await act(async () => vi.advanceTimersByTimeAsync(30000));
    expect(new Set(native.calls.map((c) => c.cmd))).toEqual(new Set(['file_stat']));
    expect(count('file_stat')).toBe(100);

    native.calls.length = 0;
    native.put('/n/d3.drawio', TWO);
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(native.calls.filter((c) => c.cmd === 'read_text_file').map((c) => c.args.path)).toEqual(['/n/d3.drawio']);

    // Each stat takes 3 s: no tab starts a second one while its first is out.
    const real = invokeModule.invoke.getMockImplementation()!;
    const inFlight = new Map<string, number>();
    let most = 0;
    invokeModule.invoke.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd !== 'file_stat') return real(cmd, args);
      const path = String(args?.path);
      inFlight.set(path, (inFlight.get(path) ?? 0) + 1);
      most = Math.max(most, inFlight.get(path)!);
      await new Promise((r) => setTimeout(r, 3000));
      inFlight.set(path, inFlight.get(path)! - 1);
      return real(cmd, args);
    });
    try {
      native.calls.length = 0;
      await act(async () => vi.advanceTimersByTimeAsync(30000));
      expect(most).toBe(1);
      expect(count('file_stat')).toBeLessThanOrEqual(60);
    } finally {
      invokeModule.invoke.mockImplementation(real);
    }
  });
});
