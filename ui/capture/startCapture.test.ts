// The shortcuts' report waits for an idle status line, so the start-up's own
// messages are never hidden by it.
import { describe, expect, it } from 'vitest';
import { reportWhenIdle } from './startCapture';

function line(status: string) {
  const watchers = new Set<() => void>();
  const ws = {
    status,
    shown: [] as string[],
    get: () => ({ status: ws.status }) as never,
    update: () => {},
    setStatus(text: string) {
      ws.status = text;
      ws.shown.push(text);
      for (const w of [...watchers]) w();
    },
    subscribe(fn: () => void) {
      watchers.add(fn);
      return () => watchers.delete(fn);
    },
  };
  return ws;
}

describe('reportWhenIdle', () => {
  it('shows at once on an idle line, else after the message in front, the newest report only', () => {
    const idle = line('Ready');
    reportWhenIdle(idle).report('Capture hotkey already in use: new');
    expect(idle.shown).toEqual(['Capture hotkey already in use: new']);

    const busy = line('Could not open initial file: x');
    const { report } = reportWhenIdle(busy);
    report('Capture hotkey already in use: new');
    report('Capture hotkey already in use: new, append');
    expect(busy.shown).toEqual([]);
    busy.setStatus('Ready');
    expect(busy.shown).toEqual(['Ready', 'Capture hotkey already in use: new, append']);
  });
});
