// The settings block of a plan: a forgiving reader of its "key: value" lines and
// the writer that puts them back in a fixed order.
import { PLAN_FORMAT_VERSION, defaultPlanConfig, idKeys, type PlanConfig, type PlanDependency } from './types';

export type PlanValue = null | boolean | number | string | PlanValue[] | { [key: string]: PlanValue };

class Reader {
  i = 0;
  constructor(readonly s: string) {}
  skipWs(): void {
    while (this.i < this.s.length && isSpace(this.s.charCodeAt(this.i))) this.i++;
  }
  /** Moves to the next of the stop characters, or the end; answers the text passed over. */
  scanTo(a: number, b: number, c: number): string {
    const from = this.i;
    const s = this.s;
    let i = from;
    for (; i < s.length; i++) {
      const ch = s.charCodeAt(i);
      if (ch === a || ch === b || ch === c) break;
    }
    this.i = i;
    return s.slice(from, i);
  }
}

const OTHER_SPACE = /\s/;

/** Whether a UTF-16 unit is white space as regular expressions read \s. */
function isSpace(c: number): boolean {
  if (c === 32 || (c >= 9 && c <= 13)) return true;
  return c > 127 && OTHER_SPACE.test(String.fromCharCode(c));
}

const COLON = 58;
const COMMA = 44;
const CLOSE_BRACE = 125;
const CLOSE_BRACKET = 93;

function readValue(r: Reader): PlanValue {
  r.skipWs();
  const c = r.s[r.i];
  if (c === '{') {
    r.i++;
    const obj: { [key: string]: PlanValue } = {};
    for (;;) {
      r.skipWs();
      if (r.i >= r.s.length) return obj;
      if (r.s[r.i] === '}') {
        r.i++;
        return obj;
      }
      if (r.s[r.i] === ',') {
        r.i++;
        continue;
      }
      let key: string;
      if (r.s[r.i] === '"' || r.s[r.i] === "'") {
        key = readQuoted(r);
      } else {
        key = r.scanTo(COLON, COMMA, CLOSE_BRACE).trim();
      }
      r.skipWs();
      if (r.s[r.i] === ':') {
        r.i++;
        obj[key] = readValue(r);
      } else if (key !== '') {
        obj[key] = null;
      }
    }
  }
  if (c === '[') {
    r.i++;
    const list: PlanValue[] = [];
    for (;;) {
      r.skipWs();
      if (r.i >= r.s.length) return list;
      if (r.s[r.i] === ']') {
        r.i++;
        return list;
      }
      if (r.s[r.i] === ',') {
        r.i++;
        continue;
      }
      const before = r.i;
      list.push(readValue(r));
      if (r.i === before) r.i++;
    }
  }
  if (c === '"' || c === "'") return readQuoted(r);
  return scalar(r.scanTo(COMMA, CLOSE_BRACE, CLOSE_BRACKET).trim());
}

function readQuoted(r: Reader): string {
  const q = r.s[r.i++];
  const end = r.s.indexOf(q, r.i);
  const text = end < 0 ? r.s.slice(r.i) : r.s.slice(r.i, end);
  r.i = end < 0 ? r.s.length : end + 1;
  return text;
}

/** Whether the text is an optional minus and one or more ASCII digits. */
function isInteger(t: string): boolean {
  let i = t.charCodeAt(0) === 45 ? 1 : 0;
  if (i >= t.length) return false;
  for (; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (c < 48 || c > 57) return false;
  }
  return true;
}

function scalar(t: string): PlanValue {
  if (t === '') return null;
  if (isInteger(t)) return Number(t);
  if (t === 'true') return true;
  if (t === 'false') return false;
  if (/^[+-]?\d*\.\d+$/.test(t) || /^[+-]?\d+\.$/.test(t)) return Number(t);
  return t;
}

/** The value of one setting; never fails. */
export function parsePlanValue(text: string): PlanValue {
  return readValue(new Reader(text));
}

function asInt(v: PlanValue | undefined): number | null {
  if (typeof v === 'number') return Number.isInteger(v) ? v : null;
  if (typeof v === 'string' && isInteger(v.trim())) return Number(v.trim());
  return null;
}

function isObject(v: PlanValue | undefined): v is { [key: string]: PlanValue } {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const DAY_NAMES = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];

function asText(v: PlanValue): string {
  if (v === null) return '';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

function readView(v: PlanValue, config: PlanConfig): void {
  if (!isObject(v)) return;
  const view = { ...defaultPlanConfig().view };
  if (v.zoom === 'day' || v.zoom === 'week' || v.zoom === 'month') view.zoom = v.zoom;
  view.critical = v.critical === true;
  if (isObject(v.cols)) {
    const cols: Record<string, number> = {};
    for (const [k, w] of Object.entries(v.cols)) {
      const n = asInt(w);
      if (n !== null) cols[k] = n;
    }
    if (Object.keys(cols).length > 0) view.cols = cols;
  }
  if (Array.isArray(v.colOrder)) view.colOrder = v.colOrder.map(asText);
  if (Array.isArray(v.hidden)) view.hidden = v.hidden.map(asText);
  const taskW = asInt(v.taskW);
  if (taskW !== null) view.taskW = taskW;
  view.links = v.links !== false;
  view.pct = v.pct !== false;
  view.res = v.res === true;
  if (Array.isArray(v.collapsed)) {
    view.collapsed = v.collapsed.map(asInt).filter((n): n is number => n !== null);
  }
  if (isObject(v.colors)) {
    const colors: Record<number, string> = {};
    for (const [k, c] of Object.entries(v.colors)) {
      const id = asInt(k);
      if (id !== null && typeof c === 'string' && c !== '') colors[id] = c;
    }
    if (Object.keys(colors).length > 0) view.colors = colors;
  }
  config.view = view;
}

function readDeps(list: PlanValue): PlanDependency[] {
  if (!Array.isArray(list)) return [];
  const out: PlanDependency[] = [];
  for (const d of list) {
    if (!isObject(d)) continue;
    const on = asInt(d.on);
    if (on === null) continue;
    const type = d.type === 'SS' || d.type === 'FF' || d.type === 'SF' ? d.type : 'FS';
    out.push({ on, type, lag: asInt(d.lag) ?? 0 });
  }
  return out;
}

// The tree and the links of a large plan fill most of its settings block. Written as
// the writer writes them, they are read straight from the text into their lists, with
// no value built first and no string cut out per number; any other form returns null
// and is read by the general reader above, which gives the same lists for this form.

/** An id key as the writer writes it (no sign, no leading zero, short enough to index an array); null otherwise. */
function idKey(r: Reader): number | null {
  const s = r.s;
  let i = r.i;
  let n = 0;
  for (; i < s.length && i - r.i < 9; i++) {
    const c = s.charCodeAt(i);
    if (c < 48 || c > 57) break;
    n = n * 10 + (c - 48);
  }
  const len = i - r.i;
  if (len === 0 || (len > 1 && s.charCodeAt(r.i) === 48)) return null;
  r.i = i;
  return n;
}

/** A whole number of up to 15 digits with an optional minus, as `scalar` reads it; null otherwise. */
function plainInt(r: Reader): number | null {
  const s = r.s;
  let i = r.i;
  const minus = s.charCodeAt(i) === 45;
  if (minus) i++;
  const from = i;
  let n = 0;
  for (; i < s.length && i - from < 15; i++) {
    const c = s.charCodeAt(i);
    if (c < 48 || c > 57) break;
    n = n * 10 + (c - 48);
  }
  if (i === from) return null;
  r.i = i;
  return minus ? -n : n;
}

/** Whether the next character after white space is `c`; moves past it when it is. */
function eat(r: Reader, c: number): boolean {
  r.skipWs();
  if (r.s.charCodeAt(r.i) !== c) return false;
  r.i++;
  return true;
}

/** A field name and its colon after white space, as `{ on: ...` holds it. */
function eatName(r: Reader, name: string): boolean {
  r.skipWs();
  if (!r.s.startsWith(name, r.i)) return false;
  r.i += name.length;
  return eat(r, COLON);
}

/** One link as written: `{ on: 2, type: FF, lag: -1 }`. */
function plainDep(r: Reader): PlanDependency | null {
  if (!eat(r, 123) || !eatName(r, 'on')) return null;
  r.skipWs();
  const on = plainInt(r);
  if (on === null || !eat(r, COMMA) || !eatName(r, 'type')) return null;
  r.skipWs();
  const s = r.s;
  const from = r.i;
  while (r.i < s.length && ((s.charCodeAt(r.i) | 32) >= 97 && (s.charCodeAt(r.i) | 32) <= 122)) r.i++;
  if (r.i === from) return null;
  const two = r.i - from === 2 ? s.slice(from, r.i) : '';
  const type = two === 'SS' || two === 'FF' || two === 'SF' ? two : 'FS';
  if (!eat(r, COMMA) || !eatName(r, 'lag')) return null;
  r.skipWs();
  const lag = plainInt(r);
  if (lag === null || !eat(r, CLOSE_BRACE)) return null;
  return { on, type, lag };
}

/**
 * `{ id: [item, ...], ... }` as the writer writes it, each list set into `into` under its
 * id (later ones winning); false as soon as the text strays from that form.
 */
function readIdLists<T>(text: string, item: (r: Reader) => T | null, into: Record<number, T[]>): boolean {
  const r = new Reader(text);
  if (!eat(r, 123)) return false;
  if (!eat(r, CLOSE_BRACE)) {
    for (;;) {
      r.skipWs();
      const id = idKey(r);
      if (id === null || !eat(r, COLON) || !eat(r, 91)) return false;
      const list: T[] = [];
      if (!eat(r, CLOSE_BRACKET)) {
        for (;;) {
          r.skipWs();
          const v = item(r);
          if (v === null) return false;
          list.push(v);
          if (eat(r, CLOSE_BRACKET)) break;
          if (!eat(r, COMMA)) return false;
        }
      }
      into[id] = list;
      if (eat(r, CLOSE_BRACE)) break;
      if (!eat(r, COMMA)) return false;
    }
  }
  r.skipWs();
  return r.i === text.length;
}

/** Reads the body of a settings block, appending what it notices to the warnings. */
export function parsePlanConfig(body: string, warnings: string[]): PlanConfig {
  const config = defaultPlanConfig();
  let versionRead = 1;
  for (const rawLine of body.split('\n')) {
    const hash = rawLine.indexOf('#');
    const line = (hash < 0 ? rawLine : rawLine.slice(0, hash)).trim();
    const m = /^([A-Za-z][A-Za-z0-9_]*):\s*(.*)$/.exec(line);
    if (!m) continue;
    const key = m[1];
    if (key === 'tree') {
      const tree = { ...config.tree };
      if (readIdLists(m[2], plainInt, tree)) {
        config.tree = tree;
        continue;
      }
    } else if (key === 'deps') {
      const deps = { ...config.deps };
      if (readIdLists(m[2], plainDep, deps)) {
        config.deps = deps;
        continue;
      }
    }
    const value = parsePlanValue(m[2]);
    switch (key) {
      case 'version': {
        const n = asInt(value);
        if (n !== null && n > 0) versionRead = n;
        break;
      }
      case 'start':
        if (typeof value === 'string') config.start = value;
        break;
      case 'workdays':
        if (Array.isArray(value)) {
          config.workdays = value
            .map((d) => DAY_NAMES.indexOf(asText(d).slice(0, 3).toLowerCase()))
            .filter((n) => n >= 0);
        }
        break;
      case 'holidays':
        if (Array.isArray(value)) config.holidays = value.map(asText);
        break;
      case 'dateFormat':
        if (value === 'dmy' || value === 'iso') config.dateFormat = value;
        break;
      case 'view':
        readView(value, config);
        break;
      case 'tree':
        if (isObject(value)) {
          const tree = { ...config.tree };
          for (const [k, kids] of Object.entries(value)) {
            const id = asInt(k);
            if (id === null || !Array.isArray(kids)) continue;
            tree[id] = kids.map(asInt).filter((n): n is number => n !== null);
          }
          config.tree = tree;
        }
        break;
      case 'deps':
        if (isObject(value)) {
          const deps = { ...config.deps };
          for (const [k, list] of Object.entries(value)) {
            const id = asInt(k);
            if (id !== null) deps[id] = readDeps(list);
          }
          config.deps = deps;
        }
        break;
      default:
        break;
    }
  }
  if (config.start === '') warnings.push('No start date in the plan block, so today is used');
  if (versionRead > PLAN_FORMAT_VERSION) {
    warnings.push(
      `This plan was made with a newer Penrik (format v${versionRead}). Saving over it may drop fields this version does not know`,
    );
  }
  config.version = PLAN_FORMAT_VERSION;
  return config;
}

/** The body of a settings block. */
export function writePlanConfig(config: PlanConfig): string {
  const v = config.view;
  const lines = [
    `version: ${PLAN_FORMAT_VERSION}`,
    `start: ${config.start}`,
    `workdays: [${config.workdays.map((d) => DAY_NAMES[d]).join(', ')}]`,
    `holidays: [${config.holidays.join(', ')}]`,
  ];
  let view = `view: { zoom: ${v.zoom}, critical: ${v.critical ? 'true' : 'false'}`;
  if (v.cols && Object.keys(v.cols).length > 0) {
    view += `, cols: { ${Object.entries(v.cols)
      .map(([k, w]) => `${k}: ${Math.round(w)}`)
      .join(', ')} }`;
  }
  if (v.colOrder) view += `, colOrder: [${v.colOrder.join(', ')}]`;
  if (v.hidden) view += `, hidden: [${v.hidden.join(', ')}]`;
  if (v.taskW) view += `, taskW: ${Math.round(v.taskW)}`;
  if (!v.links) view += ', links: false';
  if (!v.pct) view += ', pct: false';
  if (v.res) view += ', res: true';
  if (v.collapsed) view += `, collapsed: [${v.collapsed.join(', ')}]`;
  if (v.colors && Object.keys(v.colors).length > 0) {
    view += `, colors: { ${idKeys(v.colors)
      .map((id) => `${id}: ${v.colors![id]}`)
      .join(', ')} }`;
  }
  lines.push(`${view} }`);
  const parents = idKeys(config.tree).filter((id) => config.tree[id]?.length > 0);
  if (parents.length > 0) {
    lines.push(`tree: { ${parents.map((id) => `${id}: [${config.tree[id].join(', ')}]`).join(', ')} }`);
  }
  const waiting = idKeys(config.deps).filter((id) => config.deps[id]?.length > 0);
  if (waiting.length > 0) {
    lines.push(
      `deps: { ${waiting
        .map((id) => `${id}: [${config.deps[id].map((d) => `{ on: ${d.on}, type: ${d.type}, lag: ${d.lag} }`).join(', ')}]`)
        .join(', ')} }`,
    );
  }
  if (config.dateFormat === 'dmy') lines.push('dateFormat: dmy');
  return lines.join('\n');
}
