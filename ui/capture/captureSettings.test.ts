import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_CAPTURE_SETTINGS, loadCaptureSettings, saveCaptureSettings } from './captureSettings';

afterEach(() => localStorage.clear());

describe('the capture settings record', () => {
  it('reads the defaults from an empty profile', () => {
    expect(loadCaptureSettings()).toEqual(DEFAULT_CAPTURE_SETTINGS);
  });

  it('reads each field by its rule', () => {
    const stored: Record<string, string> = {
      'capture.enabled': 'false',
      'capture.hotkeyNew': '',
      'capture.separator': 'dashes',
      'capture.format': 'html',
      'capture.htmlImageMaxMB': '-1',
      'export.docxStyle': 'cordia',
      'export.pdfStyle': 'print',
      'export.pdfFontThai': 'TH Sarabun New',
      'ui.tabLayout': 'multi',
      'ui.tabMaxRows': '12',
      'autobackup.keep': '0.4',
    };
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(`penrik.${k}`, v);
    const s = loadCaptureSettings();
    expect(s).toMatchObject({
      enabled: false,
      hotkeyNew: '',
      separator: 'blank',
      format: 'html',
      htmlImageMaxMB: 2,
      docxStyle: 'cordia',
      pdfStyle: 'live',
      pdfFontThai: 'TH Sarabun New',
      tabLayout: 'multi',
      tabMaxRows: 8,
      autoBackupKeep: 1,
    });
    localStorage.setItem('penrik.ui.tabMaxRows', 'many');
    localStorage.setItem('penrik.capture.format', 'docx');
    localStorage.setItem('penrik.export.docxStyle', 'fancy');
    expect(loadCaptureSettings()).toMatchObject({ tabMaxRows: 3, format: 'md', docxStyle: 'sarabun-th' });
  });

  it('writes every field and reads them back unchanged', () => {
    const changed = {
      ...DEFAULT_CAPTURE_SETTINGS,
      enabled: false,
      hotkeyAppend: 'Control+Shift+K',
      separator: 'rule' as const,
      focusAppend: true,
      htmlImageMaxMB: 0.5,
      docxFontLatin: 'Inter',
      pdfFontMono: 'JetBrains Mono',
      tabLayout: 'multi' as const,
      tabMaxRows: 5,
      autoBackupFolder: '/home/me/backups',
      autoBackupKeep: 30,
    };
    saveCaptureSettings(changed);
    expect(localStorage.getItem('penrik.ui.tabMaxRows')).toBe('5');
    expect(localStorage.getItem('penrik.capture.hotkeyAppend')).toBe('Control+Shift+K');
    expect(loadCaptureSettings()).toEqual(changed);
  });
});
