// A stand-in for the native side in the backup tests: each command answers through
// a handler the test sets; calls are recorded.
import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
export const handlers = new Map<string, Handler>();

export function resetNative(): void {
  calls.length = 0;
  handlers.clear();
  handlers.set('plugin:app|version', () => '1.12.10');
  handlers.set('save_session', () => null);
  handlers.set('plugin:window|destroy', () => null);
}

export function callsOf(cmd: string): Array<Record<string, unknown>> {
  return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
}

export const invokeModule = {
  inShell: () => true,
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = handlers.get(cmd);
    if (!h) throw `no handler for ${cmd}`;
    return h(args);
  }),
  invokeBytes: vi.fn(),
  listen: vi.fn(async () => () => {}),
  errorText: (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e)),
};
