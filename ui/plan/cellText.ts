// The small text syntaxes of a plan's cells: dates as typed and shown, and the
// predecessor lists.
import type { DependencyType, PlanDependency } from './types';

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const MONTH_LABELS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function monthOf(word: string): number | null {
  const i = MONTHS.indexOf(word.slice(0, 3).toLowerCase());
  return i < 0 ? null : i + 1;
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

const YMD = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})$/;
const DM = /^(\d{1,2})\/(\d{1,2})$/;
const D_MONTH = /^(\d{1,2})\s*([A-Za-z]{3,})(?:\s+(\d{4}))?$/;
const MONTH_D = /^([A-Za-z]{3,})\s*(\d{1,2})(?:\s+(\d{4}))?$/;

/** A typed date as ISO, or null. The year comes from the year source when not typed. */
export function parseDateInput(text: string, yearSource?: string | null, now: Date = new Date()): string | null {
  const t = String(text ?? '').trim();
  if (t === '') return null;
  const src = /^(\d{4})-/.exec(yearSource ?? '');
  const year = src ? src[1] : String(now.getFullYear()).padStart(4, '0');
  let m = YMD.exec(t);
  if (m) return `${m[1]}-${two(Number(m[2]))}-${two(Number(m[3]))}`;
  m = DM.exec(t);
  if (m) return `${year}-${two(Number(m[2]))}-${two(Number(m[1]))}`;
  m = D_MONTH.exec(t);
  if (m && monthOf(m[2]) !== null) return `${m[3] ?? year}-${two(monthOf(m[2])!)}-${two(Number(m[1]))}`;
  m = MONTH_D.exec(t);
  if (m && monthOf(m[1]) !== null) return `${m[3] ?? year}-${two(monthOf(m[1])!)}-${two(Number(m[2]))}`;
  return null;
}

export function formatPlanDate(iso: string, format: 'iso' | 'dmy'): string {
  if (format !== 'dmy') return iso;
  const m = /^(\d+)-(\d+)-(\d+)$/.exec(iso);
  if (!m) return iso;
  const month = Number(m[2]);
  const label = month >= 1 && month <= 12 ? MONTH_LABELS[month - 1] : String(month);
  return `${Number(m[3])} ${label} ${m[1]}`;
}

const PRED = /^(\d+)\s*(FS|SS|FF|SF)?\s*(?:([+-])\s*(\d+))?$/i;

export function parsePredecessors(text: string): PlanDependency[] {
  const out: PlanDependency[] = [];
  for (const part of String(text ?? '').split(',')) {
    const m = PRED.exec(part.trim());
    if (!m) continue;
    const lag = m[3] ? Number(m[4]) * (m[3] === '-' ? -1 : 1) : 0;
    out.push({ on: Number(m[1]), type: (m[2]?.toUpperCase() as DependencyType) ?? 'FS', lag });
  }
  return out;
}

export function formatPredecessors(list: PlanDependency[] | null | undefined): string {
  if (!list) return '';
  return list
    .map((d) => {
      const lag = d.lag > 0 ? `+${d.lag}` : d.lag < 0 ? `${d.lag}` : '';
      const type = d.type !== 'FS' || d.lag !== 0 ? d.type : '';
      return `${d.on}${type}${lag}`;
    })
    .join(', ');
}

/** The leading whole number of a cell, as a decimal integer prefix is read; null when there is none. */
export function leadingInt(text: string): number | null {
  // Most cells are plain digits: read those without a regular expression.
  let i = 0;
  while (i < text.length && text.charCodeAt(i) >= 48 && text.charCodeAt(i) <= 57) i++;
  if (i > 0) return Number(i === text.length ? text : text.slice(0, i));
  const m = /^\s*([+-]?\d+)/.exec(text);
  return m ? Number(m[1]) : null;
}
