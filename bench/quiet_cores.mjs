// Whether a round of a page benchmark ran on quiet cores: the same rule as
// the back end's benchmarks (bench/timing.hpp). Before and after each round
// it reads the busy time of the cores this process may run on (/proc/stat:
// user, nice, system, irq, softirq and steal) and subtracts the CPU time of
// the benchmark's own process tree (the benchmark, what it starts, the
// display and the session bus it runs under) and that of the kernel's
// threads last seen on those cores (writing out files, for the benchmark as
// for anyone): what is left is other work on the cores. A round whose other
// work passed BUSY_SHARE of the cores' time is busy; a row takes its figures
// from its quiet rounds only and gives no ratio when fewer than half of its
// rounds were quiet or other work passed BUSY_SHARE over the whole row.
//
// The own tree is every process descended from BENCH_TREE_ROOT (set by
// bench/startup.sh to the process that starts the display; default this
// process), and stays so when its parent ends before it. Its CPU time is what
// its live processes have used with that of the children they waited for
// (utime, stime, cutime, cstime), so a process that ends within the tree is
// counted whole however short it lived; one that ends outside it (its parent
// gone) keeps what it was last seen with, the tree being read every SAMPLE_MS
// and whenever the caller samples it.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

/** Other work on our cores above this share of their time makes a round busy. */
export const BUSY_SHARE = 0.1;
const SAMPLE_MS = 100;
const TICK_S = 1 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

/** "2-3", "0,2,5": a kernel CPU list as numbers. */
export function parseCpuList(text) {
  const cores = [];
  for (const part of text.trim().split(',')) {
    if (!part) continue;
    const [from, to] = part.split('-').map(Number);
    for (let core = from; core <= (to ?? from); core++) cores.push(core);
  }
  return cores;
}

/** The cores this process may run on (its affinity, as `taskset -c` left it). */
export const ownCores = parseCpuList(/^Cpus_allowed_list:\s*(.*)$/m.exec(readFileSync('/proc/self/status', 'utf8'))[1]);

/** The cores as the kernel writes them: "2-3". */
export function coresText(cores = ownCores) {
  const parts = [];
  for (let i = 0; i < cores.length; ) {
    let j = i;
    while (j + 1 < cores.length && cores[j + 1] === cores[j] + 1) j++;
    parts.push(j > i ? `${cores[i]}-${cores[j]}` : `${cores[i]}`);
    i = j + 1;
  }
  return parts.join(',');
}

const treeRoot = Number(process.env.BENCH_TREE_ROOT) || process.pid;

/** Every process: its parent, name, start time, CPU time (s) and last processor. */
function processes() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // After the name: state is field 3, ppid 4, utime and stime 14 and 15, start time 22, processor 39.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      found.push({
        pid: Number(entry),
        ppid: Number(fields[1]),
        name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
        start: fields[19],
        cpuS: (Number(fields[11]) + Number(fields[12])) * TICK_S,
        // With the children it waited for.
        totalS: (Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14])) * TICK_S,
        processor: Number(fields[36]),
      });
    } catch {}
  }
  return found;
}

// The own tree's processes as last seen, by pid and start time; the CPU time
// of those that ended where no process of the tree waited for them.
let members = new Map();
let lostS = 0;
let kernelThreads = new Map();

let sampledAt = 0;

/**
 * Reads the process table: the own tree, the kernel's
 * threads aside. Returns every process read, for a caller that samples the
 * table itself (one read of /proc serves both).
 */
export function sampleTree() {
  sampledAt = performance.now();
  const all = processes();
  const byParent = new Map();
  for (const p of all) {
    if (!byParent.has(p.ppid)) byParent.set(p.ppid, []);
    byParent.get(p.ppid).push(p);
  }
  const byKey = new Map(all.map((p) => [`${p.pid}:${p.start}`, p]));
  const now = new Map();
  const pending = all.filter((p) => p.pid === treeRoot);
  for (const key of members.keys()) if (byKey.has(key)) pending.push(byKey.get(key));
  while (pending.length) {
    const p = pending.pop();
    const key = `${p.pid}:${p.start}`;
    if (now.has(key)) continue;
    now.set(key, p);
    pending.push(...(byParent.get(p.pid) ?? []));
  }
  // A process gone since: its time is in the nearest live process of the
  // tree above it that waited for it, else lost with it (kept as last seen).
  const lastByPid = new Map([...members.values()].map((p) => [p.pid, p]));
  const liveByPid = new Map([...now.values()].map((p) => [p.pid, p]));
  for (const [key, gone] of members) {
    if (now.has(key)) continue;
    let above = lastByPid.get(gone.ppid);
    let parentPid = gone.ppid;
    while (!liveByPid.has(parentPid) && above) {
      parentPid = above.ppid;
      above = lastByPid.get(above.ppid);
    }
    if (!liveByPid.has(parentPid)) lostS += gone.totalS;
  }
  members = now;
  kernelThreads = new Map(all.filter((p) => p.ppid === 2 || p.pid === 2).map((p) => [p.pid, p]));
  return all;
}

// Between the caller's own samples, a sample every SAMPLE_MS.
const sampler = setInterval(() => {
  if (performance.now() - sampledAt >= 0.8 * SAMPLE_MS) sampleTree();
}, SAMPLE_MS / 2);
sampler.unref();

function coresBusyS() {
  let busy = 0;
  for (const line of readFileSync('/proc/stat', 'utf8').split('\n')) {
    const match = /^cpu(\d+) (.*)$/.exec(line);
    if (!match || !ownCores.includes(Number(match[1]))) continue;
    const [user, nice, system, , , irq, softirq, steal] = match[2].trim().split(/\s+/).map(Number);
    busy += (user + nice + system + irq + softirq + steal) * TICK_S;
  }
  return busy;
}

function sample() {
  sampleTree();
  let own = lostS;
  for (const p of members.values()) own += p.totalS;
  return {
    at: performance.now(),
    busyS: coresBusyS(),
    ownS: own,
    kernel: kernelThreads,
    load1: Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]),
  };
}

/** Other work on our cores between two samples, in core-seconds (two ticks a core forgiven). */
function othersS(before, after) {
  let kernel = 0;
  for (const [pid, thread] of after.kernel) {
    const earlier = before.kernel.get(pid);
    if (earlier && ownCores.includes(thread.processor)) kernel += thread.cpuS - earlier.cpuS;
  }
  const others = after.busyS - before.busyS - (after.ownS - before.ownS) - kernel;
  return Math.max(0, others - 2 * ownCores.length * TICK_S);
}

/** Watches one round: `const done = watchRound(); …; const round = done();`. */
export function watchRound() {
  const before = sample();
  return () => {
    const after = sample();
    const coreS = ((after.at - before.at) / 1000) * ownCores.length;
    const others = othersS(before, after);
    return { othersS: others, coreS, share: coreS > 0 ? others / coreS : 0, quiet: others <= BUSY_SHARE * coreS, loads: [before.load1, after.load1] };
  };
}

/**
 * How quiet a row's rounds were: each of `rounds` (from watchRound, or
 * several of them for a round made of several starts, all of which must be
 * quiet). `quiet` when at least half of them were and other work stayed
 * within BUSY_SHARE over them all; `text` as the back end's rows end.
 */
export function rowQuiet(rounds) {
  const parts = rounds.map((round) => (Array.isArray(round) ? round : [round]));
  const flags = parts.map((round) => round.every((r) => r.quiet));
  const quietRounds = flags.filter(Boolean).length;
  const all = parts.flat();
  const coreS = all.reduce((sum, r) => sum + r.coreS, 0);
  const share = coreS > 0 ? all.reduce((sum, r) => sum + r.othersS, 0) / coreS : 0;
  const loads = all.flatMap((r) => r.loads);
  return {
    flags,
    quiet: quietRounds > 0 && 2 * quietRounds >= parts.length && share <= BUSY_SHARE,
    text:
      `cores ${coresText()}: others ${(share * 100).toFixed(0)}%, ${quietRounds} of ${parts.length} rounds quiet; ` +
      `load ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`,
  };
}
