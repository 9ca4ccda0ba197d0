// Start-up time and memory of Kestrane beside a bare WebKitGTK window.
// Run inside a display and a session bus, e.g.:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/startup.mjs
// KESTRANE_BINARY names the program (default build/kestrane, a release build);
// BENCH_RUNS the number of runs of each (default 10).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants as zlib } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const kestrane = resolve(process.env.KESTRANE_BINARY ?? join(root, 'build/kestrane'));
const runs = Number(process.env.BENCH_RUNS ?? 10);
const bareSource = join(root, 'bench/bare_window.cpp');
const bareDir = join(root, 'build-bench');
const bare = join(bareDir, 'bare_window');

function buildBareWindow() {
  mkdirSync(bareDir, { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  execFileSync('sh', ['-c', `c++ -std=c++20 -O2 -g -o '${bare}' '${bareSource}' ${flags}`], { stdio: 'inherit' });
}

function children() {
  const byParent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(entry));
    } catch {}
  }
  return byParent;
}

/** The process and all its descendants. */
function tree(pid) {
  const byParent = children();
  const found = [];
  const pending = [pid];
  while (pending.length) {
    const current = pending.pop();
    found.push(current);
    pending.push(...(byParent.get(current) ?? []));
  }
  return found;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  return total;
}

function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The next run starts only when every process of this one (the web and
// network processes too) has gone, so runs never overlap.
async function waitUntilGone(pids) {
  const deadline = Date.now() + 20_000;
  while (pids.some(alive)) {
    if (Date.now() > deadline) throw new Error(`processes ${pids.filter(alive).join(', ')} did not end`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** One start: exec to the first-paint line on standard output, then the tree's memory a second later. */
function once(binary, args, home, marker) {
  return new Promise((resolveRun, reject) => {
    const started = performance.now();
    const child = spawn(binary, args, { env: { ...process.env, HOME: home, NO_COLOR: '1' }, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    let paintMs;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${binary} did not report ${marker} in time`));
    }, 30_000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (paintMs === undefined && out.includes(marker)) {
        paintMs = performance.now() - started;
        setTimeout(async () => {
          const pids = tree(child.pid);
          const pss = pssKiB(pids);
          clearTimeout(timer);
          child.kill('SIGTERM');
          try {
            await waitUntilGone(pids);
            resolveRun({ paintMs, pssKiB: pss });
          } catch (error) {
            reject(error);
          }
        }, 1000);
      }
    });
  });
}

/** The entry module of the embedded page, plain and brotli-compressed as the program stores it. */
function entryModuleSize() {
  const dist = join(root, 'app/dist');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const src = /<script type="module"[^>]*src="\/([^"]+)"/.exec(html)?.[1];
  if (!src) return undefined;
  const bytes = readFileSync(join(dist, src));
  const brotli = brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } });
  return { file: src, plain: bytes.length, brotli: brotli.length };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!existsSync(bare) || statSync(bare).mtimeMs < statSync(bareSource).mtimeMs) buildBareWindow();
const home = mkdtempSync(join(tmpdir(), 'kestrane-bench-'));
// Opened from the command line, so the program shows the working layout once
// its page opens folders given at start-up.
const project = join(home, 'Novel');
mkdirSync(project);
const subjects = [
  ['kestrane', kestrane, [project], 'frontend phase phase=frontend.app.first-paint'],
  ['bare', bare, [], 'frontend phase phase=bare.first-paint'],
];
const results = { kestrane: [], bare: [] };
try {
  for (let i = 0; i < runs + 1; i++) {
    for (const [name, binary, args, marker] of subjects) {
      const result = await once(binary, args, home, marker);
      if (i > 0) results[name].push(result); // the first run only warms the caches
    }
  }
} finally {
  rmSync(home, { recursive: true, force: true });
}
const summary = {};
for (const [name, list] of Object.entries(results)) {
  summary[name] = { paintMs: median(list.map((r) => r.paintMs)), pssMiB: median(list.map((r) => r.pssKiB)) / 1024 };
}
console.log(`runs: ${runs} each, interleaved (medians)`);
for (const [name, s] of Object.entries(summary)) {
  console.log(`${name.padEnd(9)} exec to first paint ${s.paintMs.toFixed(0)} ms, PSS ${s.pssMiB.toFixed(0)} MiB`);
}
console.log(
  `ratio     time ${(summary.kestrane.paintMs / summary.bare.paintMs).toFixed(2)}, memory ${(summary.kestrane.pssMiB / summary.bare.pssMiB).toFixed(2)}`,
);
const entry = entryModuleSize();
if (entry) console.log(`entry module ${entry.file}: ${(entry.plain / 1024).toFixed(1)} KiB, brotli ${(entry.brotli / 1024).toFixed(1)} KiB`);
