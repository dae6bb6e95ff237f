// The settings dialog's Project Plan section: the holiday sets plans use, the one
// new plans start with, and a form for the user's own sets.
import { useState } from 'react';
import { BackToPlugins } from '../settings/basicSections';
import { registerSettingsSection, type SettingsContext } from '../settings/sections';
import { confirmAsk } from '../workspace/prompt';
import { formatHolidayLines, holidayLinesStatus, parseHolidayLines } from './holidayLines';
import {
  deleteHolidayProfile,
  getDefaultProfileId,
  listHolidayProfiles,
  saveHolidayProfile,
  setDefaultProfileId,
  type HolidayProfile,
} from './holidays';

export const WEEKDAY_BOXES: ReadonlyArray<[string, number]> = [
  ['Mon', 1],
  ['Tue', 2],
  ['Wed', 3],
  ['Thu', 4],
  ['Fri', 5],
  ['Sat', 6],
  ['Sun', 0],
];

interface Form {
  id: string | null;
  name: string;
  workdays: number[];
  text: string;
}

const NEW_FORM: Form = { id: null, name: '', workdays: [1, 2, 3, 4, 5], text: '' };

const PLACEHOLDER = "One per line, a single date or a range:\n2026-01-01, New Year's Day\n2026-04-13..2026-04-15, Songkran";

export function ProjectPlanSection({ ctx }: { ctx: SettingsContext }) {
  const [, setVersion] = useState(0);
  const [form, setForm] = useState<Form>(NEW_FORM);
  const reread = () => setVersion((v) => v + 1);
  const profiles = listHolidayProfiles();
  const defaultId = getDefaultProfileId();
  const hasDefault = profiles.some((p) => p.id === defaultId);
  const lines = parseHolidayLines(form.text);
  const warn = lines.badLines.length > 0 || lines.tooLong.length > 0;
  const editing = form.id !== null;

  const edit = (p: HolidayProfile, copy: boolean) =>
    setForm({
      id: copy ? null : p.id,
      name: copy ? `${p.name} (copy)` : p.name,
      workdays: [...p.workdays],
      text: formatHolidayLines(p.holidays),
    });
  const save = () => {
    const name = form.name.trim();
    if (!name) return;
    saveHolidayProfile({
      id: form.id ?? `custom-${Date.now()}`,
      name,
      builtin: false,
      workdays: [...form.workdays].sort((a, b) => a - b),
      holidays: lines.items,
    });
    setForm(NEW_FORM);
    reread();
  };
  const remove = async (p: HolidayProfile) => {
    const yes = await confirmAsk({
      title: `Delete the holiday set “${p.name}”?`,
      detail: 'Plans that already use it keep their dates. Only the saved set is deleted.',
      confirmLabel: 'Delete',
      danger: true,
    });
    if (!yes) return;
    deleteHolidayProfile(p.id);
    if (form.id === p.id) setForm(NEW_FORM);
    reread();
  };

  return (
    <section className="settings-section plan-settings">
      <BackToPlugins ctx={ctx} />
      <h2>Project Plan</h2>
      <p className="settings-hint">
        Holidays and working days for your project plans. A plan skips these days when it works out dates. New plans start with the set marked Default. To use
        another set in a plan, pick it from the plan’s <strong>Holidays</strong> button; it replaces the holidays that plan has.
      </p>
      <fieldset className="settings-card">
        <legend className="settings-card-title">Holiday sets</legend>
        {profiles.map((p) => {
          const n = p.holidays.length;
          const isDefault = p.id === defaultId;
          return (
            <div key={p.id} className="plan-set-row" data-set-id={p.id}>
              <div>
                <div>
                  <span className="plan-set-name">{p.name}</span>
                  {isDefault ? <span className="plan-set-badge">Default</span> : null}
                </div>
                <div className="settings-hint">
                  {n} {n === 1 ? 'day' : 'days'}
                  {p.builtin ? ', comes with Penrik' : ''}
                </div>
              </div>
              <div className="plan-set-actions">
                {isDefault ? null : (
                  <button
                    type="button"
                    onClick={() => {
                      setDefaultProfileId(p.id);
                      reread();
                    }}
                  >
                    Set as default
                  </button>
                )}
                <button type="button" onClick={() => edit(p, p.builtin)}>
                  {p.builtin ? 'Copy and edit' : 'Edit'}
                </button>
                {p.builtin ? null : (
                  <button type="button" onClick={() => void remove(p)}>
                    Delete
                  </button>
                )}
              </div>
            </div>
          );
        })}
        <p className="settings-hint">{hasDefault ? 'New plans start with the set marked Default.' : 'New plans start with no holidays.'}</p>
        {hasDefault ? (
          <button
            type="button"
            onClick={() => {
              setDefaultProfileId(null);
              reread();
            }}
          >
            Clear default
          </button>
        ) : null}
      </fieldset>
      <fieldset className="settings-card">
        <legend className="settings-card-title">{editing ? 'Edit set' : 'Make a new set'}</legend>
        <label className="settings-row">
          <span className="settings-label">Name</span>
          <input type="text" value={form.name} placeholder="e.g. Bangkok office 2026" onChange={(e) => setForm({ ...form, name: e.target.value })} />
        </label>
        <div className="settings-row" role="group" aria-label="Working days">
          <span className="settings-label">Working days</span>
          {WEEKDAY_BOXES.map(([label, day]) => (
            <label key={day} className="plan-weekday">
              <input
                type="checkbox"
                checked={form.workdays.includes(day)}
                onChange={(e) =>
                  setForm({ ...form, workdays: e.target.checked ? [...form.workdays, day] : form.workdays.filter((d) => d !== day) })
                }
              />
              {label}
            </label>
          ))}
        </div>
        <textarea
          className="plan-holiday-text"
          rows={6}
          aria-label="Holidays"
          placeholder={PLACEHOLDER}
          value={form.text}
          onChange={(e) => setForm({ ...form, text: e.target.value })}
        />
        <p className={warn ? 'settings-warning' : 'settings-hint'} role="status">
          {holidayLinesStatus(lines)}
        </p>
        <div className="plan-set-actions">
          <button type="button" className="plan-primary" disabled={form.name.trim() === ''} onClick={save}>
            {editing ? 'Save changes' : 'Save set'}
          </button>
          {editing || form.name !== '' || form.text !== '' ? (
            <button type="button" onClick={() => setForm(NEW_FORM)}>
              Cancel
            </button>
          ) : null}
        </div>
      </fieldset>
    </section>
  );
}

let registered = false;

/** Adds the Project Plan section to the settings dialog. */
export function registerPlanSettingsSection(): void {
  if (registered) return;
  registered = true;
  registerSettingsSection({ id: 'plan', render: (ctx) => <ProjectPlanSection ctx={ctx} /> });
}
