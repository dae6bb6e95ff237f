// The dialog that makes a QR picture of a text or link, or of a PromptPay payment
// request, with a live preview. It remembers its tab, size, level and the last
// PromptPay number; inserting and copying are the frame's answers.
import { useEffect, useId, useRef, useState, type SyntheticEvent } from 'react';
import { Modal, useEscape } from '../workspace/prompt';
import { PROMPTPAY_KIND_WORDS, parsePromptPayId, qrAlt, qrPayload, type QrContent } from './qrPayload';
import { loadQrPrefs, saveQrPrefs, type QrEcc, type QrPrefs, type QrSize } from './qrPrefs';
import { QR_SIZES, effectiveQrWidth, renderQrDataUrl } from './qrRender';
import './qr.css';

const SIZES: Array<[QrSize, string]> = [
  ['small', 'Small'],
  ['medium', 'Medium'],
  ['large', 'Large'],
];

const LEVELS: Array<[QrEcc, string]> = [
  ['L', 'L: lowest (fewest dots)'],
  ['M', 'M: normal'],
  ['Q', 'Q: high'],
  ['H', 'H: highest (most dots)'],
];

const BAD_NUMBER = 'Enter a 10-digit mobile number, a 13-digit ID number or a 15-digit e-Wallet ID';
const NO_PREVIEW = 'Fill in the details to see a preview';

/** The amount typed: commas removed; empty, unreadable, zero or negative give none. */
export function readAmount(text: string): number | null {
  const t = text.trim().replace(/,/g, '');
  if (t === '') return null;
  const n = Number(t);
  if (!Number.isFinite(n) || n <= 0) return null;
  return Math.round(n * 100) / 100;
}

/** The content the fields describe, or none with the error line's text. */
export function dialogContent(
  tab: QrPrefs['tab'],
  text: string,
  target: string,
  amount: string,
): { content: QrContent | null; error: string } {
  if (tab === 'text') return { content: text.trim() === '' ? null : { kind: 'text', text }, error: '' };
  if (target.trim() === '') return { content: null, error: '' };
  if (!parsePromptPayId(target)) return { content: null, error: BAD_NUMBER };
  return { content: { kind: 'promptpay', target, amount: readAmount(amount) }, error: '' };
}

/** "{width}px, about {cm} cm when printed", with the remark when drawn larger than chosen. */
export function sizeLine(width: number, chosen: number): string {
  const cm = (width / 96) * 2.54;
  const shown = cm < 10 ? cm.toFixed(1) : String(Math.round(cm));
  const bigger = width > chosen ? ' (made bigger automatically to fit this much data, so it still scans)' : '';
  return `${width}px, about ${shown} cm when printed${bigger}`;
}

interface Preview {
  url: string;
  alt: string;
  width: number;
}

export function QrDialog(props: {
  onInsert?: (content: QrContent) => void;
  onCopy: (content: QrContent) => void;
  onCancel: () => void;
}) {
  const [prefs, setPrefs] = useState(loadQrPrefs);
  const [text, setText] = useState('');
  const [target, setTarget] = useState(prefs.promptPayTarget);
  const [amount, setAmount] = useState('');
  const [preview, setPreview] = useState<Preview | null>(null);
  const [failure, setFailure] = useState('');
  const asked = useRef(0);
  const firstField = useRef<HTMLInputElement>(null);
  const headingId = useId();
  useEscape(props.onCancel);

  const { content, error } = dialogContent(prefs.tab, text, target, amount);
  const contentKey = JSON.stringify(content);

  const change = (patch: Partial<QrPrefs>) =>
    setPrefs((p) => {
      const next = { ...p, ...patch };
      saveQrPrefs(next);
      return next;
    });

  useEffect(() => firstField.current?.focus(), [prefs.tab]);

  useEffect(() => {
    const ask = ++asked.current;
    setFailure('');
    if (!content) {
      setPreview(null);
      return;
    }
    const options = { size: prefs.size, ecc: prefs.ecc };
    void (async () => {
      try {
        const payload = qrPayload(content);
        const [url, width] = await Promise.all([renderQrDataUrl(payload, options), effectiveQrWidth(payload, options)]);
        if (ask === asked.current) setPreview({ url, alt: qrAlt(content), width });
      } catch (e) {
        if (ask !== asked.current) return;
        setPreview(null);
        setFailure(e instanceof Error ? e.message : String(e));
      }
    })();
    // The content is compared by its text, so typing the same value draws nothing new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [contentKey, prefs.size, prefs.ecc]);

  const primary = (e: SyntheticEvent) => {
    e.preventDefault();
    if (!content) return;
    if (prefs.tab === 'promptpay') change({ promptPayTarget: target });
    if (props.onInsert) props.onInsert(content);
    else props.onCopy(content);
  };

  const recognised = prefs.tab === 'promptpay' ? parsePromptPayId(target) : null;

  return (
    <Modal className="qr-dialog" labelledBy={headingId} onCancel={props.onCancel}>
      <form
        onSubmit={primary}
        onKeyDown={(e) => {
          // Enter in a field is the primary action, also when the dialog only copies.
          if (e.key === 'Enter' && e.target instanceof HTMLInputElement) primary(e);
        }}
      >
        <h2 id={headingId}>Create a QR code</h2>
        <div className="qr-tabs" role="tablist">
          {(
            [
              ['text', 'Text or link'],
              ['promptpay', 'PromptPay'],
            ] as const
          ).map(([tab, label]) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={prefs.tab === tab}
              onClick={() => change({ tab })}
            >
              {label}
            </button>
          ))}
        </div>
        {prefs.tab === 'text' ? (
          <label className="qr-field">
            Text or URL
            <input
              ref={firstField}
              value={text}
              placeholder="https://www.example.org/menu"
              onChange={(e) => setText(e.target.value)}
            />
          </label>
        ) : (
          <>
            <label className="qr-field">
              {`PromptPay number ${recognised ? `(${PROMPTPAY_KIND_WORDS[recognised.kind]})` : ''}`.trim()}
              <input
                ref={firstField}
                value={target}
                placeholder="089-999-9999"
                inputMode="tel"
                onChange={(e) => setTarget(e.target.value)}
              />
            </label>
            <label className="qr-field">
              Amount in baht (optional, the payer can type it instead)
              <input
                value={amount}
                placeholder="e.g. 1250.00"
                inputMode="decimal"
                onChange={(e) => setAmount(e.target.value)}
              />
            </label>
          </>
        )}
        <div className="qr-preview">
          {preview ? <img src={preview.url} alt={preview.alt} /> : <span>{failure || NO_PREVIEW}</span>}
        </div>
        <div className="qr-error" role="alert">
          {error}
        </div>
        <div className="qr-size-line">{preview ? sizeLine(preview.width, QR_SIZES[prefs.size]) : ''}</div>
        <div className="qr-sizes" role="group" aria-label="Size">
          Size
          {SIZES.map(([size, label]) => (
            <button
              key={size}
              type="button"
              aria-pressed={prefs.size === size}
              onClick={() => change({ size })}
            >
              {label} <small>{`${QR_SIZES[size]}px`}</small>
            </button>
          ))}
        </div>
        <label className="qr-level">
          Error correction
          <select value={prefs.ecc} onChange={(e) => change({ ecc: e.target.value as QrEcc })}>
            {LEVELS.map(([level, label]) => (
              <option key={level} value={level}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {prefs.ecc === 'H' ? (
          <p className="qr-hint">Level H packs the dots closer together, so a small print can be hard to scan.</p>
        ) : null}
        <div className="modal-actions">
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" disabled={!content} onClick={() => content && props.onCopy(content)}>
            Copy image
          </button>
          {props.onInsert ? (
            <button type="submit" className="primary" disabled={!content}>
              Insert into note
            </button>
          ) : null}
        </div>
      </form>
    </Modal>
  );
}
