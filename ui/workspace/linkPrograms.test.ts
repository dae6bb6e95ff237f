import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from './test-support/fakeNative';
import { Workspace } from './workspace';

vi.mock('../shell/invoke', async () => (await import('./test-support/fakeNative')).invokeModule);

let ws: Workspace;
beforeEach(() => {
  native.reset();
  localStorage.clear();
  ws = new Workspace();
});
afterEach(() => ws.dispose());

describe('links to files the page does not show', () => {
  it.each([
    ['setup.exe', 'setup.exe was not opened: it is a program'],
    ['evil.desktop', 'evil.desktop was not opened: it is a program'],
    ['Tool.AppImage', 'Tool.AppImage was not opened: it is a program'],
    ['pkg.deb', 'pkg.deb was not opened: it is a program'],
    ['file:///n/run.JAR', 'run.JAR was not opened: it is a program'],
  ])('never hands %s to the system', async (url, status) => {
    await ws.openLink(url, '/n/note.md');
    expect(ws.get().status).toBe(status);
    expect(native.calls.some((c) => c.cmd === 'open_external')).toBe(false);
  });

  it('hands other files to the system and opens scripts as text in a tab', async () => {
    await ws.openLink('report.pdf', '/n/note.md');
    expect(native.calls.find((c) => c.cmd === 'open_external')?.args).toEqual({ url: '/n/report.pdf' });
    native.put('/n/tool.sh', 'echo hi\n');
    await ws.openLink('tool.sh', '/n/note.md');
    expect(ws.get().tabs.some((t) => t.path === '/n/tool.sh')).toBe(true);
  });
});
