import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen } from './invoke';
import { CLOSE_REQUESTED_EVENT, onCloseRequested } from './window';

vi.mock('./invoke', () => ({ invoke: vi.fn(), listen: vi.fn() }));
const call = vi.mocked(invoke);

let raise: () => Promise<void>;
beforeEach(() => {
  call.mockReset().mockResolvedValue(null);
  vi.mocked(listen).mockImplementation(async (event, handler) => {
    expect(event).toBe(CLOSE_REQUESTED_EVENT);
    raise = () => (handler as (p: unknown) => Promise<void>)(null);
    return () => {};
  });
});

describe('onCloseRequested', () => {
  it('closes the window after the handler unless the handler holds it', async () => {
    await onCloseRequested(() => {});
    await raise();
    expect(call).toHaveBeenCalledWith('plugin:window|destroy');

    call.mockClear();
    await onCloseRequested((request) => request.preventDefault());
    await raise();
    expect(call).not.toHaveBeenCalled();
  });
});
