// Plan model figures in Node, over the page's own plan modules, on a generated plan
// of 5,000 tasks (summaries to depth 4, links of all four types with lags, the Thai
// holiday set, Thai names, details on one task in ten):
//  - medians of parsePlan, schedulePlan and writePlan, each from nothing remembered
//    (as when the plan is first opened);
//  - one cell keystroke's cycle: editTaskField, write-back, parse and schedule, each
//    starting from what the previous keystroke left (as in the view), with a check
//    that its last answers equal ones made from nothing;
//  - "Add task" at the end of the plan and its undo, split into their parts;
//  - the floors, in the same run: splitting the same text into lines and cells, and
//    one shallow copy of each task (how fast this machine allocates just now).
// Goals: schedule under 20 ms, keystroke cycle under 25 ms, parse within 4x the floor.
// Each figure is measured in ROUNDS rounds (default 5) of RUNS timed runs (default 30):
// the figure printed is the median of the rounds' medians, with the lowest and highest
// round beside it, since one round on a busy machine can be twice another.
// Run: node bench/plan_model.mjs
import { loadavg } from 'node:os';
import { TASKS, bigPlanText, loadPlanModules } from './plan_fixture.mjs';

const RUNS = Number(process.env.RUNS ?? 30);
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const m = await loadPlanModules();
try {
  const { parsePlan, writePlan, schedulePlan, editTaskField, forgetPlanMemos, addTaskAfter, renumberTasks } = m;
  const text = bigPlanText(m);

  // --- timing ---------------------------------------------------------------------------
  // Each figure is the median wall time; the processor time this process spent on it
  // (all its threads, the collector's included) is kept beside it, as on a loaded
  // machine the wall time also holds the time other processes ran.
  const cpu = new Map();
  const median = (fn) => {
    fn();
    const times = [];
    const used = [];
    for (let i = 0; i < RUNS; i++) {
      const c0 = process.cpuUsage();
      const t0 = performance.now();
      fn();
      times.push(performance.now() - t0);
      const c = process.cpuUsage(c0);
      used.push((c.user + c.system) / 1000);
    }
    times.sort((a, b) => a - b);
    used.sort((a, b) => a - b);
    const wall = times[Math.floor(times.length / 2)];
    cpu.set(wall, used[Math.floor(used.length / 2)]);
    return wall;
  };
  const today = '2026-03-02';
  const parsed = parsePlan(text);
  if (!parsed.ok) throw new Error(parsed.error);

  const rounds = [];
  let current = text;
  let shown = parsePlan(current);
  let typed = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const floor = median(() => text.split('\n').map((l) => l.split('|')));
    // A second floor for this machine's allocation speed: one shallow copy of each task.
    const copyFloor = median(() => parsed.tasks.map((t) => ({ ...t })));
    const cold = (fn) => () => {
      forgetPlanMemos();
      fn();
    };
    const parse = median(cold(() => parsePlan(text)));
    const schedule = median(cold(() => schedulePlan(parsed.tasks, parsed.config, today)));
    const write = median(cold(() => writePlan(text, parsed, parsed.tasks, parsed.config, parsed.details)));
    forgetPlanMemos();
    // As in the view: the text read for the last paint is at hand, so one keystroke is
    // the edit, the write-back, the reading of the new text and its schedule.
    current = text;
    shown = parsePlan(current);
    const keystroke = median(() => {
      const state = { tasks: shown.tasks, config: shown.config };
      const row = shown.tasks[2500];
      const next = editTaskField(state, row.id, 'name', `${row.name}${typed++ % 10}`);
      current = writePlan(current, shown, next.tasks, next.config, shown.details);
      shown = parsePlan(current);
      schedulePlan(shown.tasks, shown.config, today);
    });
    rounds.push({ floor, copyFloor, parse, schedule, write, keystroke });
  }
  // "Add task" at the end of the plan, then its undo, as the view runs them: the
  // operation and renumbering, the write-back, the reading of the new text and its
  // schedule; the undo reads the text before and schedules it. Each part's median.
  const addParts = { operation: [], write: [], parse: [], schedule: [] };
  const undoParts = { parse: [], schedule: [] };
  {
    const timed = (list, fn) => {
      const t0 = performance.now();
      const out = fn();
      list.push(performance.now() - t0);
      return out;
    };
    let at = text;
    let p = parsePlan(at);
    schedulePlan(p.tasks, p.config, today);
    const texts = [at];
    for (let i = 0; i < RUNS; i++) {
      const after = i === 0 ? null : p.tasks[p.tasks.length - 1].id;
      const r = timed(addParts.operation, () => renumberTasks(addTaskAfter({ tasks: p.tasks, config: p.config }, after), p.details));
      at = timed(addParts.write, () => writePlan(at, p, r.tasks, r.config, r.details));
      texts.push(at);
      p = timed(addParts.parse, () => parsePlan(at));
      timed(addParts.schedule, () => schedulePlan(p.tasks, p.config, today));
    }
    for (let i = texts.length - 2; i >= 0; i--) {
      p = timed(undoParts.parse, () => parsePlan(texts[i]));
      timed(undoParts.schedule, () => schedulePlan(p.tasks, p.config, today));
    }
  }
  const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const parts = (o) =>
    Object.entries(o)
      .map(([k, xs]) => `${k} ${mid(xs).toFixed(2)} ms`)
      .join(', ');

  // The keystrokes' last answers against answers made from nothing.
  const warm = JSON.stringify([parsePlan(current), schedulePlan(shown.tasks, shown.config, today)]);
  forgetPlanMemos();
  const fresh = parsePlan(current);
  if (warm !== JSON.stringify([fresh, schedulePlan(fresh.tasks, fresh.config, today)])) {
    throw new Error('the keystroke cycle gave other answers than a fresh reading and schedule');
  }
  if (current !== writePlan(text, parsed, fresh.tasks, fresh.config, fresh.details)) {
    throw new Error('the keystroke cycle wrote another text than a fresh write');
  }

  const ms = (n) => `${n.toFixed(2)} ms [processor ${cpu.get(n)?.toFixed(2) ?? '?'} ms]`;
  // The median round of a figure, with the spread of all rounds.
  const pick = (key) => {
    const xs = rounds.map((r) => r[key]).sort((a, b) => a - b);
    return { at: xs[Math.floor(xs.length / 2)], low: xs[0], high: xs[xs.length - 1] };
  };
  const figure = (key) => {
    const f = pick(key);
    return `${ms(f.at)} (rounds ${f.low.toFixed(2)}-${f.high.toFixed(2)} ms)`;
  };
  const { at: floor } = pick('floor');
  const { at: copyFloor } = pick('copyFloor');
  const { at: parse } = pick('parse');
  const { at: schedule } = pick('schedule');
  console.log(`machine load average: ${loadavg().map((n) => n.toFixed(1)).join(', ')}`);
  console.log(`plan: ${TASKS} tasks, ${(Buffer.byteLength(text) / 1024).toFixed(0)} KiB, ${ROUNDS} rounds of ${RUNS} runs (medians)`);
  console.log(`floor (split into lines and cells): ${figure('floor')}`);
  console.log(`floor (one copy of each task): ${figure('copyFloor')}`);
  console.log(`parsePlan (first reading):    ${figure('parse')}  (${(parse / floor).toFixed(1)}x the floor; goal within 4x)`);
  console.log(`schedulePlan (from nothing): ${figure('schedule')}  (${(schedule / copyFloor).toFixed(1)}x the copy; goal under 20 ms)`);
  console.log(`writePlan (from nothing):    ${figure('write')}`);
  console.log(`keystroke cycle (edit, write, parse, schedule): ${figure('keystroke')}  (goal under 25 ms)`);
  console.log(`"Add task" at the end, medians of its parts: ${parts(addParts)}`);
  console.log(`its undo, medians of its parts: ${parts(undoParts)}`);
} finally {
  m.dispose();
}
