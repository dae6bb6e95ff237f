import { ensureSyntaxTree } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorMarkdown } from './editorMarkdown';
import { findHeadingForAnchor, followLinkAt, headingSlug, linkAction, linkClicks, linkTargetAt } from './linkClicks';

const openExternal = vi.hoisted(() => vi.fn(async (_url: string) => undefined));
vi.mock('../documents/documents', () => ({ openExternal }));

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  openExternal.mockClear();
});

function stateOf(doc: string) {
  const state = EditorState.create({ doc, extensions: [editorMarkdown()] });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
}

describe('slugs', () => {
  it.each([
    ['Some Heading!', 'some-heading'],
    ['  Two   words  ', 'two-words'],
    ['ไก่ ไข่', 'ไก่-ไข่'],
    ['C++ & Rust: 2024', 'c-rust-2024'],
    ['Ünïcode-ok', 'ünïcode-ok'],
  ])('%j → %j', (text, slug) => {
    expect(headingSlug(text)).toBe(slug);
  });

  it('keeps Thai vowel and tone marks, so near-identical words stay apart', () => {
    expect(headingSlug('ไก่')).not.toBe(headingSlug('ไก'));
  });
});

describe('Ctrl+click targets', () => {
  it.each([
    ['#some-heading', 'heading'],
    ['https://example.org/x', 'external'],
    ['HTTP://EXAMPLE.ORG', 'external'],
    ['mailto:a@b.c', 'external'],
    ['other.md', 'workspace'],
    ['../up/file.pdf', 'workspace'],
    ['/abs/path.md', 'workspace'],
    ['file:///tmp/x.md', 'workspace'],
    ['C:\\notes\\a.md', 'workspace'],
    ['javascript:alert(1)', 'none'],
    ['data:text/html,x', 'none'],
    ['ftp://host/f', 'none'],
    ['penrik://new?text=x', 'none'],
  ])('%s → %s', (target, kind) => {
    expect(linkAction(target).kind).toBe(kind);
  });

  it('reads only inline links, not autolinks, bare addresses or pictures', () => {
    const doc = '[a](x.md "T") <https://auto.org> https://bare.org ![p](pic.png)';
    const state = stateOf(doc);
    expect(linkTargetAt(state, 1)).toBe('x.md');
    expect(linkTargetAt(state, doc.indexOf('auto'))).toBeNull();
    expect(linkTargetAt(state, doc.indexOf('bare'))).toBeNull();
    expect(linkTargetAt(state, doc.indexOf('pic'))).toBeNull();
  });

  it('jumps to the heading whose slug matches, and leaves the click alone without one', () => {
    const doc = '[x](#some-heading) [y](#missing) [t](#%E0%B9%84%E0%B8%81%E0%B9%88)\n\n# Other\n\n## Some Heading! ##\n\n# ไก\n\n# ไก่\n';
    const view = new EditorView({ state: stateOf(doc) });
    views.push(view);
    expect(followLinkAt(view, 1, null)).toBe(true);
    expect(view.state.doc.lineAt(view.state.selection.main.head).text).toBe('## Some Heading! ##');
    expect(followLinkAt(view, doc.indexOf('[y]') + 1, null)).toBe(false);
    expect(findHeadingForAnchor(view.state, '%E0%B9%84%E0%B8%81%E0%B9%88')).toBe(doc.indexOf('# ไก่'));
  });

  it('sends web links to the system and file links to the workspace; other schemes do nothing', () => {
    const doc = '[w](https://example.org) [f](notes/other.md) [j](javascript:alert(1))';
    const view = new EditorView({ state: stateOf(doc) });
    views.push(view);
    const events: unknown[] = [];
    const listener = (e: Event) => events.push((e as CustomEvent).detail);
    window.addEventListener('penrik-open-link', listener);
    try {
      expect(followLinkAt(view, 1, '/n/a.md')).toBe(true);
      expect(openExternal).toHaveBeenCalledWith('https://example.org');
      expect(followLinkAt(view, doc.indexOf('[f]') + 1, '/n/a.md')).toBe(true);
      expect(events).toEqual([{ url: 'notes/other.md', documentPath: '/n/a.md', editDiagram: false }]);
      expect(followLinkAt(view, doc.indexOf('[j]') + 1, '/n/a.md')).toBe(false);
      expect(openExternal).toHaveBeenCalledTimes(1);
      expect(events).toHaveLength(1);
    } finally {
      window.removeEventListener('penrik-open-link', listener);
    }
  });
});

describe('the held-modifier class', () => {
  it('follows Ctrl or Cmd on the window and goes when the window loses the focus', () => {
    const view = new EditorView({ state: EditorState.create({ doc: '[a](b.md)', extensions: [editorMarkdown(), linkClicks(null)] }) });
    views.push(view);
    const held = () => view.dom.classList.contains('cm-mod-down');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Control', ctrlKey: true }));
    expect(held()).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'Control', ctrlKey: false }));
    expect(held()).toBe(false);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Meta', metaKey: true }));
    expect(held()).toBe(true);
    window.dispatchEvent(new Event('blur'));
    expect(held()).toBe(false);
    view.destroy();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Control', ctrlKey: true }));
    expect(held()).toBe(false);
  });
});
