// QR pictures drawn by the qrcode library, which is loaded on first use. A symbol
// gets at least six pixels a module with a four-module border, so a dense code is
// drawn larger than the chosen size rather than too small to scan.
import { base64ToBytes } from '../shell/base64';
import type { QrEcc, QrSize } from './qrPrefs';

export const QR_SIZES: Record<QrSize, number> = { small: 160, medium: 240, large: 360 };
export const QR_MARGIN = 4;
export const MIN_MODULE_PIXELS = 6;

export interface QrRenderOptions {
  size?: QrSize;
  ecc?: QrEcc;
}

type QrLibrary = typeof import('qrcode');
let library: Promise<QrLibrary> | null = null;

function qrLibrary(): Promise<QrLibrary> {
  library ??= import('qrcode').then((m) => ((m as { default?: QrLibrary }).default ?? m) as QrLibrary);
  return library;
}

export async function effectiveQrWidth(text: string, options: QrRenderOptions = {}): Promise<number> {
  const base = QR_SIZES[options.size ?? 'medium'];
  try {
    const qr = await qrLibrary();
    const modules = qr.create(text, { errorCorrectionLevel: options.ecc ?? 'M' }).modules.size;
    return Math.max(base, (modules + 2 * QR_MARGIN) * MIN_MODULE_PIXELS);
  } catch {
    return base;
  }
}

export async function renderQrDataUrl(text: string, options: QrRenderOptions = {}): Promise<string> {
  const qr = await qrLibrary();
  return qr.toDataURL(text, {
    errorCorrectionLevel: options.ecc ?? 'M',
    width: await effectiveQrWidth(text, options),
    margin: QR_MARGIN,
    color: { dark: '#000000', light: '#ffffff' },
  });
}

export async function renderQrPngBase64(text: string, options: QrRenderOptions = {}): Promise<string> {
  const url = await renderQrDataUrl(text, options);
  const comma = url.indexOf(',');
  if (comma < 0) throw new Error('Could not render the QR code');
  return url.slice(comma + 1);
}

export async function renderQrBlob(text: string, options: QrRenderOptions = {}): Promise<Blob> {
  return new Blob([base64ToBytes(await renderQrPngBase64(text, options))], { type: 'image/png' });
}
