// The Appearance, Paste and Plugins sections, and the Export section's entry.
import type { ReactNode } from 'react';
import { clampWhole, TAB_MAX_ROWS_RANGE, type CaptureSettings } from '../capture/captureSettings';
import type { FontStack, Theme } from '../workspace/look';
import { SelectDropdown } from './SelectDropdown';
import { registeredPlugins, registerSettingsSection, type SettingsContext } from './sections';

export const THEME_CHOICES: { id: Theme; label: string; note: string }[] = [
  { id: 'clean', label: 'Clean', note: 'Neutral light' },
  { id: 'warm', label: 'Warm', note: 'Paper-like' },
  { id: 'nord', label: 'Nord', note: 'Cool dark' },
  { id: 'solarized', label: 'Solarized', note: 'Muted dark' },
];

export const FONT_CHOICES: { id: FontStack; label: string; note: string }[] = [
  { id: 'system', label: 'System', note: "Your computer's own font, usually the best for Thai" },
  { id: 'inter', label: 'Inter', note: 'Clean and modern' },
  { id: 'noto', label: 'Noto Serif', note: 'Serif, for long reading' },
];

/** The choices of the Quick Capture section. */
export const CAPTURE_FORMATS = [
  { value: 'md', label: 'Markdown (.md)' },
  { value: 'txt', label: 'Plain text (.txt)' },
  { value: 'html', label: 'HTML (.html)' },
];

export const APPEND_SEPARATORS = [
  { value: 'blank', label: 'An empty line' },
  { value: 'rule', label: 'A dividing line (---)' },
  { value: 'newline', label: 'Just a new line' },
];

export const TAB_LAYOUTS = [
  { value: 'single', label: 'Keep one row and scroll' },
  { value: 'multi', label: 'Wrap onto more rows' },
];

/** A copy of the record with one field replaced. */
export function withField<K extends keyof CaptureSettings>(
  s: CaptureSettings,
  key: K,
  value: CaptureSettings[K],
): CaptureSettings {
  return { ...s, [key]: value };
}

const NUMBER = /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?\s*$/i;

/** The row count an entry asks for: empty reads as 0, then rounded into 1…8; null when not a number. */
export function tabRowsEntry(text: string): number | null {
  if (text.trim() !== '' && !NUMBER.test(text)) return null;
  const n = Number(text.trim() === '' ? 0 : text);
  return Number.isFinite(n) ? clampWhole(n, TAB_MAX_ROWS_RANGE, TAB_MAX_ROWS_RANGE.min) : null;
}

/** The largest picture an entry asks for, or null when it is not a finite number above 0. */
export function imageMaxEntry(text: string): number | null {
  if (!NUMBER.test(text)) return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function Card(props: { title?: string; children: ReactNode; disabled?: boolean }) {
  return (
    <fieldset className="settings-card" disabled={props.disabled}>
      {props.title && <legend className="settings-card-title">{props.title}</legend>}
      {props.children}
    </fieldset>
  );
}

export function Switch(props: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="settings-switch">
      <input type="checkbox" role="switch" checked={props.checked} onChange={(e) => props.onChange(e.target.checked)} />
      <span>{props.label}</span>
    </label>
  );
}

function AppearanceSection({ ctx }: { ctx: SettingsContext }) {
  const s = ctx.settings;
  return (
    <section className="settings-section">
      <h2>Appearance</h2>
      <p className="settings-hint">
        How Penrik looks. You can also switch the theme and font from the status bar at the bottom of the window.
      </p>
      <Card title="Theme">
        <div className="settings-choices">
          {THEME_CHOICES.map((t) => (
            <button
              key={t.id}
              type="button"
              className="settings-choice"
              aria-pressed={ctx.theme === t.id}
              onClick={() => ctx.onThemeChange(t.id)}
            >
              <span className={`status-theme-dot status-theme-dot-${t.id}`} aria-hidden="true" />
              <span className="settings-choice-label">{t.label}</span>
              <span className="settings-choice-note">{t.note}</span>
            </button>
          ))}
        </div>
      </Card>
      <Card title="Font">
        <div className="settings-choices">
          {FONT_CHOICES.map((f) => (
            <button
              key={f.id}
              type="button"
              className="settings-choice"
              aria-pressed={ctx.fontStack === f.id}
              onClick={() => ctx.onFontStackChange(f.id)}
            >
              <span className="settings-choice-label">{f.label}</span>
              <span className="settings-choice-note">{f.note}</span>
            </button>
          ))}
        </div>
        <p className="settings-hint">
          Used for the menus and for your notes. Fonts for PDF and Word files are set in{' '}
          <button type="button" className="settings-link" onClick={() => ctx.go('export')}>
            Export
          </button>
          .
        </p>
      </Card>
      <Card title="Tabs">
        <div className="settings-row">
          <span className="settings-label">When there are many tabs</span>
          <SelectDropdown
            value={s.tabLayout}
            options={TAB_LAYOUTS}
            onChange={(v) => ctx.onChange(withField(s, 'tabLayout', v === 'multi' ? 'multi' : 'single'))}
            ariaLabel="When there are many tabs"
          />
        </div>
        <label className="settings-row">
          <span>Up to</span>{' '}
          <input
            type="number"
            className="settings-number"
            aria-label="Up to"
            min={TAB_MAX_ROWS_RANGE.min}
            max={TAB_MAX_ROWS_RANGE.max}
            step={1}
            disabled={s.tabLayout !== 'multi'}
            value={s.tabMaxRows}
            onChange={(e) => {
              const n = tabRowsEntry(e.target.value);
              if (n !== null) ctx.onChange(withField(s, 'tabMaxRows', n));
            }}
          />{' '}
          <span>rows, then scroll</span>
        </label>
        <p className="settings-hint">Pinned tabs always come first.</p>
      </Card>
    </section>
  );
}

function PasteSection({ ctx }: { ctx: SettingsContext }) {
  const s = ctx.settings;
  return (
    <section className="settings-section">
      <h2>Paste</h2>
      <p className="settings-hint">What happens when you paste into a note.</p>
      <Card title="Text from web pages and chats">
        <Switch
          label="Turn it into Markdown"
          checked={s.pasteWebAsMarkdown}
          onChange={(on) => ctx.onChange(withField(s, 'pasteWebAsMarkdown', on))}
        />
        <p className="settings-hint">
          Headings, lists, tables and links come across as Markdown, and pictures in it are saved next to your note once
          the note is saved. Turn this off to paste plain text instead.
        </p>
      </Card>
      <Card title="Pictures">
        <p>
          <strong>In a saved note:</strong> the picture is saved in an <code>assets</code> folder next to the file, and
          the note links to it.
        </p>
        <p>
          <strong>In a note you have not saved yet:</strong> the picture is kept inside the note, and moves to the{' '}
          <code>assets</code> folder when you save.
        </p>
      </Card>
      <Card title="Pictures in HTML files">
        <p className="settings-hint">An HTML file keeps its pictures inside itself, so it shows them wherever it goes.</p>
        <label className="settings-row">
          <span>Largest picture</span>{' '}
          <input
            type="number"
            className="settings-number"
            aria-label="Largest picture"
            min={0.1}
            step={0.5}
            defaultValue={s.htmlImageMaxMB}
            onChange={(e) => {
              const n = imageMaxEntry(e.target.value);
              if (n !== null) ctx.onChange(withField(s, 'htmlImageMaxMB', n));
            }}
          />{' '}
          <span>MB</span>
        </label>
        <p className="settings-hint">
          A bigger picture is left out, and Penrik tells you so. Raise this if you paste large screenshots into HTML.
        </p>
      </Card>
    </section>
  );
}

function PluginsSection({ ctx }: { ctx: SettingsContext }) {
  return (
    <section className="settings-section">
      <h2>Plugins</h2>
      <p className="settings-hint">Extra features for particular kinds of work. Each one has its own settings.</p>
      {registeredPlugins().map((p) => (
        <div key={p.id} className="settings-card settings-plugin">
          <span className="settings-plugin-icon" aria-hidden="true">
            {p.icon}
          </span>
          <div>
            <div className="settings-plugin-name">{p.name}</div>
            <p className="settings-hint">{p.description}</p>
          </div>
          <button type="button" className="settings-link" onClick={() => ctx.go(p.id)}>
            Settings ›
          </button>
        </div>
      ))}
    </section>
  );
}

/** The back button that starts the Knowledge Base and Project Plan sections. */
export function BackToPlugins(props: { ctx: SettingsContext }) {
  return (
    <button type="button" className="settings-link settings-back" onClick={() => props.ctx.go('plugins')}>
      ‹ Plugins
    </button>
  );
}

let builtIn = false;

/** Adds this dialog's own sections; the Export section is drawn by the dialog, which holds its working copy. */
export function registerBuiltInSections(): void {
  if (builtIn) return;
  builtIn = true;
  registerSettingsSection({ id: 'appearance', render: (ctx) => <AppearanceSection ctx={ctx} /> });
  registerSettingsSection({ id: 'paste', render: (ctx) => <PasteSection ctx={ctx} /> });
  registerSettingsSection({ id: 'export', render: () => null });
  registerSettingsSection({ id: 'plugins', render: (ctx) => <PluginsSection ctx={ctx} /> });
}
