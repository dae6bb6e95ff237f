// The settings dialog: categories on the left, one section on the right. Every field
// change is handed to the frame at once; only the Export section keeps a working
// copy, and leaving it unsaved asks first.
import { useEffect, useRef, useState } from 'react';
import type { CaptureSettings } from '../capture/captureSettings';
import type { FontStack, Theme } from '../workspace/look';
import { Modal } from '../workspace/prompt';
import { ExportSection, exportDirty, pickExport, type ExportWork } from './ExportSection';
import { keysGrabbed } from './keyGrab';
import { listedSections, settingsSection, type SectionId, type SettingsContext } from './sections';

export interface SettingsDialogProps {
  settings: CaptureSettings;
  onChange: (next: CaptureSettings) => void;
  failed?: readonly string[];
  theme: Theme;
  onThemeChange: (theme: Theme) => void;
  fontStack: FontStack;
  onFontStackChange: (font: FontStack) => void;
  onClose: () => void;
  /** The section to open at; the first listed one when absent or not there. */
  initialSection?: SectionId;
}

function startSection(wanted: SectionId | undefined): SectionId {
  if (wanted && settingsSection(wanted)) return wanted;
  return (listedSections()[0]?.id ?? 'appearance') as SectionId;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { settings, onChange, onClose } = props;
  const [section, setSection] = useState<SectionId>(() => startSection(props.initialSection));
  const [work, setWork] = useState<ExportWork>(() => pickExport(settings));
  const [pending, setPending] = useState<(() => void) | null>(null);
  const dirty = exportDirty(work, settings);

  // A clean working copy follows the stored record.
  useEffect(() => {
    if (!dirty) setWork(pickExport(settings));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settings]);

  const saveWork = () => onChange({ ...settings, ...work });
  const discardWork = () => setWork(pickExport(settings));

  /** Runs a way out of the section now, or after the unsaved-changes question. */
  const guard = (action: () => void) => {
    if (section === 'export' && dirty) setPending(() => action);
    else action();
  };

  const latestGuard = useRef(guard);
  latestGuard.current = guard;
  const latestPending = useRef(pending);
  latestPending.current = pending;

  // Escape anywhere leaves through the guard, unless a control inside holds the keys
  // or the question is already open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || keysGrabbed()) return;
      e.preventDefault();
      e.stopPropagation();
      if (latestPending.current) setPending(null);
      else latestGuard.current(onClose);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  const ctx: SettingsContext = {
    settings,
    onChange,
    failed: props.failed ?? [],
    theme: props.theme,
    onThemeChange: props.onThemeChange,
    fontStack: props.fontStack,
    onFontStackChange: props.onFontStackChange,
    go: (id) => setSection(id),
  };

  const activeEntry = section === 'kb' || section === 'plan' ? 'plugins' : section;
  const body =
    section === 'export' ? (
      <ExportSection work={work} dirty={dirty} onWork={setWork} onSave={saveWork} onCancel={discardWork} />
    ) : (
      settingsSection(section)?.render(ctx)
    );

  return (
    <Modal className="settings-modal" labelledBy="settings-title" onCancel={() => guard(onClose)}>
      <button type="button" className="modal-close" aria-label="Close" onClick={() => guard(onClose)}>
        ×
      </button>
      <h1 id="settings-title" className="modal-title">
        Settings
      </h1>
      <div className="settings-body">
        <nav className="settings-nav" aria-label="Settings categories">
          {listedSections().map((s) => (
            <button
              key={s.id}
              type="button"
              className={`settings-nav-item${activeEntry === s.id ? ' active' : ''}`}
              aria-current={activeEntry === s.id ? 'page' : undefined}
              onClick={() => guard(() => setSection(s.id))}
            >
              {s.label}
            </button>
          ))}
        </nav>
        <div className="settings-content">{body}</div>
      </div>
      {pending && (
        <div className="settings-leave" role="alertdialog" aria-label="Unsaved changes" aria-modal="true">
          <p>You have unsaved export settings.</p>
          <div className="modal-actions">
            <button type="button" onClick={() => setPending(null)}>
              Keep editing
            </button>
            <button
              type="button"
              onClick={() => {
                discardWork();
                setPending(null);
                pending();
              }}
            >
              Discard
            </button>
            <button
              type="button"
              className="modal-primary"
              onClick={() => {
                saveWork();
                setPending(null);
                pending();
              }}
            >
              Save
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}
