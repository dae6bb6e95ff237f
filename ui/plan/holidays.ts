// Holiday sets: named working weekdays and holiday dates that a plan takes in one
// step. The program's sets are fixed; the user's live in local storage. A plan
// stores only the bare weekdays and dates, never the set's name.
import { readRawPref, writeRawPref } from '../workspace/prefs';
import type { PlanConfig } from './types';

export interface Holiday {
  date: string;
  name: string;
}

export interface HolidayProfile {
  id: string;
  name: string;
  builtin: boolean;
  workdays: number[];
  holidays: Holiday[];
}

export const PROFILES_KEY = 'penrik.plan.holidayProfiles';
export const DEFAULT_PROFILE_KEY = 'penrik.plan.defaultProfileId';

const TH_2569: Holiday[] = [
  { date: '2026-01-01', name: 'วันขึ้นปีใหม่' },
  { date: '2026-01-02', name: 'หยุดพิเศษ (มติ ครม.)' },
  { date: '2026-03-03', name: 'มาฆบูชา' },
  { date: '2026-04-06', name: 'วันจักรี' },
  { date: '2026-04-13', name: 'สงกรานต์' },
  { date: '2026-04-14', name: 'สงกรานต์' },
  { date: '2026-04-15', name: 'สงกรานต์' },
  { date: '2026-05-01', name: 'วันแรงงาน' },
  { date: '2026-05-04', name: 'ฉัตรมงคล' },
  { date: '2026-06-01', name: 'ชดเชยวิสาขบูชา' },
  { date: '2026-06-03', name: 'วันเฉลิมฯ สมเด็จพระราชินี' },
  { date: '2026-07-28', name: 'วันเฉลิมฯ ร.10' },
  { date: '2026-07-29', name: 'อาสาฬหบูชา' },
  { date: '2026-08-12', name: 'วันแม่แห่งชาติ' },
  { date: '2026-10-13', name: 'วันนวมินทรมหาราช' },
  { date: '2026-10-23', name: 'ปิยมหาราช' },
  { date: '2026-12-07', name: 'ชดเชยวันพ่อแห่งชาติ' },
  { date: '2026-12-10', name: 'วันรัฐธรรมนูญ' },
  { date: '2026-12-31', name: 'วันสิ้นปี' },
];

export const BUILTIN_HOLIDAY_PROFILES: readonly HolidayProfile[] = [
  { id: 'th-bot-2569', name: 'Thailand (Bank of Thailand 2026)', builtin: true, workdays: [1, 2, 3, 4, 5], holidays: TH_2569 },
  { id: 'weekends-only', name: 'Weekends off', builtin: true, workdays: [1, 2, 3, 4, 5], holidays: [] },
  { id: 'none-7day', name: 'No holidays (7-day week)', builtin: true, workdays: [0, 1, 2, 3, 4, 5, 6], holidays: [] },
];

function readUserProfiles(): HolidayProfile[] {
  const raw = readRawPref(PROFILES_KEY);
  if (!raw) return [];
  let list: unknown;
  try {
    list = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out: HolidayProfile[] = [];
  for (const p of list) {
    if (typeof p !== 'object' || p === null || typeof (p as HolidayProfile).id !== 'string') continue;
    const rec = p as Partial<HolidayProfile>;
    // A damaged record keeps its id and name but never hands out non-lists.
    out.push({
      ...(rec as HolidayProfile),
      name: typeof rec.name === 'string' ? rec.name : rec.id!,
      builtin: false,
      workdays: Array.isArray(rec.workdays) ? rec.workdays.filter((w) => Number.isInteger(w)) : [],
      holidays: Array.isArray(rec.holidays)
        ? rec.holidays.filter((h): h is Holiday => typeof h === 'object' && h !== null && typeof h.date === 'string')
        : [],
    });
  }
  return out;
}

function writeUserProfiles(list: HolidayProfile[]): void {
  writeRawPref(PROFILES_KEY, JSON.stringify(list));
}

export function listHolidayProfiles(): HolidayProfile[] {
  return [...BUILTIN_HOLIDAY_PROFILES, ...readUserProfiles()];
}

export function findHolidayProfile(id: string | null | undefined): HolidayProfile | undefined {
  if (!id) return undefined;
  return listHolidayProfiles().find((p) => p.id === id);
}

export function saveHolidayProfile(profile: HolidayProfile): void {
  const rest = readUserProfiles().filter((p) => p.id !== profile.id);
  writeUserProfiles([...rest, { ...profile, builtin: false }]);
}

export function deleteHolidayProfile(id: string): void {
  writeUserProfiles(readUserProfiles().filter((p) => p.id !== id));
  if (getDefaultProfileId() === id) setDefaultProfileId(null);
}

export function getDefaultProfileId(): string | null {
  return readRawPref(DEFAULT_PROFILE_KEY);
}

export function setDefaultProfileId(id: string | null | undefined): void {
  if (id) {
    writeRawPref(DEFAULT_PROFILE_KEY, id);
    return;
  }
  try {
    window.localStorage.removeItem(DEFAULT_PROFILE_KEY);
  } catch {
    /* nothing stored, or storage refused */
  }
}

export function defaultHolidayProfile(): HolidayProfile | undefined {
  return findHolidayProfile(getDefaultProfileId());
}

function signature(workdays: number[], dates: string[]): string {
  return `${[...workdays].sort((a, b) => a - b).join(',')}|${[...dates].sort().join(',')}`;
}

export function matchHolidayProfile(config: Pick<PlanConfig, 'workdays' | 'holidays'>): string | undefined {
  const want = signature(config.workdays, config.holidays);
  return listHolidayProfiles().find(
    (p) =>
      signature(
        p.workdays,
        p.holidays.map((h) => h.date),
      ) === want,
  )?.id;
}

export function applyHolidayProfile(config: PlanConfig, profile: HolidayProfile): PlanConfig {
  return { ...config, workdays: [...profile.workdays], holidays: profile.holidays.map((h) => h.date) };
}
