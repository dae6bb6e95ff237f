// The QR dialog's remembered choices.
import { readRawPref, writeRawPref } from '../workspace/prefs';

export type QrSize = 'small' | 'medium' | 'large';
export type QrEcc = 'L' | 'M' | 'Q' | 'H';

export interface QrPrefs {
  size: QrSize;
  ecc: QrEcc;
  tab: 'text' | 'promptpay';
  promptPayTarget: string;
}

const KEY = 'penrik.qr';

export const DEFAULT_QR_PREFS: QrPrefs = { size: 'medium', ecc: 'M', tab: 'text', promptPayTarget: '' };

export function loadQrPrefs(): QrPrefs {
  const raw = readRawPref(KEY);
  if (!raw) return { ...DEFAULT_QR_PREFS };
  try {
    const stored: unknown = JSON.parse(raw);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return { ...DEFAULT_QR_PREFS };
    // Merged over the defaults field by field; a value no field takes keeps its default.
    const v = stored as Record<string, unknown>;
    const pick = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
      allowed.includes(value as T) ? (value as T) : fallback;
    return {
      size: pick(v.size, ['small', 'medium', 'large'], DEFAULT_QR_PREFS.size),
      ecc: pick(v.ecc, ['L', 'M', 'Q', 'H'], DEFAULT_QR_PREFS.ecc),
      tab: pick(v.tab, ['text', 'promptpay'], DEFAULT_QR_PREFS.tab),
      promptPayTarget: typeof v.promptPayTarget === 'string' ? v.promptPayTarget : DEFAULT_QR_PREFS.promptPayTarget,
    };
  } catch {
    return { ...DEFAULT_QR_PREFS };
  }
}

export function saveQrPrefs(prefs: QrPrefs): void {
  writeRawPref(KEY, JSON.stringify(prefs));
}
