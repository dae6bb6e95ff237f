import { beforeEach, describe, expect, it, vi } from 'vitest';
import { native } from '../workspace/test-support/fakeNative';
import { parseKbCaptureUrl, registerKbShortcut } from './capture';

vi.mock('../shell/invoke', async () => (await import('../workspace/test-support/fakeNative')).invokeModule);

describe('capture links', () => {
  it.each([
    ['penrik://kb?content=hello&title=T&tags=a,%20b,,&type=IDEA&source=web', { content: 'hello', title: 'T', tags: ['a', 'b'], type: 'idea', source: 'web' }],
    ['penrik://KB?text=%E0%B8%97%E0%B8%94%E0%B8%AA%E0%B8%AD%E0%B8%9A', { content: 'ทดสอบ' }],
    ['penrik:kb?content=x&type=work&tags=', { content: 'x' }],
    ['penrik:///kb?title=only', { content: '', title: 'only' }],
    ['penrik://new?content=x', null],
    ['https://kb?content=x', null],
    ['not a link', null],
  ])('%s', (link, fields) => expect(parseKbCaptureUrl(link)).toEqual(fields));
});

describe('the shortcut', () => {
  beforeEach(() => native.reset());

  it('registers anew, fires on presses only, and gives up silently', async () => {
    const fired = vi.fn();
    const none = await registerKbShortcut('CommandOrControl+Alt+K', false, fired);
    expect(none.ok).toBe(false);
    const sc = await registerKbShortcut('CommandOrControl+Alt+K', true, fired);
    expect(sc.ok).toBe(true);
    native.emit('global-shortcut', { shortcut: 'CommandOrControl+Alt+K', id: 1, state: 'Released' });
    native.emit('global-shortcut', { shortcut: 'CommandOrControl+Alt+K', id: 1, state: 'Pressed' });
    expect(fired).toHaveBeenCalledTimes(1);
    await sc.unregister();
    native.failing.set('plugin:global-shortcut|register', 'taken');
    expect((await registerKbShortcut('CommandOrControl+Alt+K', true, fired)).ok).toBe(false);
  });
});
