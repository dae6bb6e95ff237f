import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Deleting asks first; the user says yes.
const asked = vi.hoisted(() => ({ titles: [] as string[] }));
vi.mock('../workspace/prompt', () => ({
  confirmAsk: async (r: { title: string }) => {
    asked.titles.push(r.title);
    return true;
  },
}));

import { DEFAULT_PROFILE_KEY, PROFILES_KEY, type HolidayProfile } from './holidays';
import { ProjectPlanSection } from './PlanSettingsSection';
import type { SettingsContext } from '../settings/sections';

// The preferences store is the page's local storage; each case starts from this.
const OFFICE: HolidayProfile = {
  id: 'custom-1',
  name: 'Office',
  builtin: false,
  workdays: [1, 2, 3, 4, 5],
  holidays: [{ date: '2026-01-01', name: 'New Year' }],
};

beforeEach(() => {
  localStorage.clear();
  asked.titles = [];
  localStorage.setItem(PROFILES_KEY, JSON.stringify([OFFICE]));
  localStorage.setItem(DEFAULT_PROFILE_KEY, 'custom-1');
});
afterEach(cleanup);

const rowOf = (name: string) => screen.getAllByText(name, { selector: '.plan-set-name' })[0].closest('.plan-set-row') as HTMLElement;
const press = (name: string, label: string) => fireEvent.click(within(rowOf(name)).getByRole('button', { name: label }));
const type = (label: string, value: string) => fireEvent.change(screen.getByRole('textbox', { name: label }), { target: { value } });
/** The sets listed, each with "*" when marked Default. */
const listed = () =>
  [...document.querySelectorAll('.plan-set-row')].map(
    (r) => r.querySelector('.plan-set-name')!.textContent + (r.querySelector('.plan-set-badge') ? '*' : ''),
  );
const saved = () => (JSON.parse(localStorage.getItem(PROFILES_KEY) ?? '[]') as HolidayProfile[]).map((p) => [p.id.replace(/\d+$/, 'N'), p.name, p.holidays.map((h) => h.date)]);

const BUILTINS = ['Thailand (Bank of Thailand 2026)', 'Weekends off', 'No holidays (7-day week)'];

describe('the Project Plan settings section', () => {
  it.each<[string, () => Promise<void> | void, unknown[][], string | null, string[]]>([
    [
      'Edit changes the set in place',
      () => {
        press('Office', 'Edit');
        expect((screen.getByRole('textbox', { name: 'Holidays' }) as HTMLTextAreaElement).value).toBe('2026-01-01, New Year');
        type('Name', 'Office 2026');
        type('Holidays', '2026-04-13..2026-04-15, Songkran');
        fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
      },
      [['custom-N', 'Office 2026', ['2026-04-13', '2026-04-14', '2026-04-15']]],
      'custom-1',
      [...BUILTINS, 'Office 2026*'],
    ],
    [
      'Copy and edit saves a new set and leaves the built-in one',
      () => {
        press('Weekends off', 'Copy and edit');
        fireEvent.click(screen.getByRole('button', { name: 'Save set' }));
      },
      [
        ['custom-N', 'Office', ['2026-01-01']],
        ['custom-N', 'Weekends off (copy)', []],
      ],
      'custom-1',
      [...BUILTINS, 'Office*', 'Weekends off (copy)'],
    ],
    [
      'Delete removes the set and the default it was',
      async () => {
        press('Office', 'Delete');
        await act(async () => {});
        expect(asked.titles).toEqual(['Delete the holiday set “Office”?']);
      },
      [],
      null,
      BUILTINS,
    ],
    [
      'Clear default keeps every set',
      () => {
        fireEvent.click(screen.getByRole('button', { name: 'Clear default' }));
      },
      [['custom-N', 'Office', ['2026-01-01']]],
      null,
      [...BUILTINS, 'Office'],
    ],
  ])('%s', async (_name, act_, sets, defaultId, shown) => {
    render(<ProjectPlanSection ctx={{ go: () => {} } as unknown as SettingsContext} />);
    expect(listed()).toEqual([...BUILTINS, 'Office*']);
    await act_();
    expect(saved()).toEqual(sets);
    expect(localStorage.getItem(DEFAULT_PROFILE_KEY)).toBe(defaultId);
    expect(listed()).toEqual(shown);
  });
});
