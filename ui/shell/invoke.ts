// The page's one way to the native side: commands by name, and native events.
// Everything else in the page calls through here, so tests mock this module alone.
// The shell's bridge carries values as JSON text (large arguments as the body of a
// POST to the page's own scheme, large answers as the text of a message's reply, a
// long list's in pieces), so answers keep the key order the native side wrote; raw
// bytes cross as they are.

export type Unlisten = () => void;

/** How a call may be given up: once `signal` aborts, the call rejects, saying so. */
export interface InvokeOptions {
  signal?: AbortSignal;
}

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown> | Uint8Array, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** The key the page's own addresses of local files carry (see asset.ts). */
  readonly assetKey?: string;
}

declare global {
  interface Window {
    penrik?: Bridge;
  }
}

function bridge(): Bridge | undefined {
  return typeof window === 'undefined' ? undefined : window.penrik;
}

/** True when the page runs inside the program (not in a plain browser or a test). */
export function inShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Calls a native command; rejects with the command's error text. A call with small
 * arguments can be given up through `options.signal` (an answer nobody wants any more
 * is then not read); it then rejects, saying so.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>, options?: InvokeOptions): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(`Command ${cmd} needs the desktop program`);
  if (options?.signal) return b.invoke(cmd, args ?? {}, { signal: options.signal }) as Promise<T>;
  return b.invoke(cmd, args ?? {}) as Promise<T>;
}

/** Calls a command whose body is raw bytes (they cross as one buffer, not as text). */
export function invokeBytes<T = unknown>(cmd: string, bytes: Uint8Array): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(`Command ${cmd} needs the desktop program`);
  return b.invoke(cmd, bytes) as Promise<T>;
}

/** Subscribes to a native event; answers the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) return Promise.resolve(() => {});
  return b.listen(event, handler as (payload: unknown) => void);
}

export { errorText } from './errorText';
