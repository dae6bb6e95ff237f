// Records a shortcut: while recording, every key press belongs to the recorder and
// none reaches the page's own shortcuts.
import { useEffect, useState } from 'react';
import { acceleratorFromKeyEvent, formatAccelerator } from './accelerator';
import { grabKeys } from './keyGrab';

export function HotkeyInput(props: {
  value: string;
  defaultValue: string;
  onCapture: (accelerator: string) => void;
  disabled?: boolean;
  ariaLabel?: string;
}) {
  const { onCapture } = props;
  const [recording, setRecording] = useState(false);

  useEffect(() => {
    if (!recording) return;
    const release = grabKeys();
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape') {
        setRecording(false);
        return;
      }
      const accelerator = acceleratorFromKeyEvent(e);
      if (accelerator) {
        onCapture(accelerator);
        setRecording(false);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      release();
    };
  }, [recording, onCapture]);

  return (
    <span className="hotkey-input">
      <button
        type="button"
        className={`hotkey-button${recording ? ' recording' : ''}`}
        aria-label={props.ariaLabel}
        disabled={props.disabled}
        onClick={() => setRecording((r) => !r)}
      >
        {recording ? 'Press keys…' : formatAccelerator(props.value)}
      </button>
      {props.value !== props.defaultValue && (
        <button
          type="button"
          className="hotkey-reset"
          title="Reset to default"
          disabled={props.disabled}
          onClick={() => onCapture(props.defaultValue)}
        >
          Reset
        </button>
      )}
    </span>
  );
}
