import { beforeEach, describe, expect, it } from 'vitest';
import {
  BUILTIN_HOLIDAY_PROFILES,
  DEFAULT_PROFILE_KEY,
  PROFILES_KEY,
  defaultHolidayProfile,
  deleteHolidayProfile,
  findHolidayProfile,
  getDefaultProfileId,
  listHolidayProfiles,
  matchHolidayProfile,
  saveHolidayProfile,
  setDefaultProfileId,
  type HolidayProfile,
} from './holidays';

const mine = (id: string, name = id): HolidayProfile => ({
  id,
  name,
  builtin: true,
  workdays: [1, 2, 3],
  holidays: [{ date: '2026-05-05', name: 'x' }],
});

beforeEach(() => localStorage.clear());

describe('holiday sets', () => {
  it('come with the three built-in sets, the Thai one with its 19 days in order', () => {
    expect(BUILTIN_HOLIDAY_PROFILES.map((p) => [p.id, p.name, p.workdays.join(''), p.holidays.length])).toEqual([
      ['th-bot-2569', 'Thailand (Bank of Thailand 2026)', '12345', 19],
      ['weekends-only', 'Weekends off', '12345', 0],
      ['none-7day', 'No holidays (7-day week)', '0123456', 0],
    ]);
    const thai = BUILTIN_HOLIDAY_PROFILES[0].holidays;
    expect(thai[0]).toEqual({ date: '2026-01-01', name: 'วันขึ้นปีใหม่' });
    expect(thai[18]).toEqual({ date: '2026-12-31', name: 'วันสิ้นปี' });
    expect(thai.map((h) => h.date)).toEqual([...thai.map((h) => h.date)].sort());
  });

  it('saves user sets at the end, replacing one of the same id, and never as built in', () => {
    saveHolidayProfile(mine('custom-1'));
    saveHolidayProfile(mine('custom-2'));
    saveHolidayProfile(mine('custom-1', 'renamed'));
    expect(listHolidayProfiles().slice(3).map((p) => [p.id, p.name, p.builtin])).toEqual([
      ['custom-2', 'custom-2', false],
      ['custom-1', 'renamed', false],
    ]);
    saveHolidayProfile(mine('weekends-only', 'shadow'));
    expect(findHolidayProfile('weekends-only')?.name).toBe('Weekends off');
    expect(findHolidayProfile('')).toBeUndefined();
  });

  it.each([['not json'], ['{"a":1}'], ['[1, null, {"name":"no id"}]'], ['']])('reads %j as no user sets', (raw) => {
    localStorage.setItem(PROFILES_KEY, raw);
    expect(listHolidayProfiles()).toHaveLength(3);
  });

  it('reads damaged records without handing out non-lists', () => {
    localStorage.setItem(PROFILES_KEY, '[{"id":"custom-9","workdays":"x","holidays":[null,{"date":"2026-01-01"}]}]');
    const p = findHolidayProfile('custom-9')!;
    expect(p.workdays).toEqual([]);
    expect(p.holidays).toEqual([{ date: '2026-01-01' }]);
    expect(matchHolidayProfile({ workdays: [1], holidays: [] })).toBeUndefined();
  });

  it('clears the default when the default set is deleted', () => {
    saveHolidayProfile(mine('custom-1'));
    setDefaultProfileId('custom-1');
    expect(defaultHolidayProfile()?.id).toBe('custom-1');
    deleteHolidayProfile('custom-1');
    expect(localStorage.getItem(DEFAULT_PROFILE_KEY)).toBeNull();
    expect(getDefaultProfileId()).toBeNull();
    expect(defaultHolidayProfile()).toBeUndefined();
  });

  it.each([
    [[1, 2, 3, 4, 5], [], 'weekends-only'],
    [[5, 4, 3, 2, 1], BUILTIN_HOLIDAY_PROFILES[0].holidays.map((h) => h.date).reverse(), 'th-bot-2569'],
    [[0, 1, 2, 3, 4, 5, 6], [], 'none-7day'],
    [[1, 2, 3], [], undefined],
  ])('matches working days %j with their holidays', (workdays, holidays, want) => {
    expect(matchHolidayProfile({ workdays, holidays })).toBe(want);
  });
});
