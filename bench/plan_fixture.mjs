// The plan the plan benchmarks run on, made with the page's own plan modules: 5,000
// tasks with summaries to depth 4, links of all four types with lags, the Thai
// holiday set, Thai names and details on one task in ten.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import ts from 'typescript';

export const TASKS = 5000;
export const PLAN_TITLE = 'แผนงานใหญ่';
const ROOT = resolve(dirname(new URL(import.meta.url).pathname), '..');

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

/**
 * Loads the page's plan modules, compiled into a private folder that `dispose`
 * removes.
 */
export async function loadPlanModules() {
  const out = mkdtempSync(join(tmpdir(), 'penrik-bench-'));
  const load = (m) => import(compile(m, out));
  return {
    ...(await load('ui/plan/format.ts')),
    ...(await load('ui/plan/scheduler.ts')),
    ...(await load('ui/plan/operations.ts')),
    ...(await load('ui/plan/holidays.ts')),
    ...(await load('ui/plan/planMemo.ts')),
    dispose: () => rmSync(out, { recursive: true, force: true }),
  };
}

/** The text of the generated plan. */
export function bigPlanText(m) {
  const { parsePlan, writePlan, treeFromDepths, BUILTIN_HOLIDAY_PROFILES } = m;
  // --- the plan -------------------------------------------------------------------------
  const THAI = ['ออกแบบระบบ', 'ทดสอบการใช้งาน', 'ประชุมทีม', 'ตรวจรับงาน', 'ติดตั้งระบบ', 'จัดทำเอกสาร'];
  // LATIN_NAMES=1: the same plan with English task names, to part the cost of shaping
  // Thai text from the rest.
  const NAMES = process.env.LATIN_NAMES === '1' ? ['Design the system', 'Test its use', 'Team meeting', 'Sign-off', 'Install', 'Write the documents'] : THAI;
  const DEPTHS = [0, 1, 2, 3, 4, 4, 4, 4, 3, 4, 4, 4, 2, 3, 4, 4];
  const TYPES = ['FS', 'SS', 'FF', 'SF'];
  const tasks = [];
  const depths = [];
  for (let i = 0; i < TASKS; i++) {
    const depth = DEPTHS[i % DEPTHS.length];
    depths.push(depth);
    tasks.push({
      id: i + 1,
      name: `${NAMES[i % NAMES.length]} ${i + 1}`,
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
  const base = `# ${PLAN_TITLE}\n\nIntro.\n\n` + '```penrik-plan\nstart: 2026-01-05\n```\n\nThe end.\n';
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
  return writePlan(base, baseParsed, tasks, config, details);

}
