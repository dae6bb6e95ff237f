// Quick Capture for the workspace: captures report to it, the shortcuts follow the
// capture record as the settings dialog changes it, and its two sections are listed.
import { onCaptureSettingsChange } from '../settings/settingsHost';
import { connectCapture, setCaptureSettings, type CaptureHost } from './capture';
import { CaptureShortcuts } from './captureShortcuts';
import { loadCaptureSettings } from './captureSettings';
import { registerCaptureSections } from './captureSections';

/** Starts Quick Capture; answers the function that ends it (the shortcuts are released). */
export function startCapture(ws: CaptureHost): () => void {
  registerCaptureSections();
  const record = loadCaptureSettings();
  connectCapture(ws, record);
  const shortcuts = new CaptureShortcuts((text) => ws.setStatus(text));
  void shortcuts.follow(record);
  const off = onCaptureSettingsChange((next) => {
    setCaptureSettings(next);
    void shortcuts.follow(next);
  });
  return () => {
    off();
    void shortcuts.stop();
    connectCapture(null);
  };
}
