// The session record survives its trip through the session file whatever the tabs
// hold, and a damaged record of any shape reads as null or as a session the frame can
// show: tabs it can use with ids of their own, and folders it can use.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseSessionState, type SessionState, type Tab, type Vault } from './session';
import { usableTabs } from './tabs';

const text = fc.oneof(fc.string(), fc.string({ unit: 'grapheme' }), fc.constantFrom('', 'บันทึก', '🚀\r\n', '"\\'));

const tab = (id: string): fc.Arbitrary<Tab> =>
  fc.record(
    {
      id: fc.constant(id),
      name: text,
      path: fc.option(text, { nil: null }),
      content: text,
      savedContent: text,
      diskMtime: fc.option(fc.integer({ min: 0 }), { nil: null }),
      vaultId: text,
      pinned: fc.boolean(),
      htmlView: fc.constantFrom('preview' as const, 'source' as const, 'split' as const),
      kb: fc.boolean(),
    },
    { requiredKeys: ['id', 'name', 'path', 'content', 'savedContent'] },
  );

const vault: fc.Arbitrary<Vault> = fc.record({
  id: text,
  name: text,
  path: text,
  colorHue: fc.integer({ min: 0, max: 359 }),
  addedAt: fc.integer({ min: 0 }),
});

const session: fc.Arbitrary<SessionState> = fc
  .uniqueArray(fc.string({ minLength: 1 }), { maxLength: 6 })
  .chain((ids) =>
    fc.record({
      version: fc.constant(2 as const),
      tabs: ids.length === 0 ? fc.constant([]) : fc.tuple(...ids.map(tab)),
      activeTabId: ids.length === 0 ? fc.constant(null) : fc.option(fc.constantFrom(...ids), { nil: null }),
      vaults: fc.array(vault, { maxLength: 3 }),
      activeVaultId: fc.option(text, { nil: null }),
      recentFiles: fc.array(text, { maxLength: 4 }),
      untitledCounter: fc.integer({ min: 1, max: 1000 }),
    }),
  );

describe('the session record', () => {
  it('reads back exactly what was written', () => {
    fc.assert(
      fc.property(session, (s) => {
        expect(parseSessionState(JSON.parse(JSON.stringify(s)))).toEqual(s);
      }),
    );
  });

  it('reads any stored value as null or as tabs the frame can show', () => {
    const damagedTabs = fc.array(fc.oneof(fc.jsonValue(), tab('same'), fc.record({ id: fc.jsonValue(), content: text })), {
      maxLength: 6,
    });
    const stored = fc.oneof(
      fc.jsonValue(),
      fc.record({
        version: fc.oneof(fc.constantFrom(1, 2, undefined, 3), fc.jsonValue()),
        tabs: fc.oneof(damagedTabs, fc.jsonValue()),
        activeTabId: fc.jsonValue(),
        vaults: fc.oneof(fc.array(fc.oneof(fc.jsonValue(), vault, fc.record({ id: fc.jsonValue(), path: fc.jsonValue() })), { maxLength: 3 }), fc.jsonValue()),
        recentFiles: fc.jsonValue(),
      }),
    );
    fc.assert(
      fc.property(stored, (raw) => {
        const s = parseSessionState(raw);
        if (s === null) return;
        const ids = new Set<string>();
        for (const t of usableTabs(s.tabs as unknown[])) {
          expect(ids.has(t.id)).toBe(false);
          ids.add(t.id);
        }
        for (const v of s.vaults) {
          expect(typeof v === 'object' && v !== null).toBe(true);
          expect(typeof v.id === 'string' && typeof v.path === 'string').toBe(true);
        }
        expect(s.recentFiles.every((p) => typeof p === 'string')).toBe(true);
      }),
    );
  });

  it('leaves out folder entries the frame could not use', () => {
    const good = { id: 'v', name: 'Notes', path: '/n', colorHue: 1, addedAt: 2 };
    const s = parseSessionState({ version: 2, tabs: [], vaults: [null, 'x', { id: 'w' }, { path: '/p' }, good] })!;
    expect(s.vaults).toEqual([good]);
  });
});
