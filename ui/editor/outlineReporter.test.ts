// The outline of a note longer than the library parses at once: complete while nobody
// types, and complete again once typing stops (the parse waits for the pause).
import { ensureSyntaxTree, syntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OutlineHeading } from './outline';
import { editorMarkdown } from './editorMarkdown';
import { markdownHeadingsOfTree } from './outlineHeadings';
import { REPORT_DELAY_MS, outlineReporter } from './outlineReporter';

afterEach(() => vi.useRealTimers());

/** A note of 3,000 headings, long enough that its parse is not complete at once. */
const LONG_NOTE = Array.from({ length: 3000 }, (_, i) => `## Part ${i}\n\n${'Some words here. '.repeat(8)}\n`).join('\n');

/** An editor on the long note, reporting its outline to whatever feed `getFeed` gives. */
function longNoteView(getFeed: Parameters<typeof outlineReporter>[0]) {
  const reporter = outlineReporter(getFeed);
  const view = new EditorView({ state: EditorState.create({ doc: LONG_NOTE, extensions: [editorMarkdown(), reporter.extension] }), parent: document.body });
  return { reporter, view };
}

/** The headings of the view's text, from a fresh and complete parse. */
function freshHeadings(view: EditorView): OutlineHeading[] {
  const state = EditorState.create({ doc: view.state.doc.toString(), extensions: [editorMarkdown()] });
  return markdownHeadingsOfTree(ensureSyntaxTree(state, state.doc.length, 1e9)!, state.doc);
}

describe('the outline reporter', () => {
  it('parses on to the last heading again once the typing stops', async () => {
    vi.useFakeTimers();
    const doc = Array.from({ length: 4000 }, (_, i) => `## Part ${i}\n\n${'Some words here. '.repeat(8)}\n`).join('\n');
    let last: OutlineHeading[] = [];
    const feed = { onHeadings: (h: OutlineHeading[]) => (last = h), onReadingPos: () => {}, onUserScroll: () => {} };
    const reporter = outlineReporter(() => feed);
    const view = new EditorView({ state: EditorState.create({ doc, extensions: [editorMarkdown(), reporter.extension] }), parent: document.body });
    try {
      const complete = async () => {
        for (let i = 0; i < 2000 && last.length < 4000; i++) await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS);
        return last.length;
      };
      expect(await complete()).toBe(4000);
      // The list is whole from the first report; the parse still goes on to the end,
      // and the list then comes from the tree.
      for (let i = 0; i < 2000 && syntaxTree(view.state).length < view.state.doc.length; i++) await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS);
      expect(syntaxTree(view.state).length).toBe(view.state.doc.length);
      await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS * 2);
      expect(last).toEqual(markdownHeadingsOfTree(syntaxTree(view.state), view.state.doc));
      // Keys 60 ms apart: the report waits for the pause, then the list is whole again.
      for (let k = 0; k < 5; k++) {
        view.dispatch({ changes: { from: doc.indexOf('Some'), insert: 'x' } });
        await vi.advanceTimersByTimeAsync(60);
      }
      view.dispatch({ changes: { from: view.state.doc.length, insert: '\n## Added at the end\n' } });
      expect(await complete()).toBe(4000);
      await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS * 40);
      expect(last.at(-1)?.text).toBe('Added at the end');
      expect(last).toHaveLength(4001);
    } finally {
      view.destroy();
    }
  });

  // Typing before the parse has reached the end, far past the parsed part too: the rest
  // of the list is not scanned again as a whole after each key, yet it stays whole and
  // in step with the text.
  it('keeps the list whole after keys typed before the parse is complete', async () => {
    vi.useFakeTimers();
    const doc = LONG_NOTE;
    let last: OutlineHeading[] = [];
    const feed = { onHeadings: (h: OutlineHeading[]) => (last = h), onReadingPos: () => {}, onUserScroll: () => {} };
    const { view } = longNoteView(() => feed);
    const fresh = () => freshHeadings(view);
    try {
      await vi.advanceTimersByTimeAsync(0);
      expect(last).toHaveLength(3000);
      // (Each edit lies before the ones above it in the table.)
      const edits = [
        { from: doc.indexOf('## Part 2950\n') + 20, insert: 'x' },
        { from: doc.indexOf('## Part 2900\n'), insert: '## Typed far down\n\n' },
        { from: doc.indexOf('Some'), insert: 'x' },
        { from: 0, insert: '# New first\n\nwith a line\n\n' },
        { from: doc.indexOf('## Part 2\n') + 20, to: doc.indexOf('## Part 3\n') + 20 },
      ];
      for (const changes of edits) {
        view.dispatch({ changes });
        await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS);
        expect(syntaxTree(view.state).length).toBeLessThan(view.state.doc.length);
        expect(last).toEqual(fresh());
      }
    } finally {
      view.destroy();
    }
  });

  // A feed that turns up between reports is first seen in an update of the view, when
  // the layout (for the reading position) cannot be read: it is reported right after.
  it('reports to a feed that arrives with an update, after the update', async () => {
    let feed: { onHeadings: (h: OutlineHeading[]) => void; onReadingPos: () => void; onUserScroll: () => void } | null = null;
    const reporter = outlineReporter(() => feed);
    const view = new EditorView({ state: EditorState.create({ doc: '# One\n\n## Two\n', extensions: [editorMarkdown(), reporter.extension] }), parent: document.body });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      let got: OutlineHeading[] = [];
      feed = { onHeadings: (h) => (got = h), onReadingPos: () => {}, onUserScroll: () => {} };
      view.dispatch({ changes: { from: view.state.doc.length, insert: '### Three\n' } });
      await Promise.resolve();
      expect(got.map((h) => h.text)).toEqual(['One', 'Two', 'Three']);
      expect(errors).not.toHaveBeenCalled();
    } finally {
      errors.mockRestore();
      view.destroy();
    }
  });

  // Closing the panel stops the work a keystroke does for it; opening it again after
  // edits, past the parsed part too, gives the whole list of the text as it is then.
  it('keys typed while no one listens leave the next list whole and current', async () => {
    vi.useFakeTimers();
    let last: OutlineHeading[] = [];
    let feed: { onHeadings: (h: OutlineHeading[]) => void; onReadingPos: () => void; onUserScroll: () => void } | null = {
      onHeadings: (h) => (last = h),
      onReadingPos: () => {},
      onUserScroll: () => {},
    };
    const open = feed;
    const { reporter, view } = longNoteView(() => feed);
    const fresh = () => freshHeadings(view);
    try {
      await vi.advanceTimersByTimeAsync(0);
      expect(last).toHaveLength(3000);
      feed = null;
      await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS);
      const reported = last;
      view.dispatch({ changes: { from: 0, insert: '# New first\n\n' } });
      view.dispatch({ changes: { from: view.state.doc.length, insert: '\n## Added at the end\n' } });
      await vi.advanceTimersByTimeAsync(REPORT_DELAY_MS * 10);
      expect(last).toBe(reported);
      feed = open;
      reporter.feedChanged(view);
      expect(last).toEqual(fresh());
      expect(last).toHaveLength(3002);
    } finally {
      view.destroy();
    }
  });
});
