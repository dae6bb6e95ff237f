import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorText, inShell, invoke, invokeBytes, listen } from './invoke';

afterEach(() => {
  delete window.penrik;
});

describe('invoke', () => {
  it('passes the name and arguments to the bridge and answers its value', async () => {
    const call = vi.fn().mockResolvedValue({ path: '/a.md' });
    window.penrik = { invoke: call, listen: vi.fn() };
    await expect(invoke('file_stat', { path: '/a.md' })).resolves.toEqual({ path: '/a.md' });
    expect(call).toHaveBeenCalledWith('file_stat', { path: '/a.md' });
    expect(inShell()).toBe(true);
  });

  it('sends an empty object when a command has no arguments', async () => {
    const call = vi.fn().mockResolvedValue('desktop');
    window.penrik = { invoke: call, listen: vi.fn() };
    await invoke('app_platform');
    expect(call).toHaveBeenCalledWith('app_platform', {});
  });

  it('rejects with the command text, unchanged', async () => {
    window.penrik = { invoke: vi.fn().mockRejectedValue('File already exists: /a.md'), listen: vi.fn() };
    await expect(invoke('file_create', { path: '/a.md', content: '' })).rejects.toBe(
      'File already exists: /a.md',
    );
  });

  it('hands raw bytes over as bytes', async () => {
    const call = vi.fn().mockResolvedValue('text');
    window.penrik = { invoke: call, listen: vi.fn() };
    const bytes = new Uint8Array([0x89, 0x50]);
    await invokeBytes('ocr_image_data', bytes);
    expect(call.mock.calls[0][1]).toBe(bytes);
  });

  it('rejects outside the program and listens to nothing', async () => {
    expect(inShell()).toBe(false);
    await expect(invoke('app_platform')).rejects.toMatch(/needs the desktop program/);
    const stop = await listen('sync:done', () => {});
    expect(typeof stop).toBe('function');
  });
});

describe('errorText', () => {
  it.each([
    ['plain', 'plain'],
    [new Error('boom'), 'boom'],
    [42, '42'],
  ])('reads %s', (err, text) => {
    expect(errorText(err)).toBe(text);
  });
});
