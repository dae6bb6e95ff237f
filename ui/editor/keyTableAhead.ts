// The editor turns its key bindings into a table of key names the first time a key
// is pressed, and keeps that table for as long as the bindings stay the same. In an
// editor with all its bindings (search, folding, history, our own) that is a few
// milliseconds on the first key typed. The table is made here instead, once the
// editor's frame is painted, and again after a change of the bindings.
import { EditorView, ViewPlugin, keymap, runScopeHandlers, type ViewUpdate } from '@codemirror/view';
import { afterNextPaint } from '../shell/afterPaint';

/** A hidden page paints no frames: the table is made after this long at the latest. */
const NO_FRAME_MS = 200;

/**
 * A scope no binding names: asking for its handlers makes the table of the editor's
 * bindings and runs none of them, not even those that take any key.
 */
const NO_BINDINGS_SCOPE = 'key-table-ahead';

function makeKeyTable(view: EditorView) {
  runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Unidentified' }), NO_BINDINGS_SCOPE);
}

export const keyTableAhead = ViewPlugin.fromClass(
  class {
    private destroyed = false;
    private waiting = false;

    constructor(private readonly view: EditorView) {
      this.schedule();
    }

    update(u: ViewUpdate) {
      if (u.startState.facet(keymap) !== u.state.facet(keymap)) this.schedule();
    }

    private schedule() {
      if (this.waiting) return;
      this.waiting = true;
      afterNextPaint(() => {
        this.waiting = false;
        if (!this.destroyed) makeKeyTable(this.view);
      }, NO_FRAME_MS);
    }

    destroy() {
      this.destroyed = true;
    }
  },
);
