// The phone's Knowledge Base tab over the small fake native side: the list and the
// entry form's tag suggestions are fed by one listing per refresh.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { KB, mobileNative } from './test-support/mobileNative';
import type { MobileAppApi } from './appState';
import type { KbEntry } from '../kb/commands';
import { MobileApp } from './MobileApp';

vi.mock('../shell/invoke', async () => (await import('./test-support/mobileNative')).mobileInvokeModule);

// The Files page stands in as the way to reach the shell; the editor screen is not
// part of what is measured here.
let shell: MobileAppApi | null = null;
vi.mock('./FilesPage', async () => {
  const { useMobileApp } = await import('./appState');
  return {
    FilesPage: () => {
      shell = useMobileApp();
      return <div data-testid="files-page" />;
    },
  };
});
vi.mock('./EditorScreen', () => ({ MobileEditorScreen: () => <div data-testid="editor-screen" /> }));

function entry(name: string, tags: string[]): KbEntry {
  return {
    path: `${KB}/${name}.md`,
    filename: `${name}.md`,
    title: name,
    tags,
    type: 'note',
    status: 'curated',
    createdMs: 1_700_000_000_000,
    updatedMs: 1_700_000_000_000,
    id: name,
    needsConversion: false,
  };
}

let entries: KbEntry[] = [];

beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 300 });
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, 'offsetWidth', { configurable: true, get: () => 300 });
});

beforeEach(() => {
  mobileNative.reset();
  localStorage.clear();
  shell = null;
  entries = [entry('alpha', ['red']), entry('beta', ['blue'])];
  mobileNative.handlers.set('kb_list', () => entries.map((e) => ({ ...e, tags: [...e.tags] })));
  mobileNative.handlers.set('kb_search', () => []);
});

afterEach(() => cleanup());

const listCalls = () => mobileNative.commands('kb_list').length;

describe('the phone Knowledge Base listing', () => {
  it('lists once per refresh for both the list and the tag suggestions', async () => {
    render(<MobileApp />);
    const tabs = await screen.findByRole('navigation', { name: 'Sections' });
    await vi.waitFor(() => expect(shell?.state.allTags).toEqual(['blue', 'red']));
    fireEvent.click(within(tabs).getByRole('button', { name: 'KB' }));
    expect(await screen.findByText('alpha')).toBeTruthy();
    expect(screen.getByText('beta')).toBeTruthy();
    expect(listCalls()).toBe(1);

    // A refresh lists again, once, and both readers see the new listing.
    entries = [entry('gamma', ['green'])];
    act(() => shell!.bumpKb());
    expect(await screen.findByText('gamma')).toBeTruthy();
    expect(screen.queryByText('alpha')).toBeNull();
    // (The Files page reads the shell again as it is built.)
    fireEvent.click(within(tabs).getByRole('button', { name: 'Files' }));
    await vi.waitFor(() => expect(shell?.state.allTags).toEqual(['green']));
    expect(listCalls()).toBe(2);

    // Coming back to the tab within the same refresh asks for nothing new.
    fireEvent.click(within(tabs).getByRole('button', { name: 'KB' }));
    expect(await screen.findByText('gamma')).toBeTruthy();
    expect(listCalls()).toBe(2);
  });
});
