import { describe, expect, it } from 'vitest';
import { parseSessionState } from './session';

const tab = (id: string, extra = {}) => ({ id, name: `${id}.md`, path: `/n/${id}.md`, content: 'x', savedContent: 'x', ...extra });

describe('the stored session', () => {
  it('reads version 2 as stored, with defaults for missing or malformed parts', () => {
    const tabs = [tab('a', { vaultId: 'v' }), tab('b')];
    expect(
      parseSessionState({ version: 2, tabs, activeTabId: 'b', vaults: 'x', recentFiles: ['/a', 3, '/b'], untitledCounter: 'n' }),
    ).toEqual({
      version: 2,
      tabs,
      activeTabId: 'b',
      vaults: [],
      activeVaultId: null,
      recentFiles: ['/a', '/b'],
      untitledCounter: 1,
    });
  });

  it('reads version 1 (or none) without vault ids, folders or recent files', () => {
    for (const version of [1, undefined]) {
      const s = parseSessionState({ version, tabs: [tab('a', { vaultId: 'v' })], activeTabId: 'a', vaults: [{}], recentFiles: ['/a'] });
      expect(s).toEqual({
        version: 2,
        tabs: [tab('a')],
        activeTabId: 'a',
        vaults: [],
        activeVaultId: null,
        recentFiles: [],
      });
      expect(s!.untitledCounter).toBeUndefined();
    }
  });

  it.each([null, 'text', [], { version: 2 }, { version: 2, tabs: {} }, { version: 3, tabs: [] }, { version: '2', tabs: [] }])(
    'ignores %j',
    (raw) => {
      expect(parseSessionState(raw)).toBeNull();
    },
  );

  it('repairs tabs that share an id: an exact copy goes, a different tab gets an id of its own', () => {
    const a = tab('a');
    const other = tab('a', { name: 'other.md', content: 'unsaved text' });
    for (const version of [1, 2]) {
      const s = parseSessionState({ version, tabs: [a, { ...a }, other, 'junk'], activeTabId: 'a' })!;
      expect(s.tabs).toHaveLength(3);
      expect(s.tabs[0]).toEqual(a);
      expect(s.tabs[1]).toMatchObject({ name: 'other.md', content: 'unsaved text' });
      expect(s.tabs[1].id).not.toBe('a');
      expect(s.tabs[2]).toBe('junk');
      expect(s.activeTabId).toBe('a');
    }
  });
});
