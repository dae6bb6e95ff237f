import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Every case imports the modules afresh, so what importing does is seen on its own.
async function load() {
  const [delivery, parsing, fontSize, environment] = await Promise.all([
    import('./changeDelivery'),
    import('./viewportParsing'),
    import('./editorFontSize'),
    import('./editorEnvironment'),
  ]);
  return { delivery, parsing, fontSize, environment };
}

const channels: MessageChannel[] = [];

beforeEach(() => {
  vi.resetModules();
  channels.length = 0;
  const Real = MessageChannel;
  vi.stubGlobal(
    'MessageChannel',
    class extends Real {
      constructor() {
        super();
        channels.push(this);
      }
    },
  );
  localStorage.setItem('penrik.editorFontSize', '20');
});

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  document.documentElement.style.removeProperty('--editor-font-size');
});

const cssSize = () => document.documentElement.style.getPropertyValue('--editor-font-size');
const shortcut = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }));

describe('the editor environment', () => {
  it('importing the editor modules installs nothing; the install call installs all, its removal takes it away', async () => {
    const { delivery, fontSize, environment } = await load();
    const deliver = vi.fn();
    const pending = new delivery.ChangeDelivery(deliver);

    // Imported only: a shortcut on the window hands nothing over, no channel is
    // open, and the root element carries no size.
    pending.schedule();
    shortcut();
    expect(deliver).not.toHaveBeenCalled();
    expect(channels).toHaveLength(0);
    expect(cssSize()).toBe('');
    expect(fontSize.getEditorFontSize()).toBe(fontSize.DEFAULT_EDITOR_FONT_SIZE);

    const remove = environment.installEditorEnvironment();
    shortcut();
    expect(deliver).toHaveBeenCalledTimes(1);
    expect(channels).toHaveLength(1);
    expect(cssSize()).toBe('20px');
    expect(fontSize.getEditorFontSize()).toBe(20);

    remove();
    pending.schedule();
    shortcut();
    expect(deliver).toHaveBeenCalledTimes(1);
    expect(cssSize()).toBe('');
    pending.cancel();
  });

  it('views made before the install re-measure for the stored size', async () => {
    const { fontSize, environment } = await load();
    const seen = vi.fn();
    const unsubscribe = fontSize.subscribeEditorFontSize(seen);
    const remove = environment.installEditorEnvironment();
    expect(seen).toHaveBeenCalledTimes(1);
    remove();
    unsubscribe();
  });
});
