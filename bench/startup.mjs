// Start-up time and memory of Kestrane beside a bare WebKitGTK window, read
// from the X server: how long from exec until the screen stops changing.
//   bash bench/startup.sh            (builds what it needs, runs this under Xvfb)
// or, inside a display and a session bus:
//   node bench/startup.mjs
// KESTRANE_BINARY names the program (default build/kestrane, a release build);
// BENCH_RUNS the number of measured rounds (default 10; one more warms up);
// BENCH_SHOTS a folder for a picture of each settled screen of the first round;
// BENCH_LOGS a folder for each start's log (what the program writes, and the
// screen's changes, each with its time since the exec: the page's phases
// beside the frames they led to);
// BENCH_COMPARE another build of the program, started in the same rounds
// (its starts among this build's, in the rotating order below), for
// before/after figures from one run; BENCH_PAGE_COPY a static copy of the settled working
// layout (bench/page_copy.mjs) that the bare window shows in the same rounds:
// what drawing that screen costs without the page's code. BENCH_TABS (default
// 30; 0 or 1 leaves it out) adds a start of the project with that many
// chapters named on the command line, beside the one-chapter start.
// BENCH_QUIET_MS (default 3000) is how long the screen must stay unchanged to
// count as settled (a loaded machine can pause that long mid-start);
// BENCH_IDLE_FROM_MS and BENCH_IDLE_MS (7000, 20000) place the still window
// whose CPU per second is printed beside the bare window's, with the messages
// that crossed between the page and the shell meanwhile (longer than the
// page's slowest timer); BENCH_ONLY
// names the subjects to start (the bare window always runs); BENCH_TIMEOUT_MS
// (default 30000) how long a start may take to settle.
//
// Each round starts, one after the other and never overlapping, the bare
// window (bench/bare_window.cpp), Kestrane with a 200-chapter project and one
// chapter open, and Kestrane on the welcome screen. For each start it
// records, from bench/frame_watch.cpp, the first change of the screen (the
// window mapped, in the toolkit's background) and the last change before the
// screen has been still for QUIET_MS (the settled screen), counted from the
// second change on (the page's first paint), since a loaded machine can take
// seconds between the two. A caret blinking in the chapter is no
// change: a box at most 3 pixels wide that changes again and again at one
// place, half a second or so apart. Memory is the summed proportional set
// size of the process and all its descendants (UI, web and network
// processes), and their private memory beside it, read once the screen has
// settled and stayed still. CPU time
// (user and system, from /proc/<pid>/stat) of the web process and of the
// whole tree is sampled while the start runs and read at the settled
// change: the work a start costs, which a loaded machine stretches less than
// it stretches wall-clock times. Ratios are taken within each round and reported as
// min/median/max over the rounds.
//
// Each start is watched for other work on the cores this runs on, as the back
// end's benchmarks watch theirs (bench/quiet_cores.mjs): a row takes its
// figures from the rounds whose starts were all quiet, a ratio row from the
// rounds in which both its starts were, and gives no ratio (BUSY) when fewer
// than half of its rounds were quiet or other work passed 10 % of the cores'
// time over the row. Each row ends with that share, the count of quiet rounds
// and the one-minute load of the machine over its rounds.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

import { rowQuiet, sampleTree, watchRound } from './quiet_cores.mjs';
import { makeProject } from './startup_project.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const kestrane = resolve(process.env.KESTRANE_BINARY ?? join(root, 'build/kestrane'));
const runs = Number(process.env.BENCH_RUNS ?? 10);
const shots = process.env.BENCH_SHOTS ? resolve(process.env.BENCH_SHOTS) : null;
const logs = process.env.BENCH_LOGS ? resolve(process.env.BENCH_LOGS) : null;
const helperDir = join(root, 'build-bench');
// How long the screen stays unchanged to count as settled; a loaded machine can pause longer mid-start.
const QUIET_MS = Number(process.env.BENCH_QUIET_MS ?? 3000);
// The window's own background, then the page: a screen is never settled before its second change.
const MIN_CHANGES = 2;
const TIMEOUT_MS = Number(process.env.BENCH_TIMEOUT_MS ?? 30_000);
// A caret blinks every half second or so; anything thin that changes faster is no caret.
const BLINK_GAP_MS = 300;
// The still window's cost: IDLE_MS of the web process's CPU time, from
// IDLE_FROM_MS after the settled change (past the editor's caret rest).
const IDLE_FROM_MS = Number(process.env.BENCH_IDLE_FROM_MS ?? 7000);
const IDLE_MS = Number(process.env.BENCH_IDLE_MS ?? 20000);
// The tabs start: the project with this many chapters named on the command line.
const TABS = Number(process.env.BENCH_TABS ?? 30);
// The kernel's clock tick, the grain of every CPU time read here.
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

/**
 * How every subject paints. Without a GPU render node, or with software GL
 * asked for, the program paints without compositing
 * (core/src/program/painting.cpp) and keeps a value its environment already
 * holds; the bare window and the static copy would composite through software
 * GL. Every subject is therefore started with the program's choice in its
 * environment, so that each ratio compares windows painted the same way.
 */
function painting() {
  const set = process.env.WEBKIT_DISABLE_COMPOSITING_MODE;
  if (set !== undefined) return { env: {}, text: `WEBKIT_DISABLE_COMPOSITING_MODE=${set} as given, for every subject` };
  const software = process.env.LIBGL_ALWAYS_SOFTWARE;
  let renderNode = false;
  try {
    renderNode = readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {}
  if (renderNode && !(software && software !== '0')) return { env: {}, text: 'composited on the GPU, every subject' };
  return {
    env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    text: 'without compositing, every subject (WEBKIT_DISABLE_COMPOSITING_MODE=1, as the program chooses without a GPU)',
  };
}
const paint = painting();

/** Compiles a helper of bench/ into build-bench/ when it is missing or older than its source. */
function helper(name, packages) {
  const source = join(root, 'bench', `${name}.cpp`);
  const binary = join(helperDir, name);
  if (existsSync(binary) && statSync(binary).mtimeMs >= statSync(source).mtimeMs) return binary;
  mkdirSync(helperDir, { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', ...packages], { encoding: 'utf8' });
  execFileSync('sh', ['-c', `c++ -std=c++20 -O2 -g -o '${binary}' '${source}' ${flags}`], { stdio: 'inherit' });
  return binary;
}

/** The process and all its descendants, from a table of processes (default: read now). */
function tree(pid, all = sampleTree()) {
  const byParent = new Map();
  for (const p of all) {
    if (!byParent.has(p.ppid)) byParent.set(p.ppid, []);
    byParent.get(p.ppid).push(p);
  }
  const found = [];
  const pending = all.filter((p) => p.pid === pid);
  while (pending.length) {
    const current = pending.pop();
    found.push(current);
    pending.push(...(byParent.get(current.pid) ?? []));
  }
  return found;
}

/** One sample of the tree's CPU time: the web process's and the whole tree's, in ms. */
function cpuSample(pid) {
  const processes = tree(pid);
  return {
    web: processes.filter((p) => p.name.startsWith('WebKitWebProces')).reduce((sum, p) => sum + p.cpuS * 1000, 0),
    tree: processes.reduce((sum, p) => sum + p.cpuS * 1000, 0),
  };
}

/**
 * The tree's memory: its proportional set size (PSS, a shared page divided
 * among the processes that map it) and its private memory (the pages no
 * other process maps). PSS moves with whatever else on the machine maps the
 * same libraries (another WebKit program shares most of WebKit's pages);
 * private memory does not.
 */
function memoryKiB(pids) {
  let pss = 0;
  let own = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
      pss += field('Pss');
      own += field('Private_Clean') + field('Private_Dirty');
    } catch {}
  }
  return { pss, own };
}

function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The next start waits until every process of this one (the web and network
// processes too) has gone, so starts never overlap.
async function waitUntilGone(pids) {
  const deadline = Date.now() + 20_000;
  while (pids.some(alive)) {
    // The CPU time of the processes ending is the benchmark's own: keep their last.
    sampleTree();
    if (Date.now() > deadline) throw new Error(`processes ${pids.filter(alive).join(', ')} did not end`);
    await sleep(20);
  }
}

/** The frame watcher: every change of the screen, on the wall clock. */
class Screen {
  constructor(binary) {
    this.process = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.frames = [];
    this.waiters = [];
    this.ready = new Promise((resolveReady) => {
      createInterface({ input: this.process.stdout }).on('line', (line) => {
        const [kind, ...rest] = line.split(' ');
        if (kind === 'ready') resolveReady();
        else if (kind === 'frame') {
          const [at, pixels, x, y, width, height] = rest.map(Number);
          this.frames.push({ at, pixels, x, y, width, height });
        } else if (kind === 'saved') this.waiters.shift()?.();
      });
    });
  }

  /**
   * Significant changes since `since` (epoch ms). A blinking caret is none:
   * a box at most 3 pixels wide and 60 high that changes again and again at
   * one place, mostly BLINK_GAP_MS or more apart (a loaded machine bunches a
   * few). Any other thin change (a scroll bar fading, every 16 ms) counts,
   * and so does the caret's first change until it has blinked once more.
   */
  changesSince(since) {
    const frames = this.frames.filter((f) => f.at >= since);
    const key = (f) => `${f.x},${f.y},${f.width},${f.height}`;
    const thin = new Map();
    for (const f of frames) {
      if (f.width > 3 || f.height > 60) continue;
      const times = thin.get(key(f)) ?? [];
      times.push(f.at);
      thin.set(key(f), times);
    }
    const blinks = new Set(
      [...thin]
        .filter(([, times]) => {
          const gaps = times.slice(1).map((t, i) => t - times[i]);
          return gaps.length > 0 && gaps.filter((gap) => gap >= BLINK_GAP_MS).length >= 0.75 * gaps.length;
        })
        .map(([k]) => k),
    );
    return frames.filter((f) => !blinks.has(key(f)));
  }

  save(path) {
    return new Promise((resolveSaved) => {
      this.waiters.push(resolveSaved);
      this.process.stdin.write(`save ${path}\n`);
    });
  }

  stop() {
    this.process.stdin.end();
  }
}

/**
 * The messages that crossed between the program's pages and its shell so
 * far, as the shell logs them when sent SIGUSR1 ("bridge messages"). The bare
 * window has no such count: read() answers null after a moment.
 */
class MessageCounts {
  constructor(child, counted, log = null, started = 0) {
    this.child = child;
    this.counted = counted;
    this.waiters = [];
    // Read whatever the process writes, so that it never waits on a full pipe.
    createInterface({ input: child.stdout }).on('line', (line) => {
      // Each line with the milliseconds since the exec, as the screen's changes are given.
      if (log) appendFileSync(log, `+${(performance.timeOrigin + performance.now() - started).toFixed(0)} ms ${line}\n`);
      if (!line.includes('bridge messages')) return;
      const field = (name) => Number(new RegExp(`${name}=([0-9.]+)`).exec(line)?.[1]);
      const counts = { calls: field('page_calls'), batches: field('event_batches'), events: field('events') };
      // The calls by what they asked for: calls=["list_directory=5", "held-reply=1"].
      const byCommand = /calls=\[([^\]]*)\]/.exec(line)?.[1] ?? '';
      counts.byCommand = Object.fromEntries(
        [...byCommand.matchAll(/"([^"=]+)=(\d+)"/g)].map(([, name, count]) => [name, Number(count)]),
      );
      for (const resolveRead of this.waiters.splice(0)) resolveRead(counts);
    });
  }

  read() {
    if (!this.counted || this.child.exitCode !== null) return Promise.resolve(null);
    return new Promise((resolveRead) => {
      this.waiters.push(resolveRead);
      setTimeout(() => resolveRead(null), 2000);
      this.child.kill('SIGUSR1');
    });
  }
}

/** One start: exec to the first and to the settled frame, then the tree's memory. */
async function once(screen, binary, args, home, shot, log = null) {
  const watched = watchRound();
  const started = performance.timeOrigin + performance.now();
  const child = spawn(binary, args, {
    env: { ...process.env, ...paint.env, HOME: home, NO_COLOR: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  // Only this build counts its messages (SIGUSR1 would end the bare window or an older build).
  const messages = new MessageCounts(child, binary === kestrane, log, started);
  const deadline = started + TIMEOUT_MS;
  let changes = [];
  // CPU time of the tree over time; a process that has ended keeps what it used.
  const samples = [];
  for (;;) {
    await sleep(50);
    const now = performance.timeOrigin + performance.now();
    samples.push({ at: now, ...cpuSample(child.pid) });
    changes = screen.changesSince(started);
    const last = changes.at(-1);
    if (changes.length >= MIN_CHANGES && now - last.at >= QUIET_MS) break;
    if (now > deadline) {
      if (process.env.BENCH_DEBUG) {
        for (const f of screen.frames.filter((f) => f.at >= started)) process.stderr.write(`  +${(f.at - started).toFixed(0)} ms ${f.pixels} px at ${f.x},${f.y} ${f.width}x${f.height}\n`);
      }
      child.kill('SIGKILL');
      throw new Error(`${binary} ${args.join(' ')}: the screen did not settle within ${TIMEOUT_MS} ms`);
    }
  }
  const pids = tree(child.pid).map((p) => p.pid);
  const memory = memoryKiB(pids);
  // The first sample taken after the settled change: what the start cost up to the settled screen.
  const settledAt = changes.at(-1).at;
  const atSettle = samples.find((s) => s.at >= settledAt) ?? samples.at(-1);
  const quiet = samples.at(-1);
  // The still window: from IDLE_FROM_MS after the settled change (a caret
  // has stopped blinking by then) for IDLE_MS, the web process's CPU time.
  while (performance.timeOrigin + performance.now() < settledAt + IDLE_FROM_MS) await sleep(50);
  const messagesBefore = await messages.read();
  const idleStart = cpuSample(child.pid);
  const idleStartAt = performance.timeOrigin + performance.now();
  await sleep(IDLE_MS);
  const idleEnd = cpuSample(child.pid);
  const idleSpanMs = performance.timeOrigin + performance.now() - idleStartAt;
  const messagesAfter = await messages.read();
  const idleWebCpuPerS = ((idleEnd.web - idleStart.web) * 1000) / idleSpanMs;
  const idleTreeCpuPerS = ((idleEnd.tree - idleStart.tree) * 1000) / idleSpanMs;
  // Messages between the page and the shell while the window stayed still (the program only).
  const idleMessages =
    messagesBefore && messagesAfter
      ? {
          calls: messagesAfter.calls - messagesBefore.calls,
          batches: messagesAfter.batches - messagesBefore.batches,
          events: messagesAfter.events - messagesBefore.events,
          byCommand: Object.fromEntries(
            Object.entries(messagesAfter.byCommand)
              .map(([name, count]) => [name, count - (messagesBefore.byCommand[name] ?? 0)])
              .filter(([, count]) => count > 0),
          ),
        }
      : null;
  const stillAfter = screen.changesSince(idleStartAt).length === 0;
  if (shot) await screen.save(shot);
  child.kill('SIGTERM');
  await waitUntilGone(pids);
  // The window going away is a change of its own: let it pass before the next start.
  await sleep(300);
  if (process.env.BENCH_DEBUG) {
    for (const f of screen.frames.filter((f) => f.at >= started)) process.stderr.write(`  +${(f.at - started).toFixed(0)} ms ${f.pixels} px at ${f.x},${f.y} ${f.width}x${f.height}\n`);
  }
  if (log) {
    const frames = screen.frames.filter((f) => f.at >= started);
    appendFileSync(log, frames.map((f) => `+${(f.at - started).toFixed(0)} ms frame ${f.pixels} px at ${f.x},${f.y} ${f.width}x${f.height}\n`).join(''));
  }
  return {
    // How quiet the cores were from the exec until every process of the start had gone.
    watch: watched(),
    mappedMs: changes[0].at - started,
    settledMs: changes.at(-1).at - started,
    frames: changes.length,
    pssKiB: memory.pss,
    privateKiB: memory.own,
    webCpuMs: atSettle.web,
    treeCpuMs: atSettle.tree,
    // What the web process used while the screen stayed still (a caret's blinks, timers).
    idleWebCpuMs: quiet.web - atSettle.web,
    idleWebCpuPerS,
    // The whole tree's CPU per second then (UI, web and network processes).
    idleTreeCpuPerS,
    idleMessages,
    // Whether the screen stayed still while that was measured (caret blinks aside).
    stillAfter,
  };
}

/** A binary PPM (P6, 8 bits) as a PNG, to look at the settled screens. */
function ppmToPng(ppm) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 32));
  const [width, height, offset] = [Number(header[1]), Number(header[2]), header[0].length];
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) ppm.copy(rows, y * (width * 3 + 1) + 1, offset + y * width * 3, offset + (y + 1) * width * 3);
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])));
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
}

const bare = helper('bare_window', ['gtk+-3.0', 'webkit2gtk-4.1']);
const screen = new Screen(helper('frame_watch', ['x11', 'xext']));
await screen.ready;
const home = mkdtempSync(join(tmpdir(), 'kestrane-bench-'));
const { project, chapter, chapters } = makeProject(home);
if (shots) mkdirSync(shots, { recursive: true });
if (logs) mkdirSync(logs, { recursive: true });
const compare = process.env.BENCH_COMPARE ? resolve(process.env.BENCH_COMPARE) : null;
const pageCopy = process.env.BENCH_PAGE_COPY ? resolve(process.env.BENCH_PAGE_COPY) : null;
const subjects = [
  ['bare', bare, []],
  ['project', kestrane, [project, chapter]],
  ['welcome', kestrane, []],
  ...(TABS > 1 ? [['tabs', kestrane, [project, ...chapters.slice(0, TABS)]]] : []),
  ...(compare
    ? [
        ['project-compare', compare, [project, chapter]],
        ['welcome-compare', compare, []],
        ...(TABS > 1 ? [['tabs-compare', compare, [project, ...chapters.slice(0, TABS)]]] : []),
      ]
    : []),
  ...(pageCopy ? [['copy', bare, [pageCopy]]] : []),
];
// BENCH_ONLY=<name>,… keeps those subjects (the bare window always runs: the ratios need it).
if (process.env.BENCH_ONLY) {
  const only = new Set(['bare', ...process.env.BENCH_ONLY.split(',')]);
  subjects.splice(0, subjects.length, ...subjects.filter(([name]) => only.has(name)));
}
/**
 * The order of round `i`: the bare window first, then the others rotated by
 * one place a round. A start's place in its round moves its figures by a few
 * per cent (the build started first in each round of a before/after run did
 * better, with the same page), so no subject keeps one place or one
 * neighbour across the rounds.
 */
function order(i) {
  const [first, ...rest] = subjects;
  const k = rest.length > 0 ? i % rest.length : 0;
  return [first, ...rest.slice(k), ...rest.slice(0, k)];
}
const rounds = [];
try {
  for (let i = 0; i < runs + 1; i++) {
    const round = {};
    const turn = order(i);
    for (const [name, binary, args] of turn) {
      const shot = shots && i === 1 ? join(shots, `startup-${name}.ppm`) : null;
      const log = logs ? join(logs, `round-${i}-${name}.log`) : null;
      round[name] = await once(screen, binary, args, home, shot, log);
    }
    if (i > 0) rounds.push(round); // the first round only warms the caches
    process.stderr.write(
      `round ${i}${i === 0 ? ' (warm-up)' : ''}: ` +
        turn
          .map(([name]) => {
            const r = round[name];
            const cores = r.watch.quiet ? 'quiet' : `BUSY (others ${(r.watch.share * 100).toFixed(0)}%)`;
            return `${name} ${r.settledMs.toFixed(0)} ms ${(r.pssKiB / 1024).toFixed(0)} MiB cpu web ${r.webCpuMs.toFixed(0)} tree ${r.treeCpuMs.toFixed(0)} ms ${cores}`;
          })
          .join(', ') +
        '\n',
    );
  }
} finally {
  screen.stop();
  rmSync(home, { recursive: true, force: true });
}

const ms = (v) => `${v.toFixed(0)} ms`;
const mib = (v) => `${(v / 1024).toFixed(0)} MiB`;
const ratio = (v) => v.toFixed(2);
/**
 * One row: min / median / max of `value` over the rounds in which every start
 * of `names` was quiet, then how quiet the cores were. A row that was not
 * quiet gives its figures from all rounds, marked BUSY; a ratio gives none.
 */
function row(label, names, value, format, { isRatio = false } = {}) {
  const quiet = rowQuiet(rounds.map((r) => names.map((name) => r[name].watch)));
  const values = rounds.map(value);
  const figures = (kept) => {
    const s = spread(kept);
    return `${format(s.min)} / ${format(s.median)} / ${format(s.max)}`;
  };
  let shown;
  if (quiet.quiet) shown = figures(values.filter((_, i) => quiet.flags[i]));
  else if (isRatio) shown = 'BUSY, no ratio';
  else shown = `${figures(values)}, BUSY (all rounds)`;
  console.log(`${label.padEnd(44)} ${shown}   (${quiet.text})`);
}
console.log(`start-up from the X server: ${runs} rounds, each ${subjects.map(([name]) => name).join(', ')} in turn, the order after the bare window rotated a place a round (min / median / max of the quiet rounds)`);
console.log(`painting: ${paint.text}`);
if (compare) console.log(`compare: ${compare}`);
for (const [name] of subjects) {
  row(`${name}: window mapped`, [name], (r) => r[name].mappedMs, ms);
  row(`${name}: screen settled`, [name], (r) => r[name].settledMs, ms);
  row(`${name}: PSS of the process tree`, [name], (r) => r[name].pssKiB, mib);
  row(`${name}: private memory of the tree`, [name], (r) => r[name].privateKiB, mib);
  row(`${name}: CPU to settled, web process`, [name], (r) => r[name].webCpuMs, ms);
  row(`${name}: CPU to settled, process tree`, [name], (r) => r[name].treeCpuMs, ms);
  row(`${name}: CPU while still, web process`, [name], (r) => r[name].idleWebCpuMs, ms);
  row(`${name}: web CPU per second, still window`, [name], (r) => r[name].idleWebCpuPerS, ms);
  row(`${name}: tree CPU per second, still window`, [name], (r) => r[name].idleTreeCpuPerS, ms);
  if (rounds.every((r) => r[name].idleMessages)) {
    const counts = rounds.map((r) => r[name].idleMessages);
    const sum = (key) => counts.reduce((total, c) => total + c[key], 0);
    // Which commands the page called: the file tree's periodic refresh lists its folders.
    const byCommand = {};
    for (const c of counts) for (const [command, n] of Object.entries(c.byCommand)) byCommand[command] = (byCommand[command] ?? 0) + n;
    const named = Object.entries(byCommand).map(([command, n]) => `${command} ${n}`).join(', ');
    console.log(
      `${`${name}: messages while still (${(IDLE_MS / 1000).toFixed(0)} s)`.padEnd(44)} ` +
        `page calls ${sum('calls')}${named ? ` (${named})` : ''}, event scripts ${sum('batches')} (${sum('events')} events) over ${counts.length} rounds`,
    );
  }
  const moved = rounds.filter((r) => !r[name].stillAfter).length;
  if (moved > 0) console.log(`${name}: the screen changed while the still window was measured in ${moved} of ${rounds.length} rounds`);
}
// The still window's web CPU per second beside the bare window's, round by round (* a busy round).
for (const [name] of subjects.filter(([n]) => n !== 'bare')) {
  console.log(
    `${`still window, web CPU per second: ${name} | bare`.padEnd(44)} ` +
      rounds
        .map((r) => `${r[name].idleWebCpuPerS.toFixed(0)} | ${r.bare.idleWebCpuPerS.toFixed(0)}${r[name].watch.quiet && r.bare.watch.quiet ? '' : '*'}`)
        .join(', ') +
      ' ms' +
      (rounds.some((r) => !r[name].watch.quiet || !r.bare.watch.quiet) ? ' (* busy)' : ''),
  );
}
// The ratio of one subject's measure to another's, round by round.
const MEASURES = {
  mapped: 'mappedMs',
  settled: 'settledMs',
  memory: 'pssKiB',
  'private memory': 'privateKiB',
  'CPU of web process': 'webCpuMs',
};
function printRatio(name, other, otherLabel, measure) {
  if (!rounds[0]?.[name] || !rounds[0]?.[other]) return;
  const key = MEASURES[measure];
  row(`ratio ${name}/${otherLabel}, ${measure}`, [name, other], (r) => r[name][key] / r[other][key], ratio, { isRatio: true });
}
printRatio('project', 'bare', 'bare', 'mapped');
for (const measure of ['settled', 'memory', 'private memory']) for (const name of ['project', 'welcome']) printRatio(name, 'bare', 'bare', measure);
for (const name of ['project', 'welcome']) printRatio(name, 'bare', 'bare', 'CPU of web process');
// The still window's CPU against the bare window's, which is often under
// one clock tick over the whole window: a tick then stands in for it, and the
// ratio is an upper bound ("at most").
{
  const tickPerS = (1000 * TICK_MS) / IDLE_MS;
  for (const name of ['project', 'welcome']) {
    if (!rounds[0]?.[name]) continue;
    const floor = (r) => Math.max(r.bare.idleTreeCpuPerS, tickPerS);
    const bounded = rounds.some((r) => r.bare.idleTreeCpuPerS < tickPerS);
    row(
      `ratio ${name}/bare, tree CPU per second, still${bounded ? ' (at most)' : ''}`,
      [name, 'bare'],
      (r) => r[name].idleTreeCpuPerS / floor(r),
      ratio,
      { isRatio: true },
    );
  }
}
if (TABS > 1) {
  for (const measure of ['settled', 'memory', 'CPU of web process']) printRatio('tabs', 'project', 'one tab', measure);
  printRatio('tabs', 'bare', 'bare', 'settled');
}
if (pageCopy) {
  for (const measure of ['settled', 'memory', 'private memory', 'CPU of web process']) printRatio('copy', 'bare', 'bare', measure);
  for (const measure of ['settled', 'memory', 'private memory', 'CPU of web process']) printRatio('project', 'copy', 'copy', measure);
}
if (compare) {
  for (const name of ['project', 'welcome', ...(TABS > 1 ? ['tabs'] : [])]) {
    for (const measure of ['settled', 'memory', 'CPU of web process']) printRatio(name, `${name}-compare`, 'compare', measure);
  }
  for (const name of ['project', 'welcome']) printRatio(`${name}-compare`, 'bare', 'bare', 'settled');
  if (pageCopy) for (const measure of ['settled', 'CPU of web process']) printRatio('project-compare', 'copy', 'copy', measure);
  if (TABS > 1) printRatio('tabs-compare', 'project-compare', 'compare one tab', 'settled');
  if (TABS > 1) printRatio('tabs-compare', 'project-compare', 'compare one tab', 'CPU of web process');
}
if (shots) {
  for (const [name] of subjects) {
    const ppm = join(shots, `startup-${name}.ppm`);
    writeFileSync(ppm.replace(/\.ppm$/, '.png'), ppmToPng(readFileSync(ppm)));
    rmSync(ppm);
  }
}
