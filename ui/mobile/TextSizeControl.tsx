// The editor text size as the phone's Settings shows it: smaller, larger, reset.
import { useSyncExternalStore } from 'react';
import {
  DEFAULT_EDITOR_FONT_SIZE,
  getEditorFontSize,
  setEditorFontSize,
  subscribeEditorFontSize,
} from '../editor/editorFontSize';

export function TextSizeControl() {
  const size = useSyncExternalStore(subscribeEditorFontSize, getEditorFontSize);
  const percent = Math.round((size / DEFAULT_EDITOR_FONT_SIZE) * 100);
  return (
    <div className="m-field m-text-size">
      <span className="m-field-label">Text size</span>
      <div className="m-text-size-buttons">
        <button type="button" aria-label="Smaller text" onClick={() => setEditorFontSize(size - 1)}>
          A−
        </button>
        <span className="m-text-size-value" aria-live="polite">
          {percent}%
        </span>
        <button type="button" aria-label="Larger text" onClick={() => setEditorFontSize(size + 1)}>
          A+
        </button>
        <button
          type="button"
          aria-label="Reset text size"
          disabled={size === DEFAULT_EDITOR_FONT_SIZE}
          onClick={() => setEditorFontSize(DEFAULT_EDITOR_FONT_SIZE)}
        >
          Reset
        </button>
      </div>
    </div>
  );
}
