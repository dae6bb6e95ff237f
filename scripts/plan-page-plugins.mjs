// Build steps of the plan exports.
//
// `planPageScript` bundles the exported HTML page's drawing code (which shares the
// chart geometry with the plan view) into one script at build time and hands it to
// the page as the text of the module "virtual:plan-page-script".
//
// `exceljsWithoutEval` gives the page exceljs's browser build without its few code
// paths that make functions from text (a global lookup and a setImmediate fallback),
// so the workbook is made under the page's "script-src 'self'" policy. The build
// stops when such a path is left.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { rolldown } from 'rolldown';

const ROOT = resolve(dirname(new URL(import.meta.url).pathname), '..');
const PAGE_ENTRY = resolve(ROOT, 'ui/plan/htmlPage/pageMain.ts');
const VIRTUAL = 'virtual:plan-page-script';

export async function bundlePlanPageScript() {
  const bundle = await rolldown({ input: PAGE_ENTRY, platform: 'browser', logLevel: 'warn' });
  try {
    const { output } = await bundle.generate({ format: 'iife', minify: true });
    return { code: output[0].code, files: bundle.watchFiles ? await bundle.watchFiles : [] };
  } finally {
    await bundle.close();
  }
}

export function planPageScript() {
  return {
    name: 'penrik-plan-page-script',
    resolveId(id) {
      return id === VIRTUAL ? `\0${VIRTUAL}` : null;
    },
    async load(id) {
      if (id !== `\0${VIRTUAL}`) return null;
      const { code, files } = await bundlePlanPageScript();
      for (const f of files) this.addWatchFile?.(f);
      return `export default ${JSON.stringify(code)};`;
    },
  };
}

const EXCELJS_BROWSER = resolve(ROOT, 'node_modules/exceljs/dist/exceljs.bare.min.js');
const EVAL_CALL = /(^|[^A-Za-z0-9_$.])(eval|(new\s+)?Function)\s*\(/g;

/** exceljs's browser build with every call of Function replaced; throws when one is left. */
export function exceljsSourceWithoutEval(code) {
  const out = code
    .split('Function("return this")()')
    .join('globalThis')
    .split('new Function(""+e)')
    .join('(()=>{throw new TypeError("setImmediate takes a function")})()');
  const left = out.match(EVAL_CALL);
  if (left) throw new Error(`exceljs still builds functions from text (${left.length} places)`);
  return out;
}

export function exceljsWithoutEval() {
  return {
    name: 'penrik-exceljs-without-eval',
    apply: 'build',
    enforce: 'pre',
    resolveId(id) {
      return id === 'exceljs' ? EXCELJS_BROWSER : null;
    },
    load(id) {
      if (id !== EXCELJS_BROWSER) return null;
      return exceljsSourceWithoutEval(readFileSync(EXCELJS_BROWSER, 'utf8'));
    },
  };
}
