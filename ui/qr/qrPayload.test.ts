import { describe, expect, it } from 'vitest';
import { crc16, parsePromptPayId, promptPayPayload, qrAlt, qrPayload, qrSlug } from './qrPayload';

const ACCOUNT = '29370016A000000677010111011300668999999995802TH5303764';

describe('PromptPay numbers', () => {
  it.each([
    ['089-999-9999', { kind: 'mobile', digits: '0899999999' }],
    ['899999999', { kind: 'mobile', digits: '0899999999' }],
    ['66899999999', { kind: 'mobile', digits: '0899999999' }],
    ['1-2345-67890-12-3', { kind: 'nationalId', digits: '1234567890123' }],
    ['123456789012345', { kind: 'eWallet', digits: '123456789012345' }],
    ['123456789012', null],
    ['1899999999', null],
    ['', null],
  ])('%s', (text, id) => expect(parsePromptPayId(text)).toEqual(id));
});

describe('promptPayPayload', () => {
  it('writes a static code without an amount, country before currency, CRC last', () => {
    const p = promptPayPayload('089-999-9999');
    expect(p.startsWith(`000201010211${ACCOUNT}6304`)).toBe(true);
    expect(p).toHaveLength(`000201010211${ACCOUNT}6304`.length + 4);
    expect(p.slice(-4)).toBe(crc16(p.slice(0, -4)));
  });

  it('writes a one-time code with the amount before the CRC', () => {
    const p = promptPayPayload('0899999999', 1250);
    expect(p.startsWith(`000201010212${ACCOUNT}54071250.006304`)).toBe(true);
    expect(promptPayPayload('0899999999', 1250.5)).toContain('54071250.50');
  });

  it('writes national and e-wallet ids in their own sub-fields', () => {
    expect(promptPayPayload('1234567890123')).toContain('0016A00000067701011102131234567890123');
    expect(promptPayPayload('123456789012345')).toContain('0016A00000067701011103151234567890123455802TH');
  });

  it('agrees with a known payload', () => {
    // A static code for 0812345678; its CRC from Python's binascii.crc_hqx(payload, 0xFFFF).
    expect(promptPayPayload('0812345678')).toBe(
      '00020101021129370016A000000677010111011300668123456785802TH53037646304' + '5D82',
    );
  });

  it.each([
    [-5, 'Amount must be a positive number'],
    [Number.POSITIVE_INFINITY, 'Amount must be a positive number'],
    [10000000000, 'Amount is above the PromptPay maximum (9999999999.99)'],
  ])('refuses the amount %s', (amount, message) => {
    expect(() => promptPayPayload('0899999999', amount)).toThrow(message);
  });

  it('refuses a number it does not know', () => {
    expect(() => promptPayPayload('12345')).toThrow(
      'Not a PromptPay id: expected a 10-digit mobile, a 13-digit ID, or a 15-digit e-wallet id',
    );
  });

  it('has the CRC-16/CCITT-FALSE check value', () => expect(crc16('123456789')).toBe('29B1'));
});

describe('texts of a QR content', () => {
  it.each([
    [{ kind: 'text', text: '  hello \n  world ' }, 'hello \n  world', 'QR: hello world', 'qr-hello-world'],
    [{ kind: 'text', text: 'note://Some Page' }, 'note://Some Page', 'QR: note://Some Page', 'qr-some-page'],
    [{ kind: 'text', text: 'Hello World / 2026!' }, 'Hello World / 2026!', 'QR: Hello World / 2026!', 'qr-hello-world-2026'],
    [{ kind: 'text', text: '!!! ???' }, '!!! ???', 'QR: !!! ???', 'qr'],
    [
      { kind: 'promptpay', target: '089-999-9999', amount: 1250.5 },
      null,
      'PromptPay mobile number 0899999999, 1,250.50 baht',
      'qr-promptpay-0899999999',
    ],
    [{ kind: 'promptpay', target: '1234567890123' }, null, 'PromptPay 13-digit ID 1234567890123', 'qr-promptpay-1234567890123'],
    [{ kind: 'promptpay', target: 'abc' }, null, 'PromptPay abc', 'qr-promptpay'],
  ] as const)('%j', (content, payload, alt, slug) => {
    if (payload !== null) expect(qrPayload(content)).toBe(payload);
    expect(qrAlt(content)).toBe(alt);
    expect(qrSlug(content)).toBe(slug);
  });

  it('cuts a long alternative text and a long stem', () => {
    const long = 'a'.repeat(200);
    expect(qrAlt({ kind: 'text', text: long })).toBe(`QR: ${'a'.repeat(79)}…`);
    // Cut to 32 characters, then the dash the cut left at the end is dropped.
    expect(qrSlug({ kind: 'text', text: 'abc '.repeat(20) })).toBe('qr-abc-abc-abc-abc-abc-abc-abc-abc');
  });

  it('refuses an empty text', () => {
    expect(() => qrPayload({ kind: 'text', text: '  ' })).toThrow('Nothing to encode');
  });
});

describe('payloads checked with Python', () => {
  // Each CRC computed by Python's binascii.crc_hqx(payload_without_crc, 0xFFFF).
  it.each([
    ['089-999-9999', 1250, '00020101021229370016A000000677010111011300668999999995802TH530376454071250.0063047FC1'],
    ['1234567890123', null, '00020101021129370016A000000677010111021312345678901235802TH53037646304EC40'],
    ['123456789012345', 1.5, '00020101021229390016A00000067701011103151234567890123455802TH530376454041.5063046243'],
  ])('%s %s', (target, amount, payload) => expect(promptPayPayload(target, amount)).toBe(payload));
});
