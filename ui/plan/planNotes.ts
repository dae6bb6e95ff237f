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

/** White space within a line. */
const SPACE_RUN = /[^\S\n]*/y;

/** Where the white space of the line going on from `from` ends (its end or its first other character). */
function pastSpace(text: string, from: number): number {
  SPACE_RUN.lastIndex = from;
  SPACE_RUN.test(text);
  return SPACE_RUN.lastIndex;
}

export function parsePlanNotes(body: string): Record<number, PlanDetails> {
  const out: Record<number, PlanDetails> = {};
  let id: number | null = null;
  let field: keyof PlanDetails | null = null;
  // The current field's lines: where the first starts, where the first that is not
  // blank starts, where the last ends (-1 before there is one), and whether one starts
  // with a backslash. Without such a line nothing is unescaped, so the field's text is
  // the body's own run of lines from the first that is not blank.
  let from = -1;
  let first = -1;
  let to = -1;
  let escaped = false;
  const flush = () => {
    if (id !== null && field !== null) {
      out[id] = out[id] ?? emptyDetails();
      out[id][field] = first < 0 ? '' : escaped ? fieldText(body.slice(from, to).split('\n')) : body.slice(first, to).trimEnd();
    }
    from = first = to = -1;
    escaped = false;
  };
  for (let start = 0; ; ) {
    const nl = body.indexOf('\n', start);
    const end = nl < 0 ? body.length : nl;
    // Only a line starting with "#" can open a section or a field.
    const at = pastSpace(body, start);
    const t = at < end && body.charCodeAt(at) === 35 ? body.slice(start, end).trim() : '';
    const section = t === '' ? null : /^##[ \t]+(\d+)$/.exec(t);
    const title = t === '' || section ? null : /^###[ \t]+(.+)$/.exec(t);
    if (section) {
      flush();
      id = Number(section[1]);
      field = null;
    } else if (title) {
      flush();
      field = TITLES[title[1].trim().toLowerCase()] ?? null;
    } else if (field !== null) {
      if (from < 0) from = start;
      if (at < end) {
        if (first < 0) first = start;
        if (body.charCodeAt(at) === 92) escaped = true;
      }
      to = end;
    }
    if (nl < 0) break;
    start = nl + 1;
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
