// The main window: bringing it forward, full screen, and closing.
import { invoke, listen, type Unlisten } from './invoke';

/** The shell's event for the user asking to close the main window. */
export const CLOSE_REQUESTED_EVENT = 'window:close-requested';

export const show = (): Promise<void> => invoke('plugin:window|show');
export const unminimize = (): Promise<void> => invoke('plugin:window|unminimize');
export const setFocus = (): Promise<void> => invoke('plugin:window|set_focus');
export const isFullscreen = (): Promise<boolean> => invoke('plugin:window|is_fullscreen');
export const setFullscreen = (value: boolean): Promise<void> =>
  invoke('plugin:window|set_fullscreen', { value });
/** Asks to close, as the title bar's button does: the close request is raised. */
export const close = (): Promise<void> => invoke('plugin:window|close');
/** Ends the window at once, without a close request; the program ends with it. */
export const destroy = (): Promise<void> => invoke('plugin:window|destroy');

/** Restores, shows and focuses the main window; failures are ignored. */
export async function bringToFront(): Promise<void> {
  for (const step of [unminimize, show, setFocus]) {
    await step().catch(() => {});
  }
}

export interface CloseRequest {
  /** Keeps the window open; the handler then closes it itself with destroy(). */
  preventDefault(): void;
}

/**
 * While subscribed, the page decides on every close request: the window is destroyed
 * after the handler unless the handler prevented it.
 */
export function onCloseRequested(
  handler: (request: CloseRequest) => void | Promise<void>,
): Promise<Unlisten> {
  return listen(CLOSE_REQUESTED_EVENT, async () => {
    let prevented = false;
    await handler({ preventDefault: () => (prevented = true) });
    if (!prevented) await destroy();
  });
}
