// The settings dialog's "Quick Capture" and "Links from apps" sections.
import { useSyncExternalStore, type ReactNode } from 'react';
import { APPEND_SEPARATORS, CAPTURE_FORMATS, Card, Switch, withField } from '../settings/basicSections';
import { HotkeyInput } from '../settings/HotkeyInput';
import { registerSettingsSection, type SettingsContext } from '../settings/sections';
import { SelectDropdown } from '../settings/SelectDropdown';
import { writeText } from '../shell/clipboard';
import { DEFAULT_CAPTURE_HOTKEYS, type AppendSeparator, type CaptureFormat } from './captureSettings';
import { IN_USE_WARNING, onShortcutState, shortcutState, type CaptureShortcutAction } from './captureShortcuts';
import { ConnectedAppsCard } from './ConnectedAppsCard';
import './capture.css';

/** The warning under a shortcut field: the dialog's list, or what the registration said. */
function useShortcutProblem(ctx: SettingsContext, action: CaptureShortcutAction): string | null {
  const state = useSyncExternalStore(onShortcutState, shortcutState);
  if (state.failed.includes(action)) return state.problems[action] ?? IN_USE_WARNING;
  return ctx.failed.includes(action) ? IN_USE_WARNING : null;
}

/** A shortcut's card: its key, what the key does, and whether Penrik comes to the front. */
function ShortcutCard(props: {
  ctx: SettingsContext;
  action: CaptureShortcutAction;
  title: string;
  shortcutLabel: string;
  hotkey: 'hotkeyNew' | 'hotkeyAppend';
  focus: 'focusNew' | 'focusAppend';
  children: ReactNode;
  hint?: string;
}) {
  const { ctx, action, hotkey, focus } = props;
  const s = ctx.settings;
  const problem = useShortcutProblem(ctx, action);
  return (
    <Card title={props.title} disabled={!s.enabled}>
      <div className="settings-row">
        <span className="settings-label">Shortcut</span>
        <HotkeyInput
          value={s[hotkey]}
          defaultValue={DEFAULT_CAPTURE_HOTKEYS[action]}
          ariaLabel={props.shortcutLabel}
          disabled={!s.enabled}
          onCapture={(a) => ctx.onChange(withField(s, hotkey, a))}
        />
      </div>
      {problem ? <p className="settings-warning">{problem}</p> : null}
      {props.children}
      <Switch
        label="Bring Penrik to the front"
        checked={s[focus]}
        onChange={(on) => ctx.onChange(withField(s, focus, on))}
      />
      {props.hint ? <p className="settings-hint">{props.hint}</p> : null}
    </Card>
  );
}

function CaptureSection({ ctx }: { ctx: SettingsContext }) {
  const s = ctx.settings;
  return (
    <section className="settings-section">
      <h2>Quick Capture</h2>
      <p className="settings-hint">
        Copy text or a picture in any app, then press a shortcut to put it in Penrik. You don’t have to switch to Penrik
        first. Links from other apps follow the same settings.
      </p>
      <Card>
        <Switch
          label="Turn on the Quick Capture shortcuts"
          checked={s.enabled}
          onChange={(on) => ctx.onChange(withField(s, 'enabled', on))}
        />
      </Card>
      <ShortcutCard
        ctx={ctx}
        action="new"
        title="Start a new note"
        shortcutLabel="Shortcut for a new note"
        hotkey="hotkeyNew"
        focus="focusNew"
      >
        <div className="settings-row">
          <span className="settings-label">The new note is</span>
          <SelectDropdown
            value={s.format}
            options={CAPTURE_FORMATS}
            disabled={!s.enabled}
            ariaLabel="The new note is"
            onChange={(v) => ctx.onChange(withField(s, 'format', v as CaptureFormat))}
          />
        </div>
      </ShortcutCard>
      <ShortcutCard
        ctx={ctx}
        action="append"
        title="Add to the note you were last in"
        shortcutLabel="Shortcut for adding to the note"
        hotkey="hotkeyAppend"
        focus="focusAppend"
        hint="Leave this off to keep working where you are. The text is added without Penrik popping up."
      >
        <div className="settings-row">
          <span className="settings-label">Between the old and new text</span>
          <SelectDropdown
            value={s.separator}
            options={APPEND_SEPARATORS}
            disabled={!s.enabled}
            ariaLabel="Between the old and new text"
            onChange={(v) => ctx.onChange(withField(s, 'separator', v as AppendSeparator))}
          />
        </div>
      </ShortcutCard>
    </section>
  );
}

function CopyText(props: { text: string }) {
  return (
    <button type="button" onClick={() => void writeText(props.text).catch(() => {})}>
      Copy
    </button>
  );
}

function LinksSection({ ctx }: { ctx: SettingsContext }) {
  const s = ctx.settings;
  const off = !s.urlSchemeEnabled;
  return (
    <section className="settings-section">
      <h2>Links from other apps</h2>
      <p className="settings-hint">Other apps can send text and pictures straight into your notes.</p>
      <Card>
        <Switch
          label="Let other apps send text and pictures to Penrik"
          checked={s.urlSchemeEnabled}
          onChange={(on) => ctx.onChange(withField(s, 'urlSchemeEnabled', on))}
        />
        {off ? <p className="settings-hint">Nothing below works until this is on.</p> : null}
      </Card>
      <ConnectedAppsCard disabled={off} />
      <fieldset className="settings-card" disabled={off}>
        <details className="capture-own-links">
          <summary className="settings-card-title">Links for your own tools (AutoHotkey, Raycast, Shortcuts)</summary>
          <p className="settings-hint">Open one of these links to send text to Penrik. No key is needed for text.</p>
          <div className="settings-row">
            <span className="settings-label">Start a new note</span>
            <code>penrik://new?content=Hello</code>
            <CopyText text="penrik://new?content=" />
          </div>
          <div className="settings-row">
            <span className="settings-label">Add to the note you were last in</span>
            <code>penrik://append?content=Hello</code>
            <CopyText text="penrik://append?content=" />
          </div>
          <p className="settings-hint">
            Put your text where <code>Hello</code> is. Spaces and symbols need encoding, so a space becomes{' '}
            <code>%20</code>. Most automation tools have a step that does this for you.
          </p>
          <p className="settings-hint">
            There is one more link that adds an entry to your Knowledge Base.{' '}
            <button type="button" className="settings-link" onClick={() => ctx.go('kb')}>
              See it →
            </button>
          </p>
        </details>
      </fieldset>
    </section>
  );
}

let registered = false;

/** Adds the two sections to the settings dialog. */
export function registerCaptureSections(): void {
  if (registered) return;
  registered = true;
  registerSettingsSection({ id: 'capture', render: (ctx) => <CaptureSection ctx={ctx} /> });
  registerSettingsSection({ id: 'url', render: (ctx) => <LinksSection ctx={ctx} /> });
}
