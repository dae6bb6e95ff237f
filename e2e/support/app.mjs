// Starts the real program under WebKitWebDriver and drives its page.
//
//   const app = await startApp({ args: ['notes.md'] });
//   await app.invoke('app_platform');      // a command through the page's bridge
//   await app.stop();
//
// Each start gets its own data folder (XDG_DATA_HOME) unless one is passed, so
// tests never share a profile or a session file. The program lets the driver in only
// when started for tests: the flag "--automation" together with the environment
// variable PENRIK_TEST_AUTOMATION=1, both set here.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { after } from 'node:test';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const BIN = process.env.PENRIK_BIN ?? resolve('target/release/penrik');

const madeDirs = new Set();

/** A fresh folder; every one made here is removed when the test process ends. */
export function tempDir(prefix = 'penrik-e2e-') {
  if (madeDirs.size === 0) {
    process.once('exit', () => {
      for (const dir of madeDirs) rmSync(dir, { recursive: true, force: true, maxRetries: 3 });
    });
  }
  const dir = mkdtempSync(join(tmpdir(), prefix));
  madeDirs.add(dir);
  return dir;
}

/**
 * The programs of a test file (or of a suite, when made inside `describe`), each
 * stopped after its tests:
 *
 *   const apps = trackApps();
 *   const app = await apps.start({ welcome: true });   // startApp's options
 *   apps.track(await someOtherStart());                  // one started elsewhere
 */
export function trackApps() {
  const started = [];
  after(async () => {
    for (const app of started) await app.stop();
    // A test may start a second instance through the program itself; none outlives the file.
    for (const app of started) {
      for (const pid of processesOf(app.dataHome, 'penrik')) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* already gone */
        }
      }
    }
  });
  return {
    async start(options) {
      return this.track(await startApp(options));
    },
    track(app) {
      started.push(app);
      return app;
    },
  };
}

/** Processes whose name starts with `name` and whose environment names `dataHome`. */
export function processesOf(dataHome, name) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const comm = readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
      if (!comm.startsWith(name)) continue;
      const env = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_DATA_HOME=${dataHome}`)) found.push(Number(entry));
    } catch {
      /* gone, or not ours to read */
    }
  }
  return found;
}

/** A copy of the executable alone in an empty folder (nothing beside it); its path. */
export function lonelyBinary() {
  const lonely = tempDir('penrik-alone-');
  mkdirSync(join(lonely, 'bin'));
  copyFileSync(BIN, join(lonely, 'bin', 'penrik'));
  return join(lonely, 'bin', 'penrik');
}

/** How many processes are in the process group `pgid` (0 when none). */
function groupSize(pgid) {
  try {
    return execFileSync('pgrep', ['-g', String(pgid)]).toString().trim().split('\n').length;
  } catch {
    return 0;
  }
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

async function waitForDriver(port, child) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

/**
 * The error of a session whose program is gone, with the end of what the driver and
 * the program wrote to stderr and, where the program left a core file in `cwd` since
 * `since`, its threads' stacks (the core is removed once read).
 */
function withProgramLog(error, log, { cwd, since, binary }) {
  const tail = log.split('\n').slice(-40).join('\n').trim();
  if (tail) error.message += `\n--- the program's and the driver's last stderr lines ---\n${tail}`;
  for (const name of readdirSync(cwd).filter((n) => /^core(\.\d+)?$/.test(n))) {
    const core = join(cwd, name);
    try {
      if (statSync(core).mtimeMs < since) continue;
      const stacks = execFileSync('gdb', ['-batch', '-nx', '-ex', 'thread apply all bt 12', binary, core], {
        encoding: 'utf8',
        timeout: 120000,
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      error.message += `\n--- stacks from ${name} ---\n${stacks.split('\n').slice(-200).join('\n')}`;
    } catch (e) {
      error.message += `\n--- ${name} could not be read: ${e.message} ---`;
    } finally {
      rmSync(core, { force: true });
    }
  }
  return error;
}

/**
 * Starts the program. Options: args (launch arguments), env (extra environment),
 * dataHome (XDG_DATA_HOME to use), cwd, binary, welcome (leave the welcome tip of a
 * fresh profile open).
 */
export async function startApp(options = {}) {
  const dataHome = options.dataHome ?? tempDir('penrik-data-');
  const runtimeDir = options.runtimeDir ?? tempDir('penrik-run-');
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_CACHE_HOME: join(dataHome, '.cache'),
    PENRIK_TEST_AUTOMATION: '1',
    ...(options.env ?? {}),
  };
  const cwd = options.cwd ?? process.cwd();
  const startedAt = Date.now();
  // Core dumps on, so that a program that crashes leaves its stacks to read (see
  // withProgramLog); the shell then becomes the driver itself.
  const driver = spawn('/bin/sh', ['-c', 'ulimit -c "$(ulimit -H -c)" 2>/dev/null; exec "$0" "$@"', 'WebKitWebDriver', `--port=${port}`], {
    env,
    cwd,
    stdio: ['ignore', 'ignore', 'pipe'],
    // A group of its own, so that stopping ends the program the driver started too.
    detached: true,
  });
  let driverLog = '';
  driver.stderr.on('data', (d) => (driverLog += d));
  await waitForDriver(port, driver);

  const caps = {
    'webkitgtk:browserOptions': {
      binary: options.binary ?? BIN,
      args: ['--automation', ...(options.args ?? [])],
    },
  };
  let session;
  try {
    // No browser name: the driver matches the program by its binary.
    session = WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), caps);
    await session.getSession();
  } catch (e) {
    try {
      process.kill(-driver.pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
    throw new Error(`could not start the program: ${e.message}\n${driverLog}`);
  }
  let stopping;
  const app = {
    driver: session,
    dataHome,
    runtimeDir,
    /** Runs a command through the page's own bridge; resolves {ok, value} or {ok: false, error}. */
    async call(name, args) {
      return session.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.penrik.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: String(error) }));`,
        name,
        args ?? {},
      );
    },
    /** Like call, but answers the value and throws the rejection text. */
    async invoke(name, args) {
      const r = await app.call(name, args);
      if (!r.ok) throw new Error(r.error);
      return r.value;
    },
    /**
     * Adds a sandboxed frame of foreign content to the page, as a preview of a
     * document would be (an opaque origin of its own); answers its element.
     */
    foreignFrame() {
      return session.executeScript(`
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', 'allow-scripts');
        frame.srcdoc = '<p>foreign</p>';
        document.body.appendChild(frame);
        return frame;`);
    },
    /** Evaluates an expression in the page. */
    async eval(expression) {
      return session.executeScript(`return (${expression});`);
    },
    /** Waits until the page's expression is truthy; answers its value. */
    async waitFor(expression, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        let v;
        try {
          v = await session.executeScript(`try { return (${expression}); } catch (e) { return undefined; }`);
        } catch (e) {
          // A page busy for a moment can fail one script call; the wait's own
          // deadline still ends a page that never answers.
          if (e?.name === 'NoSuchSessionError') throw withProgramLog(e, driverLog, { cwd, since: startedAt, binary: options.binary ?? BIN });
          if (Date.now() > deadline) throw e;
        }
        if (v) return v;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    /** Ends the program and its driver; safe to call more than once. */
    stop() {
      stopping ??= (async () => {
        try {
          await session.quit();
        } catch {
          /* the program may already be gone */
        }
        // The program closes its window after quit and saves what it keeps (local
        // storage); give it a moment before ending whatever of the group is left.
        for (let i = 0; i < 60 && groupSize(driver.pid) > 1; i++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        const exited =
          driver.exitCode === null && driver.signalCode === null
            ? new Promise((r) => driver.once('exit', r))
            : Promise.resolve();
        try {
          process.kill(-driver.pid, 'SIGKILL');
        } catch {
          /* the group is gone already */
        }
        await exited;
        driver.stderr.destroy();
      })();
      return stopping;
    },
  };
  await app.waitFor('document.readyState === "complete" && window.penrik !== undefined');
  if (!options.welcome) await dismissWelcomeTip(app);
  return app;
}

/**
 * A fresh profile opens the welcome tip at its first start; tests about other things
 * close it, so it covers nothing they click. The tip is decided as soon as the start
 * stores the version it saw; a page that never gets that far is left as it is.
 */
async function dismissWelcomeTip(app) {
  try {
    await app.waitFor('localStorage.getItem("penrik.tips.lastVersion") !== null', 5000);
  } catch {
    return;
  }
  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.querySelector('.tips-modal .modal-close')?.click();
      requestAnimationFrame(() => done());
    }));`);
}
