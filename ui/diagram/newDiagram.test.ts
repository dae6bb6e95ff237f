// New diagrams: files created exclusively from the sidebar and the save dialog, and a
// diagram inserted into a note only once its picture file exists.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectPictureHost } from '../pictures/host';
import { base64ToBytes } from '../shell/base64';
import { invokeModule, native } from '../workspace/test-support/fakeNative';
import { parseDiagram } from './files';
import { diagramStem, insertNewDiagram } from './insertDiagram';
import { newDiagramFromDialog, newDiagramInFolder } from './newDiagram';
import { resetDiagramRequestsForTest, takeDiagramEditRequest } from './requests';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);
const answers: Array<string | null> = [];
vi.mock('../workspace/prompt', () => ({ promptText: vi.fn(async () => answers.shift() ?? null) }));

const real = invokeModule.invoke.getMockImplementation()!;
let status: string[];
let opened: string[];
const host = {
  setStatus: (t: string) => void status.push(t),
  openPathInTab: async (p: string) => void opened.push(p),
  reloadTree: async () => {},
};

beforeEach(() => {
  native.reset();
  resetDiagramRequestsForTest();
  answers.length = 0;
  status = [];
  opened = [];
  // Picture bytes under a free name, claimed as the native side does.
  invokeModule.invoke.mockImplementation(async (cmd: string, args?: Record<string, unknown>) => {
    if (cmd !== 'save_image_bytes') return real(cmd, args);
    native.calls.push({ cmd, args: args ?? {} });
    const fail = native.failing.get(cmd);
    if (fail !== undefined) throw fail;
    const { destDir, stem, ext, dataBase64 } = args as Record<string, string>;
    let name = `${stem}.${ext}`;
    for (let n = 1; native.files.has(`${destDir}/${name}`); n++) name = `${stem}-${n}.${ext}`;
    native.put(`${destDir}/${name}`, new TextDecoder().decode(base64ToBytes(dataBase64)));
    return name;
  });
});

afterEach(() => {
  invokeModule.invoke.mockImplementation(real);
  connectPictureHost(null);
});

describe('new diagram files', () => {
  it.each([
    ['/n', 'Floor plan', '/n/Floor plan.drawio.svg'],
    ['/n/', 'flow.drawio', '/n/flow.drawio'],
    ['C:\\notes', 'a:b', 'C:\\notes\\ab.drawio.svg'],
  ])('in %s named %s', async (folder, typed, path) => {
    answers.push(typed);
    await newDiagramInFolder(host, folder);
    expect(parseDiagram(native.files.get(path)!.text).pages).toEqual(['Page-1']);
    expect(takeDiagramEditRequest(path)).toBe(true);
    expect(opened).toEqual([path]);
    expect(status.at(-1)).toBe(`Created ${path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)}`);
  });

  it('stops on an empty name', async () => {
    answers.push('   ');
    await newDiagramInFolder(host, '/n');
    expect(native.calls.filter((c) => c.cmd === 'file_create')).toHaveLength(0);
  });

  it('never overwrites a file, from the folder or the dialog', async () => {
    native.put('/n/Diagram.drawio.svg', 'mine');
    answers.push('Diagram');
    await newDiagramInFolder(host, '/n');
    expect(status).toEqual(['Could not create the diagram: File already exists: /n/Diagram.drawio.svg']);
    native.dialogAnswers = ['/n/Diagram.svg'];
    await newDiagramFromDialog(host, '/n');
    expect(status.at(-1)).toBe('Diagram.drawio.svg already exists. Open it from the sidebar or with Open file.');
    expect(native.files.get('/n/Diagram.drawio.svg')!.text).toBe('mine');
    expect(opened).toEqual([]);
    expect(takeDiagramEditRequest('/n/Diagram.drawio.svg')).toBe(false);
  });

  it('makes the chosen name a diagram name and creates it in the chosen folder', async () => {
    native.dialogAnswers = ['/n/sub/plan'];
    await newDiagramFromDialog(host, '/n');
    const save = native.calls.find((c) => c.cmd === 'plugin:dialog|save')!;
    expect(save.args.options).toEqual({
      title: 'New diagram',
      defaultPath: '/n/Diagram.drawio.svg',
      filters: [{ name: 'Diagram', extensions: ['svg', 'drawio'] }],
    });
    expect(native.files.has('/n/sub/plan.drawio.svg')).toBe(true);
    expect(opened).toEqual(['/n/sub/plan.drawio.svg']);
    expect(status.at(-1)).toBe('Created plan.drawio.svg');
  });
});

describe('a new diagram in a note', () => {
  let view: EditorView;
  beforeEach(() => {
    view = new EditorView({ state: EditorState.create({ doc: 'Intro\n' }), parent: document.body });
    view.dispatch({ selection: { anchor: 6 } });
  });
  afterEach(() => view.destroy());

  const connect = (path: string | null) =>
    connectPictureHost({
      target: () => ({ tabId: 't', path, name: 'note.md', active: true }),
      setStatus: host.setStatus,
      openPathInTab: host.openPathInTab,
    });

  it.each([
    ['Floor plan, rev B', 'floor-plan-rev-b'],
    ['แผนผัง', 'diagram'],
    ['Café — ①', 'cafe-1'],
    ['--', 'diagram'],
  ])('names the file of %s %s', (typed, stem) => {
    expect(diagramStem(typed)).toBe(stem);
  });

  it('saves the picture under a free name, then refers to it and opens it', async () => {
    connect('/n/note.md');
    native.put('/n/assets/floor-plan-rev-b.drawio.svg', 'older');
    answers.push('  Floor [plan], rev B ');
    await insertNewDiagram(view);
    const path = '/n/assets/floor-plan-rev-b-1.drawio.svg';
    expect(parseDiagram(native.files.get(path)!.text).pages).toEqual(['Page-1']);
    expect(native.files.get('/n/assets/floor-plan-rev-b.drawio.svg')!.text).toBe('older');
    expect(view.state.doc.toString()).toBe('Intro\n![Floor plan, rev B](assets/floor-plan-rev-b-1.drawio.svg)');
    expect(takeDiagramEditRequest(path)).toBe(true);
    expect(opened).toEqual([path]);
    expect(status).toEqual(['Added floor-plan-rev-b-1.drawio.svg to ./assets']);
  });

  it('asks for a saved note first, and inserts nothing when the picture cannot be saved', async () => {
    connect(null);
    answers.push('x');
    await insertNewDiagram(view);
    expect(status).toEqual(['Save the note first: the diagram is kept as a file next to it']);
    connect('/n/note.md');
    native.failing.set('save_image_bytes', 'No space left on device (os error 28)');
    answers.push('x');
    await insertNewDiagram(view);
    expect(status.at(-1)).toBe('Could not create the diagram: No space left on device (os error 28)');
    expect(view.state.doc.toString()).toBe('Intro\n');
    expect(opened).toEqual([]);
  });
});
