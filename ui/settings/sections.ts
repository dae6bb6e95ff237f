// The categories of the settings dialog and the sections that fill them. Each
// section registers itself (the dialog lists only registered ones), so a feature's
// settings live with the feature.
import type { ReactNode } from 'react';
import type { CaptureSettings } from '../capture/captureSettings';
import type { FontStack, Theme } from '../workspace/look';

export const SETTINGS_SECTIONS = [
  { id: 'capture', label: 'Quick Capture' },
  { id: 'appearance', label: 'Appearance' },
  { id: 'paste', label: 'Paste' },
  { id: 'url', label: 'Links from apps' },
  { id: 'export', label: 'Export' },
  { id: 'plugins', label: 'Plugins' },
  { id: 'sync', label: 'Sync' },
  { id: 'backup', label: 'Backup & Restore' },
] as const;

export type SectionId = (typeof SETTINGS_SECTIONS)[number]['id'] | 'kb' | 'plan';

/** Sections without an entry of their own; the "Plugins" entry stands for them. */
export const PLUGIN_SECTIONS = [
  {
    id: 'kb',
    icon: '📚',
    name: 'Knowledge Base',
    description: 'A folder of notes you collect over time, with titles, tags and search. Can sync between your devices.',
  },
  {
    id: 'plan',
    icon: '📊',
    name: 'Project Plan',
    description: 'Gantt charts inside your notes. Set holidays and working days here.',
  },
] as const;

/** What every section gets from the dialog. */
export interface SettingsContext {
  settings: CaptureSettings;
  /** Takes the whole new record; it is stored at once. */
  onChange: (next: CaptureSettings) => void;
  /** Capture actions ("new", "append") whose shortcut could not be registered. */
  failed: readonly string[];
  theme: Theme;
  onThemeChange: (theme: Theme) => void;
  fontStack: FontStack;
  onFontStackChange: (font: FontStack) => void;
  /** Switches to another section directly, without the leave guard. */
  go: (section: SectionId) => void;
}

export interface SettingsSection {
  id: SectionId;
  render: (ctx: SettingsContext) => ReactNode;
}

const registered = new Map<SectionId, SettingsSection>();

/** Adds a section to the dialog, replacing one of the same id; answers its removal. */
export function registerSettingsSection(section: SettingsSection): () => void {
  registered.set(section.id, section);
  return () => {
    if (registered.get(section.id) === section) registered.delete(section.id);
  };
}

export function settingsSection(id: SectionId): SettingsSection | undefined {
  return registered.get(id);
}

/** The plugin rows whose sections exist. */
export function registeredPlugins() {
  return PLUGIN_SECTIONS.filter((p) => registered.has(p.id));
}

/** The categories to list: registered ones in order; Plugins when one of its sections exists. */
export function listedSections() {
  return SETTINGS_SECTIONS.filter((s) => (s.id === 'plugins' ? registeredPlugins().length > 0 : registered.has(s.id)));
}
