// The Export section: the fonts and Word style of exports, edited in a working copy
// with its own save bar, and a preview in those fonts.
import { useEffect, useState, type CSSProperties } from 'react';
import { DEFAULT_CAPTURE_SETTINGS, type CaptureSettings } from '../capture/captureSettings';
import { pdfFontStacks, quotedFamily, WORD_STYLES, wordStyle } from '../export/fontStacks';
import { fontInstalled, installedFonts } from './fonts';
import { SelectDropdown, type SelectOption } from './SelectDropdown';

export const EXPORT_FONT_FIELDS = [
  'docxStyle',
  'docxFontLatin',
  'docxFontComplex',
  'docxFontEastAsian',
  'pdfFontLatin',
  'pdfFontThai',
  'pdfFontMono',
] as const;

export type ExportField = (typeof EXPORT_FONT_FIELDS)[number];
export type ExportWork = Pick<CaptureSettings, ExportField>;

export function pickExport(s: CaptureSettings): ExportWork {
  const out = {} as Record<ExportField, string>;
  for (const f of EXPORT_FONT_FIELDS) out[f] = s[f];
  return out as ExportWork;
}

export function exportDirty(work: ExportWork, stored: CaptureSettings): boolean {
  return EXPORT_FONT_FIELDS.some((f) => work[f] !== stored[f]);
}

export const DEFAULT_EXPORT_WORK: ExportWork = pickExport({ ...DEFAULT_CAPTURE_SETTINGS });

/** The installed fonts for a component: empty until the shell answers. */
export function useInstalledFonts(): string[] {
  const [fonts, setFonts] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    void installedFonts().then((f) => {
      if (live) setFonts(f);
    });
    return () => {
      live = false;
    };
  }, []);
  return fonts;
}

export const SAMPLE = {
  heading: 'Monthly report รายงานประจำเดือน',
  paragraph: 'Sales grew 12% this month. ยอดขายเดือนนี้เติบโต 12% จากเดือนก่อน',
  code: 'total = 1,020,000',
};

export function fontOptions(value: string, fallback: string, sample: string, fonts: readonly string[]): SelectOption[] {
  const options: SelectOption[] = [{ value: '', label: `Default (${fallback})`, quiet: true }];
  for (const f of fonts) {
    const family = quotedFamily(f);
    options.push({ value: f, label: f, note: sample, style: family ? { fontFamily: family } : undefined });
  }
  const v = value.trim();
  if (v && !fonts.some((f) => f.toLowerCase() === v.toLowerCase())) {
    options.push({ value, label: value, note: 'not installed' });
  }
  return options;
}

export function FontField(props: {
  label: string;
  sample: string;
  note: string;
  value: string;
  fallback: string;
  fonts: readonly string[];
  onChange: (value: string) => void;
  missingNote: string;
}) {
  const missing = !fontInstalled(props.value, props.fonts);
  return (
    <div className="settings-row export-font-row">
      <span className="settings-label">{props.label}</span>
      <SelectDropdown
        value={props.value}
        options={fontOptions(props.value, props.fallback, props.sample, props.fonts)}
        onChange={props.onChange}
        ariaLabel={props.label}
        searchable
        searchPlaceholder="Search fonts, or type a name"
        customOption={(text) => ({ value: text, label: `Use "${text}"`, note: 'not in the list' })}
        className={`export-font${missing ? ' export-font-missing' : ''}`}
      />
      {missing ? (
        <p className="settings-hint settings-warning" role="alert">
          {props.missingNote}
        </p>
      ) : (
        <p className="settings-hint">{props.note}</p>
      )}
    </div>
  );
}

const PDF_MISSING = 'Not installed on this computer, so the PDF will use the default.';
const WORD_MISSING = 'Not installed on this computer. Word shows it only where it is installed.';

/** The Word preview's text stack: the working fonts, else the style's, then sans-serif. */
export function wordPreviewStack(work: ExportWork): string {
  const style = wordStyle(work.docxStyle);
  return [quotedFamily(work.docxFontLatin || style.fonts.latin), quotedFamily(work.docxFontComplex || style.fonts.complex), 'sans-serif']
    .filter((p) => p !== '')
    .join(', ');
}

export function ExportSection(props: {
  work: ExportWork;
  dirty: boolean;
  onWork: (work: ExportWork) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { work, onWork } = props;
  const fonts = useInstalledFonts();
  const [tab, setTab] = useState<'pdf' | 'word'>('pdf');
  const [others, setOthers] = useState(false);
  const set = (field: ExportField) => (value: string) => onWork({ ...work, [field]: value });
  const style = wordStyle(work.docxStyle);
  const stacks = pdfFontStacks({ latin: work.pdfFontLatin, thai: work.pdfFontThai, mono: work.pdfFontMono });
  const textStyle: CSSProperties = { fontFamily: tab === 'pdf' ? stacks.bodyStack : wordPreviewStack(work) };
  const codeStyle: CSSProperties = { fontFamily: tab === 'pdf' ? stacks.monoStack : 'Tahoma, monospace' };
  const othersToggle = (
    <button type="button" className="settings-link export-others" aria-expanded={others} onClick={() => setOthers((o) => !o)}>
      {others ? '▾' : '▸'} Other languages
    </button>
  );

  return (
    <section className="settings-section" aria-labelledby="settings-export-title">
      <h2 id="settings-export-title">Export</h2>
      <p className="settings-hint">How your PDF and Word files look. Change what you like, check the preview, then save.</p>
      <div className="export-tabs" role="tablist" aria-label="Export format">
        <button type="button" role="tab" aria-selected={tab === 'pdf'} onClick={() => setTab('pdf')}>
          PDF
        </button>
        <button type="button" role="tab" aria-selected={tab === 'word'} onClick={() => setTab('word')}>
          Word (.docx)
        </button>
      </div>
      {tab === 'pdf' ? (
        <div className="settings-card" role="tabpanel">
          <FontField
            label="English font"
            sample="Aa 123"
            note="Also digits and punctuation. A Thai font here sets the English text too."
            value={work.pdfFontLatin}
            fallback="System font"
            fonts={fonts}
            onChange={set('pdfFontLatin')}
            missingNote={PDF_MISSING}
          />
          <FontField
            label="Thai font"
            sample="กขค Aa"
            note="For example Leelawadee UI, or TH Sarabun New for official documents."
            value={work.pdfFontThai}
            fallback="Tahoma"
            fonts={fonts}
            onChange={set('pdfFontThai')}
            missingNote={PDF_MISSING}
          />
          <FontField
            label="Code font"
            sample="{ } 0O"
            note="Code blocks and inline code."
            value={work.pdfFontMono}
            fallback="Cascadia Code / Consolas"
            fonts={fonts}
            onChange={set('pdfFontMono')}
            missingNote={PDF_MISSING}
          />
          {othersToggle}
          {others && (
            <p className="settings-hint">
              Chinese, Japanese, Korean, Arabic, Hebrew, Hindi, Khmer, Lao and Myanmar text use the fonts this computer
              already has for them. Nothing to set.
            </p>
          )}
        </div>
      ) : (
        <div className="settings-card" role="tabpanel">
          <div className="settings-row">
            <span className="settings-label">Style</span>
            <SelectDropdown
              value={work.docxStyle}
              options={WORD_STYLES.map((s) => ({ value: s.key, label: s.label }))}
              onChange={(v) => onWork({ ...work, docxStyle: wordStyle(v).key })}
              ariaLabel="Style"
            />
            <p className="settings-hint">Sets the text sizes and the fonts below. Code blocks use Tahoma 10pt.</p>
          </div>
          <FontField
            label="English font"
            sample="Aa 123"
            note="Also digits and punctuation."
            value={work.docxFontLatin}
            fallback={style.fonts.latin || "Word's default"}
            fonts={fonts}
            onChange={set('docxFontLatin')}
            missingNote={WORD_MISSING}
          />
          <FontField
            label="Thai font"
            sample="กขค Aa"
            note="Also Arabic, Hebrew and Hindi."
            value={work.docxFontComplex}
            fallback={style.fonts.complex || "Word's default"}
            fonts={fonts}
            onChange={set('docxFontComplex')}
            missingNote={WORD_MISSING}
          />
          {othersToggle}
          {others && (
            <FontField
              label="Chinese, Japanese, Korean"
              sample="中文 日本 한국"
              note="Best left on the default: Word picks the right one for each."
              value={work.docxFontEastAsian}
              fallback={style.fonts.eastAsian || "Word's default"}
              fonts={fonts}
              onChange={set('docxFontEastAsian')}
              missingNote={WORD_MISSING}
            />
          )}
          <p className="settings-hint">A Word file stores only font names, so whoever opens it needs the same fonts installed.</p>
        </div>
      )}
      <figure className={`export-preview${tab === 'word' ? ' export-preview-word' : ''}`}>
        <figcaption>Preview</figcaption>
        <h3 style={textStyle}>{SAMPLE.heading}</h3>
        <p style={textStyle}>{SAMPLE.paragraph}</p>
        <pre style={codeStyle}>
          <code style={codeStyle}>{SAMPLE.code}</code>
        </pre>
      </figure>
      <div className={`export-savebar${props.dirty ? ' dirty' : ''}`}>
        <span>{props.dirty ? 'You have unsaved changes.' : 'All changes saved.'}</span>
        <button type="button" onClick={() => onWork({ ...DEFAULT_EXPORT_WORK })}>
          Reset to default
        </button>
        <button type="button" disabled={!props.dirty} onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="modal-primary" disabled={!props.dirty} onClick={props.onSave}>
          Save
        </button>
      </div>
    </section>
  );
}
