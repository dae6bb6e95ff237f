// The generator's split button for the toolbars: the main half makes a text with the
// current options, the caret half opens the options with a live sample and the
// strength estimate. No control takes the focus from the editor.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import {
  MAX_LENGTH,
  MIN_LENGTH,
  canGenerate,
  entropyBits,
  generateToken,
  loadTokenSettings,
  saveTokenSettings,
  strength,
  type TokenGenSettings,
  type TokenKind,
} from './tokenGen';
import './tokenGenerator.css';

const KINDS: Array<[TokenKind, string]> = [
  ['password', 'Password'],
  ['hex', 'Hex'],
  ['base64url', 'Base64'],
  ['uuid', 'UUID'],
];

const SETS: Array<[keyof Pick<TokenGenSettings, 'lower' | 'upper' | 'digits' | 'symbols'>, string]> = [
  ['lower', 'a-z'],
  ['upper', 'A-Z'],
  ['digits', '0-9'],
  ['symbols', '!@#'],
];

/** Keeps the editor's focus and selection when a control is pressed. */
const keepFocus = (e: MouseEvent) => e.preventDefault();

function sampleOf(settings: TokenGenSettings): string {
  try {
    return generateToken(settings);
  } catch {
    return '';
  }
}

export function TokenGenerator(props: { onGenerate: (text: string) => void }) {
  const [settings, setSettings] = useState(loadTokenSettings);
  const [open, setOpen] = useState(false);
  const [sample, setSample] = useState('');
  const group = useRef<HTMLDivElement>(null);

  // Written back whole on every change, and once when first shown.
  useEffect(() => saveTokenSettings(settings), [settings]);
  useEffect(() => {
    if (open) setSample(sampleOf(settings));
  }, [open, settings]);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: globalThis.MouseEvent) => {
      if (!group.current?.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const usable = canGenerate(settings);
  const isPassword = settings.kind === 'password';
  const generate = () => {
    if (!usable) return;
    props.onGenerate(generateToken(settings));
    setOpen(false);
  };
  const change = (patch: Partial<TokenGenSettings>) => setSettings((s) => ({ ...s, ...patch }));
  const bits = entropyBits(settings);
  const word = strength(bits);

  return (
    <div className="tb-group tb-token" ref={group}>
      <button
        type="button"
        className="tb-token-main"
        title="Generate password / token (Ctrl+Shift+G)"
        aria-label="Generate password or token"
        onMouseDown={keepFocus}
        onClick={generate}
      >
        🔑
      </button>
      <button
        type="button"
        className={`tb-token-caret${open ? ' open' : ''}`}
        title="Generator options"
        aria-label="Generator options"
        aria-expanded={open}
        onMouseDown={keepFocus}
        onClick={() => setOpen((o) => !o)}
      >
        ▾
      </button>
      {open ? (
        <div className="tb-token-dialog" role="dialog" aria-label="Password generator" onMouseDown={keepFocus}>
          <div className="tb-token-kinds">
            {KINDS.map(([kind, label]) => (
              <button
                key={kind}
                type="button"
                className={settings.kind === kind ? 'active' : undefined}
                aria-pressed={settings.kind === kind}
                onClick={() => change({ kind })}
              >
                {label}
              </button>
            ))}
          </div>
          {settings.kind !== 'uuid' ? (
            <label className="tb-token-length">
              Length
              <input
                type="range"
                min={MIN_LENGTH}
                max={64}
                value={Math.min(Number(settings.length) || 0, 64)}
                onChange={(e) => change({ length: Number(e.target.value) })}
              />
              <input
                type="number"
                min={MIN_LENGTH}
                max={MAX_LENGTH}
                value={settings.length}
                onChange={(e) => change({ length: Number(e.target.value) })}
              />
            </label>
          ) : null}
          {isPassword ? (
            <div className="tb-token-sets">
              {SETS.map(([key, label]) => (
                <label key={key}>
                  <input type="checkbox" checked={settings[key]} onChange={(e) => change({ [key]: e.target.checked })} />
                  {label}
                </label>
              ))}
              <label>
                <input
                  type="checkbox"
                  checked={settings.excludeAmbiguous}
                  onChange={(e) => change({ excludeAmbiguous: e.target.checked })}
                />
                Avoid look-alikes (0 O 1 l I)
              </label>
            </div>
          ) : null}
          <div className="tb-token-sample">
            <code>{usable ? sample : 'Select at least one set'}</code>
            <button
              type="button"
              title="Regenerate sample"
              aria-label="Regenerate sample"
              disabled={!usable}
              onClick={() => setSample(sampleOf(settings))}
            >
              ↻
            </button>
          </div>
          <div className="tb-token-foot">
            {usable ? (
              <span className={`tb-token-bits s-${word}`}>{`≈ ${Math.round(bits)} bits · ${word}`}</span>
            ) : (
              <span className="tb-token-bits">Choose at least one set</span>
            )}
            <button type="button" disabled={!usable} onClick={generate}>
              Insert &amp; copy
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
