// The notes block: the longer per-task details, one "## id" section per task with
// "### Title" fields. A field line that would read as a section, a field or the
// block's closing fence is written with one more backslash in front, which the
// reader takes off again, so no text a user types can break the block.
import type { PlanDetails } from './types';

const FIELDS: Array<[keyof PlanDetails, string]> = [
  ['description', 'Description'],
  ['output', 'Output'],
  ['acceptance', 'Acceptance Criteria'],
  ['risk', 'Risk'],
];

const TITLES: Record<string, keyof PlanDetails> = {
  description: 'description',
  output: 'output',
  'acceptance criteria': 'acceptance',
  acceptance: 'acceptance',
  risk: 'risk',
};

const NEEDS_ESCAPE = /^\\*(#|```)/;

function emptyDetails(): PlanDetails {
  return { description: '', output: '', acceptance: '', risk: '' };
}

export function detailsAreEmpty(d: PlanDetails | undefined): boolean {
  return !d || FIELDS.every(([k]) => (d[k] ?? '').trim() === '');
}

function unescapeLine(line: string): string {
  const body = line.trimStart();
  if (body.startsWith('\\') && NEEDS_ESCAPE.test(body)) return line.slice(0, line.length - body.length) + body.slice(1);
  return line;
}

function escapeLine(line: string): string {
  const body = line.trimStart();
  return NEEDS_ESCAPE.test(body) ? `${line.slice(0, line.length - body.length)}\\${body}` : line;
}

function fieldText(lines: string[]): string {
  let from = 0;
  while (from < lines.length && lines[from].trim() === '') from++;
  return lines.slice(from).map(unescapeLine).join('\n').trimEnd();
}

export function parsePlanNotes(body: string): Record<number, PlanDetails> {
  const out: Record<number, PlanDetails> = {};
  let id: number | null = null;
  let field: keyof PlanDetails | null = null;
  let buf: string[] = [];
  const flush = () => {
    if (id !== null && field !== null) {
      out[id] = out[id] ?? emptyDetails();
      out[id][field] = fieldText(buf);
    }
    buf = [];
  };
  for (const line of body.split('\n')) {
    const t = line.trim();
    const section = /^##[ \t]+(\d+)$/.exec(t);
    if (section) {
      flush();
      id = Number(section[1]);
      field = null;
      continue;
    }
    const title = /^###[ \t]+(.+)$/.exec(t);
    if (title) {
      flush();
      field = TITLES[title[1].trim().toLowerCase()] ?? null;
      continue;
    }
    if (field !== null) buf.push(line);
  }
  flush();
  for (const key of Object.keys(out)) {
    if (detailsAreEmpty(out[Number(key)])) delete out[Number(key)];
  }
  return out;
}

/** The notes block body for the tasks in table order; empty when no task has details. */
export function writePlanNotes(details: Record<number, PlanDetails>, ids: number[]): string {
  const pieces: string[] = [];
  const seen = new Set<number>();
  for (const id of ids) {
    if (seen.has(id)) continue;
    seen.add(id);
    const d = details[id];
    if (detailsAreEmpty(d)) continue;
    pieces.push(`## ${id}`);
    for (const [key, title] of FIELDS) {
      const text = (d[key] ?? '').trim();
      if (text !== '') pieces.push(`### ${title}\n${text.split('\n').map(escapeLine).join('\n')}`);
    }
  }
  return pieces.join('\n\n');
}
