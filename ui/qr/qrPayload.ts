// What a QR picture encodes: a text or link as typed, or a Thai PromptPay payment
// request written as an EMVCo merchant-presented payload with its CRC; and the
// picture's alternative text and file stem.

export type QrContent = { kind: 'text'; text: string } | { kind: 'promptpay'; target: string; amount?: number | null };

export interface PromptPayId {
  kind: 'mobile' | 'nationalId' | 'eWallet';
  digits: string;
}

export const MAX_ALT_PAYLOAD = 80;
const MAX_AMOUNT = 9999999999.99;
const MAX_FIELD = 99;
const PROMPTPAY_AID = 'A000000677010111';

export const PROMPTPAY_KIND_WORDS: Record<PromptPayId['kind'], string> = {
  mobile: 'mobile number',
  nationalId: '13-digit ID',
  eWallet: 'e-Wallet ID',
};

/** A PromptPay number recognised by how many digits it has; null otherwise. */
export function parsePromptPayId(text: string): PromptPayId | null {
  const d = text.replace(/\D/g, '');
  if (d.length === 15) return { kind: 'eWallet', digits: d };
  if (d.length === 13) return { kind: 'nationalId', digits: d };
  if (d.length === 10 && d.startsWith('0')) return { kind: 'mobile', digits: d };
  if (d.length === 9) return { kind: 'mobile', digits: `0${d}` };
  if (d.length === 11 && d.startsWith('66')) return { kind: 'mobile', digits: `0${d.slice(2)}` };
  return null;
}

/** One tag-length-value field. */
function field(tag: string, value: string): string {
  if (value.length > MAX_FIELD) throw new Error(`Field ${tag} is too long for EMVCo TLV (${value.length} > ${MAX_FIELD})`);
  return `${tag}${String(value.length).padStart(2, '0')}${value}`;
}

/** CRC-16/CCITT-FALSE over the low byte of each character, as four upper-case hex digits. */
export function crc16(text: string): string {
  let crc = 0xffff;
  for (let i = 0; i < text.length; i++) {
    crc ^= (text.charCodeAt(i) & 0xff) << 8;
    for (let b = 0; b < 8; b++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return crc.toString(16).toUpperCase().padStart(4, '0');
}

export function promptPayPayload(target: string, amount?: number | null): string {
  const id = parsePromptPayId(target);
  if (!id) throw new Error('Not a PromptPay id: expected a 10-digit mobile, a 13-digit ID, or a 15-digit e-wallet id');
  const given = amount !== undefined && amount !== null && amount !== 0;
  if (given) {
    if (!Number.isFinite(amount) || amount < 0) throw new Error('Amount must be a positive number');
    if (amount > MAX_AMOUNT) throw new Error(`Amount is above the PromptPay maximum (${MAX_AMOUNT.toFixed(2)})`);
  }
  const oneTime = given && amount > 0;
  const account =
    id.kind === 'mobile'
      ? field('01', `66${id.digits.slice(1)}`.padStart(13, '0'))
      : field(id.kind === 'nationalId' ? '02' : '03', id.digits);
  let payload =
    field('00', '01') +
    field('01', oneTime ? '12' : '11') +
    field('29', field('00', PROMPTPAY_AID) + account) +
    field('58', 'TH') +
    field('53', '764');
  if (oneTime) payload += field('54', amount.toFixed(2));
  payload += '6304';
  return payload + crc16(payload);
}

export function qrPayload(content: QrContent): string {
  if (content.kind === 'promptpay') return promptPayPayload(content.target, content.amount);
  const text = content.text.trim();
  if (text === '') throw new Error('Nothing to encode');
  return text;
}

function baht(amount: number): string {
  return amount.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 20 });
}

export function qrAlt(content: QrContent): string {
  if (content.kind === 'promptpay') {
    const id = parsePromptPayId(content.target);
    const who = id ? `${PROMPTPAY_KIND_WORDS[id.kind]} ${id.digits}` : content.target;
    const amount = content.amount;
    return `PromptPay ${who}${amount && amount > 0 ? `, ${baht(amount)} baht` : ''}`;
  }
  const text = content.text.trim().replace(/\s+/g, ' ');
  return `QR: ${text.length > MAX_ALT_PAYLOAD ? `${text.slice(0, MAX_ALT_PAYLOAD - 1)}…` : text}`;
}

export function qrSlug(content: QrContent): string {
  if (content.kind === 'promptpay') {
    const id = parsePromptPayId(content.target);
    return id ? `qr-promptpay-${id.digits}` : 'qr-promptpay';
  }
  const words = content.text
    .toLowerCase()
    .replace(/^[a-z]+:\/\//, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 32)
    .replace(/-+$/, '');
  return words === '' ? 'qr' : `qr-${words}`;
}
