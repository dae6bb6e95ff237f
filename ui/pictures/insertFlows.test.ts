import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { connectPictureHost } from './host';
import { insertDroppedPictures } from './insertDropped';
import { browseForPicture, insertPicture } from './InsertImageDialog';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2]);

function setUp(path: string | null, answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const pane = document.createElement('div');
  pane.className = 'editor-pane';
  pane.dataset.tabId = 't';
  document.body.append(pane);
  const view = new EditorView({ state: EditorState.create({ doc: 'ab' }), parent: pane });
  view.dispatch({ selection: { anchor: 1 } });
  const status: string[] = [];
  connectPictureHost({
    target: () => ({ tabId: 't', path, name: path ? path.split('/').pop()! : 'new-1.md', active: true }),
    setStatus: (s) => status.push(s),
  });
  const call = vi.fn(async (cmd: string, args: unknown) => answer(cmd, args as Record<string, unknown>));
  window.penrik = { invoke: call, listen: vi.fn() } as unknown as typeof window.penrik;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) =>
      decodeURIComponent(url).includes('unreadable') ? new Response('', { status: 404 }) : new Response(PNG),
    ),
  );
  return { view, status, call };
}

afterEach(() => {
  connectPictureHost(null);
  delete window.penrik;
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('dropped pictures', () => {
  it('are saved into ./assets with the stem "img", keeping their own extension', async () => {
    const { view, status, call } = setUp('/n/note.md', (cmd, args) => (cmd === 'save_image_bytes' ? `img.${args.ext}` : null));
    await insertDroppedPictures(['/p/a.JPEG', '/p/unreadable.png', '/p/b.heic']);
    expect(view.state.doc.toString()).toBe('a![](assets/img.jpg)\n![](assets/img.heic)b');
    expect(status).toEqual(['Added 2 image(s) to ./assets, 1 could not be read']);
    expect(call).toHaveBeenCalledWith('save_image_bytes', expect.objectContaining({ destDir: '/n/assets', stem: 'img', ext: 'jpg' }));
  });

  it('are embedded in a note without a folder and ignored by other documents', async () => {
    const { view, status } = setUp(null, () => null);
    await insertDroppedPictures(['/p/a.png']);
    expect(view.state.doc.toString()).toBe(`a![](data:image/png;base64,${btoa(String.fromCharCode(...PNG))})b`);
    expect(status).toEqual(['Added 1 image(s) (embedded until you save)']);
    connectPictureHost({
      target: () => ({ tabId: 't', path: '/n/page.html', name: 'page.html', active: true }),
      setStatus: (s) => status.push(s),
    });
    await insertDroppedPictures(['/p/a.png']);
    expect(status).toHaveLength(1);
  });
});

describe('the "Insert image" dialog', () => {
  it('refers to a picture inside the note\'s folder as it is and copies any other into ./assets', async () => {
    let picked = '/n/pics/in.png';
    const { call } = setUp('/n/note.md', (cmd) => {
      if (cmd === 'plugin:dialog|open') return picked;
      if (cmd === 'copy_file_into') return 'out-1.png';
      return null;
    });
    await expect(browseForPicture()).resolves.toEqual({ source: 'pics/in.png', name: 'in.png' });
    picked = '/elsewhere/out.png';
    await expect(browseForPicture()).resolves.toEqual({ source: 'assets/out-1.png', name: 'out.png' });
    expect(call).toHaveBeenCalledWith('copy_file_into', { src: '/elsewhere/out.png', destDir: '/n/assets' });
  });

  it('embeds the picture of a note without a folder, and inserts at the cursor', async () => {
    const { view, status } = setUp(null, (cmd) => (cmd === 'plugin:dialog|open' ? '/p/photo.jpeg' : null));
    const got = await browseForPicture();
    expect(got?.source.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(status).toEqual(['Image embedded. It moves to ./assets when you save']);
    insertPicture('  A photo ', ' https://w/p.png ');
    insertPicture('x', '   ');
    expect(view.state.doc.toString()).toBe('a![A photo](https://w/p.png)b');
    const cell = vi.fn(() => false);
    insertPicture('c', 'c.png', cell);
    expect(cell).toHaveBeenCalledWith('![c](c.png)');
    expect(status.slice(1)).toEqual(['Inserted image', 'The table changed, so the image was not inserted']);
  });
});
