// Quick Capture for the workspace: captures report to it, the shortcuts follow the
// capture record as the settings dialog changes it, and its two sections are listed.
import { onCaptureSettingsChange } from '../settings/settingsHost';
import { connectCapture, setCaptureSettings, type CaptureHost } from './capture';
import { CaptureShortcuts } from './captureShortcuts';
import { loadCaptureSettings } from './captureSettings';
import { registerCaptureSections } from './captureSections';

/**
 * Shows a report of the shortcuts once the status line is idle: registering runs as
 * the page starts, and its report must not hide what the start-up itself said (an
 * initial file that could not be opened). A newer report replaces one still waiting.
 */
export function reportWhenIdle(ws: CaptureHost & { subscribe(fn: () => void): () => void }) {
  let waiting: (() => void) | null = null;
  const report = (text: string) => {
    waiting?.();
    waiting = null;
    if (ws.get().status === 'Ready') {
      ws.setStatus(text);
      return;
    }
    const off = ws.subscribe(() => {
      if (ws.get().status !== 'Ready') return;
      off();
      waiting = null;
      ws.setStatus(text);
    });
    waiting = off;
  };
  return { report, cancel: () => waiting?.() };
}

/** Starts Quick Capture; answers the function that ends it (the shortcuts are released). */
export function startCapture(ws: CaptureHost & { subscribe(fn: () => void): () => void }): () => void {
  registerCaptureSections();
  const record = loadCaptureSettings();
  connectCapture(ws, record);
  const idle = reportWhenIdle(ws);
  const shortcuts = new CaptureShortcuts(idle.report);
  void shortcuts.follow(record);
  const off = onCaptureSettingsChange((next) => {
    setCaptureSettings(next);
    void shortcuts.follow(next);
  });
  return () => {
    off();
    idle.cancel();
    void shortcuts.stop();
    connectCapture(null);
  };
}
