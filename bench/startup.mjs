// Start-up time and memory of Kestrane beside a bare WebKitGTK window.
// Run inside a display and a session bus, e.g.:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/startup.mjs
// KESTRANE_BINARY names the program (default build/kestrane, a release build);
// BENCH_RUNS the number of runs of each (default 10).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const kestrane = resolve(process.env.KESTRANE_BINARY ?? join(root, 'build/kestrane'));
const runs = Number(process.env.BENCH_RUNS ?? 10);
const bareDir = join(root, 'build-bench');
const bare = join(bareDir, 'bare_window');

function buildBareWindow() {
  mkdirSync(bareDir, { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  execFileSync('sh', ['-c', `c++ -std=c++20 -O2 -g -o '${bare}' '${join(root, 'bench/bare_window.cpp')}' ${flags}`], {
    stdio: 'inherit',
  });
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

function treePssKiB(pid) {
  const byParent = children();
  const pending = [pid];
  let total = 0;
  while (pending.length) {
    const current = pending.pop();
    try {
      const rollup = readFileSync(`/proc/${current}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {}
    pending.push(...(byParent.get(current) ?? []));
  }
  return total;
}

function once(binary, home) {
  return new Promise((resolveRun, reject) => {
    const started = performance.now();
    const child = spawn(binary, [], { env: { ...process.env, HOME: home, NO_COLOR: '1' }, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    let firstPhaseMs;
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${binary} did not report a phase in time`));
    }, 30_000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (firstPhaseMs === undefined && out.includes('frontend phase')) {
        firstPhaseMs = performance.now() - started;
        setTimeout(() => {
          const pss = treePssKiB(child.pid);
          clearTimeout(timer);
          child.kill('SIGTERM');
          child.once('exit', () => resolveRun({ firstPhaseMs, pssKiB: pss }));
        }, 1000);
      }
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!existsSync(bare)) buildBareWindow();
const home = mkdtempSync(join(tmpdir(), 'kestrane-bench-'));
const results = { kestrane: [], bare: [] };
try {
  for (let i = 0; i < runs + 1; i++) {
    for (const [name, binary] of [['kestrane', kestrane], ['bare', bare]]) {
      const result = await once(binary, home);
      if (i > 0) results[name].push(result); // the first run only warms the caches
    }
  }
} finally {
  rmSync(home, { recursive: true, force: true });
}
const summary = {};
for (const [name, list] of Object.entries(results)) {
  summary[name] = {
    firstPhaseMs: median(list.map((r) => r.firstPhaseMs)),
    pssMiB: median(list.map((r) => r.pssKiB)) / 1024,
  };
}
console.log(`runs: ${runs} each (medians)`);
for (const [name, s] of Object.entries(summary)) {
  console.log(`${name.padEnd(9)} exec to first frontend phase ${s.firstPhaseMs.toFixed(0)} ms, PSS ${s.pssMiB.toFixed(0)} MiB`);
}
console.log(
  `ratio     time ${(summary.kestrane.firstPhaseMs / summary.bare.firstPhaseMs).toFixed(2)}, memory ${(summary.kestrane.pssMiB / summary.bare.pssMiB).toFixed(2)}`,
);
