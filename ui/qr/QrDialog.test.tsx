// The QR dialog: the content its fields describe, what it remembers, and which of
// the frame's answers Enter and the buttons call.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QrDialog, dialogContent, readAmount, sizeLine } from './QrDialog';

vi.mock('./qrRender', async (original) => ({
  ...(await original<typeof import('./qrRender')>()),
  renderQrDataUrl: async (text: string) => `data:image/png;base64,${btoa(text.slice(0, 8))}`,
}));

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('the fields', () => {
  it.each([
    ['1,250.5', 1250.5],
    [' 12.345 ', 12.35],
    ['', null],
    ['abc', null],
    ['0', null],
    ['-4', null],
  ])('amount %j', (text, amount) => expect(readAmount(text)).toBe(amount));

  it.each([
    ['text', '  ', '', '', null, ''],
    ['text', 'hi', '', '', { kind: 'text', text: 'hi' }, ''],
    ['promptpay', '', ' ', '', null, ''],
    [
      'promptpay',
      '',
      '123456789012',
      '',
      null,
      'Enter a 10-digit mobile number, a 13-digit ID number or a 15-digit e-Wallet ID',
    ],
    ['promptpay', '', '0899999999', '1,250', { kind: 'promptpay', target: '0899999999', amount: 1250 }, ''],
  ] as const)('%s %j %j %j', (tab, text, target, amount, content, error) => {
    expect(dialogContent(tab, text, target, amount)).toEqual({ content, error });
  });

  it.each([
    [240, 240, '240px, about 6.3 cm when printed'],
    [390, 160, '390px, about 10 cm when printed (made bigger automatically to fit this much data, so it still scans)'],
  ])('size line of %i', (width, chosen, line) => expect(sizeLine(width, chosen)).toBe(line));
});

describe('QrDialog', () => {
  it('previews, remembers tab, size and level, and stores the number on Enter', async () => {
    const onInsert = vi.fn();
    render(<QrDialog onInsert={onInsert} onCopy={vi.fn()} onCancel={vi.fn()} />);
    expect(screen.getByText('Fill in the details to see a preview')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'PromptPay' }));
    fireEvent.click(screen.getByRole('button', { name: /Large/ }));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'H' } });
    expect(screen.getByText(/Level H packs the dots closer together/)).toBeTruthy();
    const number = screen.getByPlaceholderText('089-999-9999');
    fireEvent.change(number, { target: { value: '089-999-9999' } });
    expect(screen.getByText('PromptPay number (mobile number)')).toBeTruthy();
    expect((await screen.findByRole('img')).getAttribute('alt')).toBe('PromptPay mobile number 0899999999');
    expect(JSON.parse(localStorage.getItem('penrik.qr')!)).toEqual({
      size: 'large',
      ecc: 'H',
      tab: 'promptpay',
      promptPayTarget: '',
    });
    fireEvent.keyDown(number, { key: 'Enter' });
    expect(onInsert).toHaveBeenCalledWith({ kind: 'promptpay', target: '089-999-9999', amount: null });
    expect(JSON.parse(localStorage.getItem('penrik.qr')!).promptPayTarget).toBe('089-999-9999');
  });

  it('copies on Enter when it cannot insert, and disables its actions without content', () => {
    const onCopy = vi.fn();
    render(<QrDialog onCopy={onCopy} onCancel={vi.fn()} />);
    expect(screen.queryByRole('button', { name: 'Insert into note' })).toBeNull();
    expect((screen.getByRole('button', { name: 'Copy image' }) as HTMLButtonElement).disabled).toBe(true);
    const field = screen.getByPlaceholderText(/example/);
    fireEvent.change(field, { target: { value: 'https://penrik.test/' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onCopy).toHaveBeenCalledWith({ kind: 'text', text: 'https://penrik.test/' });
  });
});
