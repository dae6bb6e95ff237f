// The capture settings record: the Quick Capture options, and beside them the tab
// bar, export and automatic-backup settings, all kept as page preferences. The
// workspace reads it once at start and writes it back whole whenever it changes.
import {
  readBoolPref,
  readNumberPref,
  readStringPref,
  writeBoolPref,
  writeNumberPref,
  writeStringPref,
} from '../workspace/prefs';

export type CaptureFormat = 'md' | 'txt' | 'html';
export type AppendSeparator = 'blank' | 'rule' | 'newline';
export type DocxStyle = 'sarabun-th' | 'cordia';
export type TabLayout = 'single' | 'multi';

export interface CaptureSettings {
  enabled: boolean;
  hotkeyNew: string;
  hotkeyAppend: string;
  separator: AppendSeparator;
  format: CaptureFormat;
  focusNew: boolean;
  focusAppend: boolean;
  pasteWebAsMarkdown: boolean;
  htmlImageMaxMB: number;
  urlSchemeEnabled: boolean;
  docxStyle: DocxStyle;
  docxFontLatin: string;
  docxFontComplex: string;
  docxFontEastAsian: string;
  pdfStyle: 'live';
  pdfFontLatin: string;
  pdfFontThai: string;
  pdfFontMono: string;
  tabLayout: TabLayout;
  tabMaxRows: number;
  autoBackupEnabled: boolean;
  autoBackupFolder: string;
  autoBackupKeep: number;
  autoBackupEncrypt: boolean;
  autoBackupPassphrase: string;
}

export const DEFAULT_CAPTURE_HOTKEYS = {
  new: 'CommandOrControl+Alt+N',
  append: 'CommandOrControl+Alt+L',
} as const;

export const TAB_MAX_ROWS_RANGE = { min: 1, max: 8 } as const;
export const AUTO_BACKUP_KEEP_RANGE = { min: 1, max: 90 } as const;

export const DEFAULT_CAPTURE_SETTINGS: Readonly<CaptureSettings> = Object.freeze({
  enabled: true,
  hotkeyNew: DEFAULT_CAPTURE_HOTKEYS.new,
  hotkeyAppend: DEFAULT_CAPTURE_HOTKEYS.append,
  separator: 'blank',
  format: 'md',
  focusNew: true,
  focusAppend: false,
  pasteWebAsMarkdown: true,
  htmlImageMaxMB: 2,
  urlSchemeEnabled: true,
  docxStyle: 'sarabun-th',
  docxFontLatin: '',
  docxFontComplex: '',
  docxFontEastAsian: '',
  pdfStyle: 'live',
  pdfFontLatin: '',
  pdfFontThai: '',
  pdfFontMono: '',
  tabLayout: 'single',
  tabMaxRows: 3,
  autoBackupEnabled: false,
  autoBackupFolder: '',
  autoBackupKeep: 14,
  autoBackupEncrypt: false,
  autoBackupPassphrase: '',
});

/** Rounds into the range; anything that is not a number gives the fallback. */
export function clampWhole(value: number, range: { min: number; max: number }, fallback: number): number {
  if (!Number.isFinite(value)) return fallback;
  return Math.min(range.max, Math.max(range.min, Math.round(value)));
}

function oneOf<T extends string>(value: string, allowed: readonly T[], fallback: T): T {
  return (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

export function loadCaptureSettings(): CaptureSettings {
  const d = DEFAULT_CAPTURE_SETTINGS;
  const maxMB = readNumberPref('capture.htmlImageMaxMB', d.htmlImageMaxMB);
  return {
    enabled: readBoolPref('capture.enabled', d.enabled),
    hotkeyNew: readStringPref('capture.hotkeyNew', d.hotkeyNew),
    hotkeyAppend: readStringPref('capture.hotkeyAppend', d.hotkeyAppend),
    separator: oneOf(readStringPref('capture.separator', d.separator), ['blank', 'rule', 'newline'], 'blank'),
    format: oneOf(readStringPref('capture.format', d.format), ['md', 'txt', 'html'], 'md'),
    focusNew: readBoolPref('capture.focusNew', d.focusNew),
    focusAppend: readBoolPref('capture.focusAppend', d.focusAppend),
    pasteWebAsMarkdown: readBoolPref('capture.pasteWebAsMarkdown', d.pasteWebAsMarkdown),
    htmlImageMaxMB: Number.isFinite(maxMB) && maxMB > 0 ? maxMB : d.htmlImageMaxMB,
    urlSchemeEnabled: readBoolPref('capture.urlSchemeEnabled', d.urlSchemeEnabled),
    docxStyle: oneOf(readStringPref('export.docxStyle', d.docxStyle), ['sarabun-th', 'cordia'], 'sarabun-th'),
    docxFontLatin: readStringPref('export.docxFontLatin', ''),
    docxFontComplex: readStringPref('export.docxFontComplex', ''),
    docxFontEastAsian: readStringPref('export.docxFontEastAsian', ''),
    pdfStyle: 'live',
    pdfFontLatin: readStringPref('export.pdfFontLatin', ''),
    pdfFontThai: readStringPref('export.pdfFontThai', ''),
    pdfFontMono: readStringPref('export.pdfFontMono', ''),
    tabLayout: readStringPref('ui.tabLayout', d.tabLayout) === 'multi' ? 'multi' : 'single',
    tabMaxRows: clampWhole(readNumberPref('ui.tabMaxRows', d.tabMaxRows), TAB_MAX_ROWS_RANGE, d.tabMaxRows),
    autoBackupEnabled: readBoolPref('autobackup.enabled', d.autoBackupEnabled),
    autoBackupFolder: readStringPref('autobackup.folder', ''),
    autoBackupKeep: clampWhole(
      readNumberPref('autobackup.keep', d.autoBackupKeep),
      AUTO_BACKUP_KEEP_RANGE,
      d.autoBackupKeep,
    ),
    autoBackupEncrypt: readBoolPref('autobackup.encrypt', d.autoBackupEncrypt),
    // The password lives in the keyring (ui/backup/backupPassword.ts), never here.
    autoBackupPassphrase: '',
  };
}

export function saveCaptureSettings(s: CaptureSettings): void {
  writeBoolPref('capture.enabled', s.enabled);
  writeStringPref('capture.hotkeyNew', s.hotkeyNew);
  writeStringPref('capture.hotkeyAppend', s.hotkeyAppend);
  writeStringPref('capture.separator', s.separator);
  writeStringPref('capture.format', s.format);
  writeBoolPref('capture.focusNew', s.focusNew);
  writeBoolPref('capture.focusAppend', s.focusAppend);
  writeBoolPref('capture.pasteWebAsMarkdown', s.pasteWebAsMarkdown);
  writeNumberPref('capture.htmlImageMaxMB', s.htmlImageMaxMB);
  writeBoolPref('capture.urlSchemeEnabled', s.urlSchemeEnabled);
  writeStringPref('export.docxStyle', s.docxStyle);
  writeStringPref('export.docxFontLatin', s.docxFontLatin);
  writeStringPref('export.docxFontComplex', s.docxFontComplex);
  writeStringPref('export.docxFontEastAsian', s.docxFontEastAsian);
  writeStringPref('export.pdfStyle', s.pdfStyle);
  writeStringPref('export.pdfFontLatin', s.pdfFontLatin);
  writeStringPref('export.pdfFontThai', s.pdfFontThai);
  writeStringPref('export.pdfFontMono', s.pdfFontMono);
  writeStringPref('ui.tabLayout', s.tabLayout);
  writeNumberPref('ui.tabMaxRows', s.tabMaxRows);
  writeBoolPref('autobackup.enabled', s.autoBackupEnabled);
  writeStringPref('autobackup.folder', s.autoBackupFolder);
  writeNumberPref('autobackup.keep', s.autoBackupKeep);
  writeBoolPref('autobackup.encrypt', s.autoBackupEncrypt);
}
