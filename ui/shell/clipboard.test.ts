import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readImage } from './clipboard';
import { invoke } from './invoke';

vi.mock('./invoke', () => ({ invoke: vi.fn() }));
const call = vi.mocked(invoke);

beforeEach(() => call.mockReset());

function picture(size: { width: number; height: number }, rgbaBase64: string | Error) {
  call.mockImplementation(async (cmd: string) => {
    if (cmd === 'plugin:clipboard-manager|read_image') return 4;
    if (cmd === 'plugin:image|size') return size;
    if (cmd === 'plugin:image|rgba') {
      if (rgbaBase64 instanceof Error) throw rgbaBase64.message;
      return rgbaBase64;
    }
    return null;
  });
}

describe('readImage', () => {
  it('answers the pixels of the clipboard picture and releases its handle', async () => {
    picture({ width: 1, height: 2 }, btoa(String.fromCharCode(1, 2, 3, 255, 4, 5, 6, 128)));
    const img = await readImage();
    expect(img.width).toBe(1);
    expect(img.height).toBe(2);
    expect(Array.from(img.rgba)).toEqual([1, 2, 3, 255, 4, 5, 6, 128]);
    expect(call).toHaveBeenLastCalledWith('plugin:resources|close', { rid: 4 });
  });

  it.each([
    ['the pixels cannot be read', { width: 1, height: 1 }, new Error('No picture has the handle 4')],
    ['the pixels do not fit the size', { width: 2, height: 2 }, btoa('abcd')],
  ])('releases the handle when %s', async (_, size, rgba) => {
    picture(size, rgba);
    await expect(readImage()).rejects.toBeDefined();
    expect(call).toHaveBeenLastCalledWith('plugin:resources|close', { rid: 4 });
  });
});
