// The editor component in the page: its sandboxed frame, messages taken only from
// that frame's window, the workspace's Save for its path, and the bars it shows.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const A = '<mxfile><diagram id="a" name="Page-1"><mxGraphModel><root><mxCell id="0"/></root></mxGraphModel></diagram></mxfile>';
const writes: { path: string; text: string }[] = [];
vi.mock('./files', async (orig) => ({
  ...(await orig<typeof import('./files')>()),
  readDiagramText: vi.fn(async () => A),
  statDiagram: vi.fn(async () => ({ mtime: 1, size: A.length })),
}));
vi.mock('../documents/documents', () => ({
  openExternal: vi.fn(async () => {}),
  toLf: (t: string) => t.replace(/\r\n?/g, '\n'),
  writeDiagramFile: vi.fn(async (path: string, text: string) => {
    writes.push({ path, text });
  }),
  checkFile: vi.fn(),
  readFileTextNormalized: vi.fn(),
}));

import { DiagramEditor } from './DiagramEditor';
import { requestDiagramSave } from './requests';

function frameWindow(): Window {
  return (document.querySelector('iframe.diagram-editor-frame') as HTMLIFrameElement).contentWindow!;
}

function fromFrame(data: unknown, source: Window | null = frameWindow()) {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { data, source }));
  });
}

async function mount(path = '/d/flow.drawio') {
  const props = {
    path,
    onDone: vi.fn(),
    onStatus: vi.fn(),
    draft: null,
    onDraft: vi.fn(),
    onFocus: vi.fn(),
    focusActive: false,
  };
  render(<DiagramEditor {...props} />);
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
  const posted: unknown[] = [];
  vi.spyOn(frameWindow(), 'postMessage').mockImplementation((m: unknown) => void posted.push(m));
  return { props, posted };
}

beforeEach(() => {
  writes.length = 0;
});
afterEach(() => cleanup());

describe('DiagramEditor', () => {
  it('frames the editor with scripts only, under a cover until it starts', async () => {
    await mount();
    const frame = document.querySelector('iframe.diagram-editor-frame')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('title')).toBe('Diagram editor: flow.drawio');
    expect(frame.getAttribute('src')).toMatch(/^penrik-diagram:\/\/localhost\/index\.html\?embed=1&proto=json/);
    expect(document.querySelector('.diagram-editor-cover')?.textContent).toBe('Opening the editor…');
    fromFrame(JSON.stringify({ event: 'init' }));
    expect(document.querySelector('.diagram-editor-cover')).toBeNull();
  });

  it("takes messages only from its frame's window", async () => {
    const { posted } = await mount();
    fromFrame(JSON.stringify({ event: 'init' }), window);
    fromFrame(JSON.stringify({ event: 'init' }), null);
    expect(posted).toEqual([]);
    fromFrame(JSON.stringify({ event: 'init' }));
    expect(posted).toHaveLength(1);
  });

  it("saves on the workspace's Save for its path only, and says so", async () => {
    await mount();
    fromFrame(JSON.stringify({ event: 'autosave', xml: A + ' ' }));
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    await act(async () => {
      // Paths compare exactly: another file, or the same name in other letters, is not this one.
      requestDiagramSave('/d/other.drawio');
      requestDiagramSave('/d/FLOW.drawio');
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(writes).toEqual([]);
    await act(async () => {
      requestDiagramSave('/d/flow.drawio');
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(writes).toEqual([{ path: '/d/flow.drawio', text: A + ' ' }]);
    expect(screen.getByText('Saved')).toBeTruthy();
  });

  it('asks before leaving with unsaved changes', async () => {
    const { props } = await mount();
    fromFrame(JSON.stringify({ event: 'autosave', xml: A + ' ' }));
    act(() => screen.getByTitle('View the diagram').click());
    expect(screen.getByRole('alert').textContent).toContain('Save your changes to flow.drawio before leaving the editor?');
    act(() => screen.getByText("Don't save").click());
    expect(props.onDone).toHaveBeenCalled();
    expect(props.onDraft).toHaveBeenLastCalledWith(null);
  });
});
