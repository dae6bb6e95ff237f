// The fonts of the Word and PDF exports as the phone's Settings edits them.
import { useState } from 'react';
import { loadCaptureSettings, saveCaptureSettings, type CaptureSettings } from '../capture/captureSettings';
import { DOCX_STYLE_OPTIONS, wordStyle } from '../export/fontStacks';
import { ShellIcon } from './shellIcons';

export const THAI_CANDIDATES = ['Tahoma', 'Leelawadee UI', 'Thonburi', 'Sukhumvit Set', 'Noto Sans Thai'];
export const CODE_CANDIDATES = ['Cascadia Code', 'SF Mono', 'Menlo', 'Consolas', 'DejaVu Sans Mono'];
const GENERICS = ['monospace', 'serif', 'sans-serif'];

/**
 * The first candidate the system has: one whose text, drawn in it with a generic
 * family behind it, differs in width from the generic family alone.
 */
export function firstInstalledFont(candidates: string[], sample: string): string | null {
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = document.createElement('canvas').getContext('2d');
  } catch {
    ctx = null;
  }
  if (!ctx) return null;
  const width = (font: string) => {
    ctx!.font = `40px ${font}`;
    return ctx!.measureText(sample).width;
  };
  for (const name of candidates) {
    const family = `"${name.replace(/"/g, '')}"`;
    if (GENERICS.some((g) => width(`${family}, ${g}`) !== width(g))) return name;
  }
  return null;
}

export interface DetectedFonts {
  thai: string | null;
  code: string | null;
}

export function detectPlaceholderFonts(): DetectedFonts {
  return {
    thai: firstInstalledFont(THAI_CANDIDATES, 'mmWWil กขคญ'),
    code: firstInstalledFont(CODE_CANDIDATES, 'mmWWil {}0O'),
  };
}

type FontKey = 'pdfFontLatin' | 'pdfFontThai' | 'pdfFontMono' | 'docxFontLatin' | 'docxFontComplex' | 'docxFontEastAsian';

function FontField(props: { label: string; value: string; placeholder: string; onChange: (v: string) => void }) {
  return (
    <label className="m-field">
      <span className="m-field-label">{props.label}</span>
      <input
        value={props.value}
        placeholder={props.placeholder}
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}

export function MobileFontsPage(props: { detected: DetectedFonts; onBack: () => void }) {
  const [settings, setSettings] = useState<CaptureSettings>(loadCaptureSettings);
  const change = (patch: Partial<CaptureSettings>) => {
    const next = { ...loadCaptureSettings(), ...patch };
    saveCaptureSettings(next);
    setSettings((s) => ({ ...s, ...patch }));
  };
  const field = (key: FontKey) => (v: string) => change({ [key]: v } as Partial<CaptureSettings>);
  const style = wordStyle(settings.docxStyle);
  const wordDefault = (name: string | null) => name || "Word's default";
  return (
    <div className="m-subpage m-fonts">
      <header className="m-header">
        <button type="button" className="m-back" onClick={props.onBack}>
          <ShellIcon name="chevron-left" /> Settings
        </button>
        <h1 className="m-title">Word and PDF fonts</h1>
      </header>
      <section className="m-group">
        <h2>PDF</h2>
        <div className="m-card">
          <FontField label="English font" value={settings.pdfFontLatin} placeholder="System font" onChange={field('pdfFontLatin')} />
          <FontField
            label="Thai font"
            value={settings.pdfFontThai}
            placeholder={props.detected.thai ?? 'Thonburi'}
            onChange={field('pdfFontThai')}
          />
          <FontField
            label="Code font"
            value={settings.pdfFontMono}
            placeholder={props.detected.code ?? 'Menlo'}
            onChange={field('pdfFontMono')}
          />
        </div>
        <p className="m-hint">Leave a field empty for the default. A Thai font as English font sets the English text too.</p>
        <p className="m-hint">
          Other languages (Chinese, Japanese, Korean, Arabic, Hebrew, Hindi, Khmer, Lao, Myanmar) use the fonts this phone
          already has. Nothing to set.
        </p>
      </section>
      <section className="m-group">
        <h2>Word</h2>
        <div className="m-card">
          <label className="m-field">
            <span className="m-field-label">Style</span>
            <select
              value={settings.docxStyle}
              onChange={(e) => change({ docxStyle: e.target.value as CaptureSettings['docxStyle'] })}
            >
              {DOCX_STYLE_OPTIONS.map((o) => (
                <option key={o.key} value={o.key}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
        </div>
        <p className="m-hint">Sets the text sizes and the fonts below. Code blocks use Tahoma 10pt.</p>
        <div className="m-card">
          <FontField
            label="English font"
            value={settings.docxFontLatin}
            placeholder={wordDefault(style.fonts.latin)}
            onChange={field('docxFontLatin')}
          />
          <FontField
            label="Thai font"
            value={settings.docxFontComplex}
            placeholder={wordDefault(style.fonts.complex)}
            onChange={field('docxFontComplex')}
          />
          {settings.docxFontEastAsian !== '' && (
            <FontField
              label="Chinese, Japanese, Korean"
              value={settings.docxFontEastAsian}
              placeholder={wordDefault(style.fonts.eastAsian)}
              onChange={field('docxFontEastAsian')}
            />
          )}
        </div>
        <p className="m-hint">
          Leave a field empty for the style's font. A Word file stores only font names, so whoever opens it needs the same
          fonts installed. Other languages use what Word picks on that computer.
        </p>
      </section>
    </div>
  );
}
