import { EditorState } from '@codemirror/state';
import { EditorView, keymap, runScopeHandlers } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { keyTableAhead } from './keyTableAhead';

describe('the key table made ahead of the first key', () => {
  let view: EditorView | null = null;
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    view?.destroy();
    view = null;
    vi.useRealTimers();
  });

  it('runs no binding, not even one that takes any key, and the keys then run theirs once', () => {
    const ran: string[] = [];
    const bindings = keymap.of([
      { any: () => (ran.push('any'), false) },
      { key: 'Ctrl-k', run: () => (ran.push('Ctrl-k'), true) },
      { key: 'Unidentified', run: () => (ran.push('Unidentified'), true) },
    ]);
    view = new EditorView({ state: EditorState.create({ doc: 'text', extensions: [bindings, keyTableAhead] }) });
    vi.advanceTimersByTime(1000);
    expect(ran).toEqual([]);
    expect(view.state.doc.toString()).toBe('text');

    expect(runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }), 'editor')).toBe(true);
    expect(ran).toEqual(['any', 'Ctrl-k']);
  });
});
