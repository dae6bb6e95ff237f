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
    return { ...DEFAULT_QR_PREFS, ...(stored as Partial<QrPrefs>) };
  } catch {
    return { ...DEFAULT_QR_PREFS };
  }
}

export function saveQrPrefs(prefs: QrPrefs): void {
  writeRawPref(KEY, JSON.stringify(prefs));
}
