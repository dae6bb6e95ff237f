// Plan model figures in Node, over the page's own plan modules, on a generated plan
// of 5,000 tasks (summaries to depth 4, links of all four types with lags, the Thai
// holiday set, Thai names, details on one task in ten):
//  - medians of parsePlan, schedulePlan and writePlan;
//  - one cell keystroke's cycle: editTaskField, write-back, parse and schedule;
//  - the floor: splitting the same text into lines and cells, in the same run.
// Goals: schedule under 20 ms, keystroke cycle under 25 ms, parse within 4x the floor.
// Run: node bench/plan_model.mjs   (RUNS sets the number of timed runs, default 30)
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import ts from 'typescript';

const RUNS = Number(process.env.RUNS ?? 30);
const TASKS = 5000;
const ROOT = '/work/wt/plans';

/** Compiles a page module and what it imports into a private folder; answers its URL. */
function compile(entry, out) {
  const done = new Set();
  const queue = [resolve(ROOT, entry)];
  while (queue.length > 0) {
    const file = queue.pop();
    if (done.has(file)) continue;
    done.add(file);
    const source = readFileSync(file, 'utf8');
    let js = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, jsx: ts.JsxEmit.ReactJSX },
    }).outputText;
    js = js.replace(/(from\s+|import\s*\()'(\.{1,2}\/[^']+)'/g, (m, head, spec) => {
      const target = resolve(dirname(file), spec);
      queue.push(`${target}.ts`);
      return `${head}'${spec}.mjs'`;
    });
    const dest = join(out, relative(ROOT, file)).replace(/\.ts$/, '.mjs');
    mkdirSync(dirname(dest), { recursive: true });
    writeFileSync(dest, js);
  }
  return pathToFileURL(join(out, entry.replace(/\.ts$/, '.mjs'))).href;
}

const out = mkdtempSync(join(tmpdir(), 'penrik-bench-'));
try {
  const load = (m) => import(compile(m, out));
  const { parsePlan, writePlan } = await load('ui/plan/format.ts');
  const { schedulePlan } = await load('ui/plan/scheduler.ts');
  const { editTaskField, treeFromDepths } = await load('ui/plan/operations.ts');
  const { BUILTIN_HOLIDAY_PROFILES } = await load('ui/plan/holidays.ts');

  // --- the plan -------------------------------------------------------------------------
  const THAI = ['ออกแบบระบบ', 'ทดสอบการใช้งาน', 'ประชุมทีม', 'ตรวจรับงาน', 'ติดตั้งระบบ', 'จัดทำเอกสาร'];
  const DEPTHS = [0, 1, 2, 3, 4, 4, 4, 4, 3, 4, 4, 4, 2, 3, 4, 4];
  const TYPES = ['FS', 'SS', 'FF', 'SF'];
  const tasks = [];
  const depths = [];
  for (let i = 0; i < TASKS; i++) {
    const depth = DEPTHS[i % DEPTHS.length];
    depths.push(depth);
    tasks.push({
      id: i + 1,
      name: `${THAI[i % THAI.length]} ${i + 1}`,
      start: i % 97 === 0 ? '2026-04-10' : null,
      days: depth === 4 ? 1 + (i % 9) : null,
      percent: (i * 7) % 101,
      resource: i % 3 === 0 ? 'สมชาย, Ann' : null,
      notes: i % 5 === 0 ? 'หมายเหตุ' : null,
    });
  }
  const tree = treeFromDepths(tasks, depths);
  const deps = {};
  let prevLeaf = null;
  tasks.forEach((t, i) => {
    if (depths[i] !== 4) return;
    if (prevLeaf !== null && i % 2 === 0) deps[t.id] = [{ on: prevLeaf, type: TYPES[i % 4], lag: (i % 4) - 1 }];
    prevLeaf = t.id;
  });
  const thai = BUILTIN_HOLIDAY_PROFILES[0];
  const base = '# แผนงานใหญ่\n\nIntro.\n\n```penrik-plan\nstart: 2026-01-05\n```\n\nThe end.\n';
  const baseParsed = parsePlan(base);
  const config = {
    ...baseParsed.config,
    workdays: thai.workdays,
    holidays: thai.holidays.map((h) => h.date),
    tree,
    deps,
  };
  const details = {};
  for (let id = 1; id <= TASKS; id += 10) {
    details[id] = { description: `รายละเอียดของงาน ${id}\nบรรทัดที่สอง`, output: 'Report', acceptance: '', risk: 'Late data' };
  }
  const text = writePlan(base, baseParsed, tasks, config, details);

  // --- timing ---------------------------------------------------------------------------
  const median = (fn) => {
    fn();
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      fn();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  };
  const today = '2026-03-02';
  const parsed = parsePlan(text);
  if (!parsed.ok) throw new Error(parsed.error);

  for (let r=0;r<8;r++){ const t0=performance.now(); schedulePlan(parsed.tasks, parsed.config, today); console.log("s", (performance.now()-t0).toFixed(1)); } process.exit(0);
  const parse = median(() => parsePlan(text));
  const schedule = median(() => schedulePlan(parsed.tasks, parsed.config, today));
  const write = median(() => writePlan(text, parsed, parsed.tasks, parsed.config, parsed.details));
  let current = text;
  let typed = 0;
  const keystroke = median(() => {
    const p = parsePlan(current);
    const state = { tasks: p.tasks, config: p.config };
    const row = p.tasks[2500];
    const next = editTaskField(state, row.id, 'name', `${row.name}${typed++ % 10}`);
    current = writePlan(current, p, next.tasks, next.config, p.details);
    const again = parsePlan(current);
    schedulePlan(again.tasks, again.config, today);
  });

  const ms = (n) => `${n.toFixed(2)} ms`;
  console.log(`plan: ${TASKS} tasks, ${(Buffer.byteLength(text) / 1024).toFixed(0)} KiB, ${RUNS} runs each (medians)`);
  console.log(`floor (split into lines and cells): ${ms(floor)}`);
  console.log(`parsePlan:    ${ms(parse)}  (${(parse / floor).toFixed(1)}x the floor; goal within 4x)`);
  console.log(`schedulePlan: ${ms(schedule)}  (goal under 20 ms)`);
  console.log(`writePlan:    ${ms(write)}`);
  console.log(`keystroke cycle (edit, write, parse, schedule): ${ms(keystroke)}  (goal under 25 ms)`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
