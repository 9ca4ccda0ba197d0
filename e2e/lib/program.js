// Starts the real program the way a writer would see it: on a display of its
// own (Xvfb, one per program, so test files may run side by side), with a session bus of its own and a fresh home folder, launched
// and driven by WebKitWebDriver. Everything started here is ended by stop(),
// but for the display: a stopped program's display, its clients gone, serves
// the file's next program (see Display below).

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { freePort } from './loopback.js';
import { STARTS_LINE } from './timings.js';
import { Session, request } from './webdriver.js';
import { waitFor } from './wait.js';

const here = dirname(fileURLToPath(import.meta.url));

/** The program under test: KESTRANE_BINARY, else the test build of scripts/test. */
export const binary = resolve(process.env.KESTRANE_BINARY ?? join(here, '../../build-test/kestrane'));

/** The version the program is built with: the project() line of the top CMakeLists.txt. */
export const projectVersion = /^project\(kestrane VERSION (\S+)/m.exec(
  readFileSync(join(here, '../../CMakeLists.txt'), 'utf8'),
)[1];

/** The asset-protocol address of a file on disk. */
export const assetUrl = (path) => `asset://localhost/${encodeURIComponent(path)}`;

export function makeHome() {
  return mkdtempSync(join(tmpdir(), 'kestrane-e2e-home-'));
}

// An Xauthority entry (each field a big-endian length and its bytes) of
// the family FamilyWild (0xffff), no address, no display number, carrying
// an MIT-MAGIC-COOKIE-1 key.
function wildCookieEntry(cookie) {
  const field = (bytes) => {
    const length = Buffer.alloc(2);
    length.writeUInt16BE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const family = Buffer.alloc(2);
  family.writeUInt16BE(0xffff);
  return Buffer.concat([
    family,
    field(Buffer.alloc(0)),
    field(Buffer.alloc(0)),
    field(Buffer.from('MIT-MAGIC-COOKIE-1')),
    field(cookie),
  ]);
}

/**
 * A display (Xvfb) and its key, for one program at a time. Xvfb picks a free
 * display number itself and writes it to a pipe (-displayfd), so test files
 * running side by side (and other people's runs on the same machine) never
 * race for one as a guessed number would. Only holders of the display's key
 * (a fresh cookie in `authFile`, as xvfb-run makes one) may connect.
 *
 * Starting Xvfb costs about 0.4 s of CPU time, a tenth of a program's start,
 * so a stopped program hands its display back and the test file's next
 * program takes it: once its last client has gone the server resets itself
 * (windows, properties, selections, focus and keyboard all as new), and
 * stop() ends every client first (every process that holds the display's
 * key in its environment). Programs that run at once each get one of their
 * own. The displays end with the test file's process.
 */
class Display {
  /** @type {Display[]} displays whose program has stopped, for the next */
  static #idle = [];
  /** @type {Set<Display>} every display this process started and has not ended */
  static #all = new Set();

  static async take() {
    const idle = Display.#idle.pop();
    if (idle) return idle;
    const display = new Display();
    await display.#start();
    return display;
  }

  constructor() {
    this.authDir = mkdtempSync(join(tmpdir(), 'kestrane-e2e-display-'));
    this.authFile = join(this.authDir, 'Xauthority');
    this.server = undefined;
    this.name = undefined;
  }

  async #start() {
    // One entry of the family "wild", which clients use for any display: the
    // server takes it as its key, and the display it picks needs no entry of
    // its own (written here rather than by two runs of xauth).
    writeFileSync(this.authFile, wildCookieEntry(randomBytes(16)), { mode: 0o600 });
    const server = spawn(
      'Xvfb',
      ['-displayfd', '3', '-auth', this.authFile, '-nolisten', 'tcp', '-screen', '0', '1280x800x24'],
      { detached: true, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
    );
    this.server = server;
    Display.#all.add(this);
    // A display waiting for the next program keeps no test file running.
    server.unref();
    server.stderr.unref();
    let errors = '';
    server.stderr.on('data', (chunk) => (errors += chunk));
    const number = await new Promise((resolveNumber, reject) => {
      let written = '';
      const timer = setTimeout(() => reject(new Error(`Xvfb did not start within 30 s: ${errors}`)), 30_000);
      server.stdio[3].on('data', (chunk) => {
        written += chunk;
        if (written.includes('\n')) {
          clearTimeout(timer);
          resolveNumber(written.trim());
        }
      });
      server.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb ended (${code}) before it took a display: ${errors}`));
      });
      server.on('error', (error) => {
        clearTimeout(timer);
        reject(error);
      });
    }).catch(async (error) => {
      await this.end();
      throw error;
    });
    server.stdio[3].destroy();
    this.name = `:${number}`;
  }

  get running() {
    return this.server !== undefined && this.server.exitCode === null && this.server.signalCode === null;
  }

  /** The environment that connects to this display. */
  get environment() {
    return { DISPLAY: this.name, XAUTHORITY: this.authFile };
  }

  /** Hands the display, its clients ended, to the next program; a display that has ended is removed instead. */
  async release() {
    if (this.running) Display.#idle.push(this);
    else await this.end();
  }

  /** Ends the server and removes its key. */
  async end() {
    Display.#all.delete(this);
    const server = this.server;
    if (server && server.exitCode === null && server.signalCode === null) {
      const ended = new Promise((resolveEnd) => server.on('exit', () => resolveEnd(true)));
      kill(-server.pid, 'SIGTERM');
      if (!(await endsWithin(ended, 5_000))) kill(-server.pid, 'SIGKILL');
    }
    rmSync(this.authDir, { recursive: true, force: true });
  }

  /** Ends every display at once, as the test file's process exits. */
  static endAll() {
    for (const display of Display.#all) {
      if (display.running) kill(-display.server.pid, 'SIGTERM');
      rmSync(display.authDir, { recursive: true, force: true });
    }
    Display.#all.clear();
  }
}

process.on('exit', () => Display.endAll());

/**
 * The programs this test file started through the harness (each with its
 * driver, web process and network process: a few seconds of CPU time under
 * the sanitizers) and its launches of the program beside a running one
 * (launchAgain). The file's process prints them as it ends, for the run's
 * timings (lib/timings.js reads the line).
 */
const starts = { programs: 0, launches: 0 };
process.on('exit', () => {
  if (starts.programs + starts.launches > 0) {
    process.stdout.write(`${STARTS_LINE} ${starts.programs} ${starts.launches}\n`);
  }
});

// Processes of this run, found by the marker in their environment: the
// driver may start the program outside our process group. `only` picks
// before the environment is read (reading every process's environment is
// the costly part of a scan on a busy machine).
function processesWithMarker(marker, only = () => true) {
  return processesWithEnvironment([`KESTRANE_E2E_RUN=${marker}\0`], only);
}

// Processes whose environment holds any of `entries` (each `NAME=value\0`).
function processesWithEnvironment(entries, only = () => true) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid || !only(Number(entry))) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, 'latin1');
      if (entries.some((wanted) => environ.includes(wanted))) found.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return found;
}

function isProgram(pid, file = binary) {
  try {
    return readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '') === file;
  } catch {
    return false;
  }
}

// The web engine's own processes (web, network), which the program starts.
function isEngineProcess(pid) {
  try {
    return /^WebKit\w+Process$/.test(basename(readlinkSync(`/proc/${pid}/exe`)));
  } catch {
    return false;
  }
}

/**
 * Whether `ended` settles within `ms`. The timer is cleared either way: a
 * pending timer would keep the test file's process alive for its whole
 * length after the last test.
 */
async function endsWithin(ended, ms) {
  let timer;
  const late = new Promise((resolveLate) => (timer = setTimeout(() => resolveLate(false), ms)));
  try {
    return await Promise.race([ended.then(() => true), late]);
  } finally {
    clearTimeout(timer);
  }
}

function kill(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {
    // already ended
  }
}

/**
 * The first sanitizer report in a program's error output, or null. The test
 * build's undefined-behaviour checks write there whatever their options say
 * (next to the address checker, their log_path is not theirs to read).
 */
export function sanitizerReport(output) {
  const start = output.search(/^.*(?:: runtime error: |ERROR: AddressSanitizer|ERROR: LeakSanitizer)/m);
  return start === -1 ? null : output.slice(start, start + 20_000);
}

export class Program {
  constructor({ child, session, home, ownsHome, marker, file = binary, display }) {
    this.child = child;
    /** @type {Display} */
    this.display = display;
    this.binary = file;
    /** @type {Session} */
    this.session = session;
    this.home = home;
    this.ownsHome = ownsHome;
    this.marker = marker;
    this.stdout = '';
    this.stderr = '';
    child.stdout.on('data', (chunk) => (this.stdout += chunk));
    child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise((resolveExit) => child.on('exit', resolveExit));
  }

  /** Log lines of the program so far (the driver passes its output on). */
  logLines() {
    return this.stdout.split('\n').filter((line) => line.length > 0);
  }

  /** Waits until a log line contains `text`, and returns it. */
  waitForLog(text, options) {
    return waitFor(
      `a log line with ${JSON.stringify(text)}`,
      () => this.logLines().find((l) => l.includes(text)),
      options,
    );
  }

  /**
   * Waits until the page has mounted and has shown its window: the boot
   * shows it, and asks for the focus, in the frame after the mount, so a
   * window whose frame came late could take the focus from another window
   * after a test had given that one the keys.
   */
  waitForPage() {
    return waitFor('the page to mount and show its window', () =>
      this.session.execute(
        "return document.querySelector('#app main') !== null && !!window.__KESTRANE_IPC__ && performance.getEntriesByName('kestrane.frontend.main.window-shown').length > 0;",
      ),
    );
  }

  /**
   * Runs `script` as the body of an async function in the page and resolves
   * with what it returns (null for nothing); a thrown error resolves as
   * "error: …". The script sees its `args` as `arguments[0]`, `arguments[1]`….
   */
  runAsync(script, ...args) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve((async () => { ${script} })()).then((v) => done(v ?? null), (e) => done('error: ' + e));`,
      ...args,
    );
  }

  /** Opens the project folder `dir` in the window, as the writer's own choice does, and waits until it is open. */
  async openProject(dir) {
    await this.session.execute('window.__KESTRANE_PAGE__.openProject(arguments[0]);', dir);
    await waitFor('the project', () =>
      this.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', dir),
    );
  }

  /**
   * Opens the project folder `dir` in the current window and waits until the
   * open has ended (its saves, settings and recent list done) with the folder
   * shown.
   */
  async openProjectHere(dir) {
    await this.session.executeAsync(
      'const [d, done] = arguments; window.__KESTRANE_PAGE__.openProject(d).then(done);',
      dir,
    );
    await waitFor(`${dir} to open`, () =>
      this.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', dir),
    );
  }

  /** Waits for the offer to recover unsaved text, which a project with recovery copies shows as it opens. */
  async waitForRecoveryOffer() {
    await waitFor('the offer to recover', () =>
      this.session.execute(
        "return document.querySelector('[role=dialog]')?.textContent.includes('Unsaved text can be recovered') ?? false;",
      ),
    );
  }

  /** Accepts the offer to recover, then the banner of the pane `pane` that brings the copy's text back. */
  async acceptRecovery(pane = 'pane-1') {
    await this.session.click('[role=dialog] button.accent');
    const banner = `[data-pane="${pane}"] .editor .banner[role=alert]`;
    await waitFor('the recovery banner', () =>
      this.session.execute('return document.querySelector(arguments[0]) !== null;', banner),
    );
    await this.session.click(`${banner} button`);
  }

  /**
   * Brings the window forward with the keyboard focus, and waits until it has
   * it. When the window has not taken it after a few seconds it is asked
   * again, once; a wait that still times out names the window the display
   * has focused, for the report.
   */
  async takeFocus() {
    const focused = async () => (await this.invoke('plugin:window|is_focused')).value;
    assert.deepEqual(await this.invoke('plugin:window|set_focus'), { ok: true, value: null });
    try {
      await waitFor('the window to take the focus', focused, { timeoutMs: 8_000 });
      return;
    } catch {
      // asked again below
    }
    assert.deepEqual(await this.invoke('plugin:window|set_focus'), { ok: true, value: null });
    try {
      await waitFor('the window to take the focus', focused, { timeoutMs: 22_000 });
    } catch (error) {
      throw new Error(`${error.message} (the display's focus: ${this.displayFocus()})`, { cause: error });
    }
  }

  /** What xdotool says has the display's keyboard focus, for a failure's message. */
  displayFocus() {
    try {
      const { DISPLAY, XAUTHORITY } = this.programEnvironment();
      return execFileSync('xdotool', ['getwindowfocus', 'getwindowname'], {
        env: { ...process.env, DISPLAY, XAUTHORITY },
        timeout: 5_000,
        encoding: 'utf8',
      }).trim();
    } catch (error) {
      return `unknown (${error.message.split('\n')[0]})`;
    }
  }

  /**
   * Puts the cursor at the end of the document in the editor of `pane`, makes
   * that pane the active one, and waits until its editor (or the one of zen
   * mode) has the keyboard focus.
   */
  async focusEditorEnd(pane = 'pane-1') {
    await this.session.execute(
      `const p = window.__KESTRANE_PAGE__; p.tabs.setActivePane(arguments[0]);
       const e = p.editors.editor(arguments[0]); e.scrollToPosition(e.view().state.doc.length);`,
      pane,
    );
    await waitFor('the editor focus', () =>
      this.session.execute(
        `const at = document.activeElement;
         return !!at?.classList.contains('cm-content') &&
           (at.closest('[data-pane]')?.dataset.pane === arguments[0] || at.closest('[data-zen]') !== null);`,
        pane,
      ),
    );
  }

  /** Calls a command through the page's own bridge; resolves with {ok, value}. */
  invoke(command, args = {}) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KESTRANE_IPC__.invoke(arguments[0], arguments[1])
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, value: error instanceof Error ? 'Error: ' + error.message : error }));`,
      command,
      args,
    );
  }

  /** Waits two animation frames, so that the window shows the latest paint. */
  async painted() {
    await this.session.executeAsync(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
    );
  }

  /** A PNG of the window, taken once it shows the latest paint. */
  async screenshot() {
    await this.painted();
    return this.session.screenshotPng();
  }

  /** Makes the plug-in folder `name` under the program's data root, whose files the asset protocol serves. */
  pluginFolder(name) {
    const folder = join(this.home, '.kestrane', 'plugins', name);
    mkdirSync(folder, { recursive: true });
    return folder;
  }

  /** Process ids of the program started for this run (restarts included). */
  programPids() {
    return processesWithMarker(this.marker, (pid) => isProgram(pid, this.binary));
  }

  /** Process ids of the processes the program runs (the engine's web and network processes). */
  programChildren() {
    const programs = new Set(this.programPids());
    return processesWithMarker(this.marker, (pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
        return programs.has(Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      } catch {
        return false;
      }
    });
  }

  /** The inotify instances the program holds: one for each project it watches. */
  programWatches() {
    const [pid] = this.programPids();
    let count = 0;
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) === 'anon_inode:inotify') count += 1;
      } catch {
        // closed meanwhile
      }
    }
    return count;
  }

  /** The environment of the running program (its display and session bus among it). */
  programEnvironment() {
    const [pid] = this.programPids();
    if (pid === undefined) throw new Error('the program is not running');
    return Object.fromEntries(
      readFileSync(`/proc/${pid}/environ`, 'latin1')
        .split('\0')
        .filter(Boolean)
        .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
    );
  }

  /**
   * Launches the program once more on the same display, bus and home folder,
   * as a writer would from a terminal, and resolves with how it ended.
   */
  launchAgain(args, { cwd, timeoutMs = 20_000 } = {}) {
    const theirs = this.programEnvironment();
    const env = { ...process.env, NO_COLOR: '1', NO_AT_BRIDGE: '1', KESTRANE_E2E_RUN: this.marker };
    for (const name of ['HOME', 'DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS']) env[name] = theirs[name];
    delete env.KESTRANE_LOG;
    starts.launches += 1;
    return new Promise((resolveRun, reject) => {
      const child = spawn(binary, args, { cwd, env, stdio: ['ignore', 'pipe', 'pipe'] });
      let stdout = '';
      let stderr = '';
      child.stdout.on('data', (chunk) => (stdout += chunk));
      child.stderr.on('data', (chunk) => (stderr += chunk));
      const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
      child.on('error', reject);
      child.on('close', (code, signal) => {
        clearTimeout(timer);
        resolveRun({ code, signal, stdout, stderr });
      });
    });
  }

  /** Waits until the program (not the driver or the display) has ended. */
  waitForProgramEnd() {
    return waitFor('the program to end', () => this.programPids().length === 0, { timeoutMs: 30_000 });
  }

  /**
   * Closes the window as the writer does and waits for the program to end by
   * itself. Ending the driver's session instead would not do: the driver
   * kills the program once the session is gone, and on a busy machine that
   * lands while the program is still ending (stopping its background work,
   * writing out what the page stored).
   */
  async closeWindow() {
    await this.session.execute("window.__KESTRANE_IPC__.invoke('plugin:window|close').catch(() => {});");
    await this.waitForProgramEnd();
  }

  /** Ends everything this run started, whatever state it is in. */
  async stop() {
    try {
      await this.session?.end(5_000);
    } catch {
      // the session may be gone already
    }
    // The program ends by itself once its session is over; a sanitizer that
    // found something on the way out is still writing its report then, and a
    // signal would cut the report short. The web engine's processes end after
    // it by themselves too: the network process writes the page's local
    // storage on its way out, which the signals below would cut short. The
    // processes are found once (a scan reads every process); each look after
    // that asks only whether they are still there.
    const settled = Date.now() + 5_000;
    const ours = (pid) => isProgram(pid, this.binary) || isEngineProcess(pid);
    let running = processesWithMarker(this.marker, ours);
    while (Date.now() < settled && running.length > 0) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      running = running.filter(ours);
    }
    kill(-this.child.pid, 'SIGTERM');
    if (!(await endsWithin(this.exited, 5_000))) kill(-this.child.pid, 'SIGKILL');
    // What is left of the run, and every other client of the display (a
    // helper a test started on it: a clipboard's owner, the drag source), so
    // that the display resets before the next program takes it.
    const left = [`KESTRANE_E2E_RUN=${this.marker}\0`];
    if (this.display) left.push(`XAUTHORITY=${this.display.authFile}\0`);
    for (const pid of processesWithEnvironment(left)) kill(pid, 'SIGKILL');
    if (this.display) {
      const display = this.display;
      this.display = undefined;
      await display.release();
    }
    if (this.ownsHome) rmSync(this.home, { recursive: true, force: true });
    // A sanitizer stops the program on what it finds: the tests that failed
    // after it would otherwise only say that the session went away. The
    // report fails the test file, after every cleanup.
    const report = sanitizerReport(this.stderr);
    if (report !== null) {
      console.error(`The program stopped on a sanitizer report:\n${report}`);
      process.exitCode = 1;
    }
  }
}

/**
 * Starts the program under a new display and bus, driven by a new
 * WebKitWebDriver, and opens a session with it. `home` keeps a home folder
 * across runs (the caller then removes it); `env` adds to the environment of
 * the driver and so of the program; `file` runs another copy of the program.
 */
export async function startProgram({ home, args = [], env: extraEnv = {}, file = binary } = {}) {
  const ownsHome = home === undefined;
  home ??= makeHome();
  const marker = randomUUID();
  const port = await freePort();
  const env = { ...process.env, HOME: home, KESTRANE_E2E_RUN: marker, NO_COLOR: '1', NO_AT_BRIDGE: '1' };
  // The home folder alone decides where the program keeps its data.
  for (const name of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_STATE_HOME', 'KESTRANE_LOG']) {
    delete env[name];
  }
  Object.assign(env, extraEnv);
  // Skia paints the page's tiles on the CPU: without a GPU its GPU painting
  // runs on Mesa's software GL, whose threads crashed under load, and the web
  // process spends about a tenth less CPU time this way. A test may still set
  // it otherwise.
  env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ??= '1';
  // Without a GPU the program paints without compositing, as for a writer
  // (a test may ask for compositing with WEBKIT_DISABLE_COMPOSITING_MODE=0).
  // What still draws through Mesa's software GL gains nothing from its
  // rasterizer's threads (one per core) on the test command's two busy
  // cores: it draws in the caller's own thread instead, the same pixels.
  env.LP_NUM_THREADS ??= '0';
  let display;
  try {
    display = await Display.take();
  } catch (error) {
    if (ownsHome) rmSync(home, { recursive: true, force: true });
    throw error;
  }
  Object.assign(env, display.environment);
  starts.programs += 1;
  const child = spawn('dbus-run-session', ['--', 'WebKitWebDriver', `--port=${port}`], {
    env,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const program = new Program({
    child,
    session: undefined,
    home,
    ownsHome,
    marker,
    file,
    display,
  });
  try {
    const baseUrl = `http://127.0.0.1:${port}`;
    await waitFor(
      'WebKitWebDriver to listen',
      async () => (await request(baseUrl, 'GET', '/status', undefined, 2_000)).ready,
      {
        timeoutMs: 30_000,
      },
    );
    const created = await request(
      baseUrl,
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: file, args: ['--automation', ...args] },
          },
        },
      },
      60_000,
    );
    program.session = new Session(baseUrl, created.sessionId);
    return program;
  } catch (error) {
    await program.stop();
    error.message += `\n--- program output ---\n${program.stdout}\n--- errors ---\n${program.stderr}`;
    throw error;
  }
}

/**
 * Kills `program` as a crash would (no chance to save or clean up), starts it
 * again on the same home folder `home`, opens the project folder `dir` and
 * waits for its offer to recover unsaved text; resolves the new program.
 */
export async function restartAfterCrash(program, home, dir) {
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  const next = await startProgram({ home });
  await next.waitForPage();
  await next.openProject(dir);
  await next.takeFocus();
  await next.waitForRecoveryOffer();
  return next;
}

/**
 * Starts the program (`options` as for startProgram), opens the project
 * folder `dir` in its window and, when given, the file `open` in the first
 * pane, and brings the window forward with the keyboard focus. A program that
 * fails on the way is stopped before the error goes on.
 */
export async function startOnProject(dir, { open, ...options } = {}) {
  const program = await startProgram(options);
  try {
    await program.waitForPage();
    await program.openProject(dir);
    if (open !== undefined) {
      await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', open);
    }
    await program.takeFocus();
    return program;
  } catch (error) {
    await program.stop();
    throw error;
  }
}

/**
 * One program with a home folder of its own for the tests of a file: started
 * before the first test, stopped (and its home removed) after the last. The
 * returned object's `program` and `home` are set once it has started.
 */
export function programForTests() {
  /** @type {{ program: Program | undefined, home: string | undefined }} */
  const shared = { program: undefined, home: undefined };
  before(async () => {
    shared.home = makeHome();
    shared.program = await startProgram({ home: shared.home });
    await shared.program.waitForPage();
  });
  after(async () => {
    await shared.program?.stop();
    if (shared.home) rmSync(shared.home, { recursive: true, force: true });
  });
  return shared;
}

/**
 * Opens the project folder `dir` in the program's current window and waits
 * until the tree shows `firstFile` (a path relative to `dir`).
 */
export async function openProjectIn(program, dir, firstFile = 'chapter.md') {
  await program.session.execute('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', dir);
  await waitFor('the project in the tree', () =>
    program.session.execute(
      'return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;',
      join(dir, firstFile),
    ),
  );
}

/**
 * One program on a project of its own for the tests of a block: `makeProject`
 * makes the folder (and returns its path) before the first test, the program
 * starts and opens it; after the last test both are gone. The returned
 * object's `program` and `dir` are set once it has started.
 */
export function programOnProject(makeProject, firstFile = 'chapter.md', options = {}) {
  /** @type {{ program: Program | undefined, dir: string | undefined }} */
  const shared = { program: undefined, dir: undefined };
  before(async () => {
    shared.dir = makeProject();
    shared.program = await startProgram(options);
    await shared.program.waitForPage();
    await openProjectIn(shared.program, shared.dir, firstFile);
  });
  after(async () => {
    await shared.program?.stop();
    if (shared.dir) rmSync(shared.dir, { recursive: true, force: true });
  });
  return shared;
}

/**
 * The process id that owns the program's bus name on the session bus at
 * `busAddress`, or undefined while no process owns it.
 */
export function busNameOwner(busAddress) {
  return new Promise((resolveOwner) => {
    const child = spawn(
      'dbus-send',
      [
        '--session',
        '--print-reply',
        '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus',
        'org.freedesktop.DBus.GetConnectionUnixProcessID',
        'string:com.kestrane.desktop',
      ],
      { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress }, stdio: ['ignore', 'pipe', 'ignore'] },
    );
    let reply = '';
    child.stdout.on('data', (chunk) => (reply += chunk));
    child.on('close', () => {
      const pid = /uint32 (\d+)/.exec(reply)?.[1];
      resolveOwner(pid === undefined ? undefined : Number(pid));
    });
  });
}
