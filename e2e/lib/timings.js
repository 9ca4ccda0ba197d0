// A test reporter that prints, once the run is over, each test file's wall
// time (its process from start to end: the program's start-ups and stops
// included) beside the sum of its tests' own durations, slowest first, and
// the slowest tests, and how many programs each file started. Used beside the
// spec reporter:
//   node --test --test-reporter=spec --test-reporter-destination=stdout \
//     --test-reporter=./lib/timings.js --test-reporter-destination=stdout tests/
import { basename } from 'node:path';

const seconds = (ms) => (ms / 1000).toFixed(1).padStart(7);
const count = (n) => String(n).padStart(4);

/**
 * The line a test file's process prints as it ends (lib/program.js): the
 * programs it started through the harness and its launches beside a running
 * one, e.g. `kestrane-e2e starts: 3 2`.
 */
export const STARTS_LINE = 'kestrane-e2e starts:';
const startsLine = new RegExp(`^${STARTS_LINE} (\\d+) (\\d+)$`, 'm');

export default async function* timings(source) {
  const files = new Map();
  const tests = [];
  const fileOf = (path) => {
    const name = basename(path ?? '?');
    if (!files.has(name)) files.set(name, { wall: 0, tests: 0, count: 0, programs: 0, launches: 0 });
    return files.get(name);
  };
  for await (const event of source) {
    if (event.type === 'test:stdout') {
      const starts = startsLine.exec(event.data.message);
      if (starts) Object.assign(fileOf(event.data.file), { programs: Number(starts[1]), launches: Number(starts[2]) });
      continue;
    }
    if (event.type !== 'test:complete' || event.data.details?.duration_ms === undefined) continue;
    const { file, name } = event.data;
    const ms = event.data.details.duration_ms;
    if (file !== undefined && name === file) {
      fileOf(file).wall = ms;
    } else if (event.data.details.type !== 'suite') {
      fileOf(file).tests += ms;
      fileOf(file).count += 1;
      tests.push({ file: basename(file ?? '?'), name, ms });
    }
  }
  const rows = [...files.entries()].sort((a, b) => b[1].wall - a[1].wall);
  let wall = 0;
  let own = 0;
  let programs = 0;
  let launches = 0;
  yield "\nTest files by wall time (s): the file's process, its tests (a file's first test includes its before hooks), the rest (the process's start, after hooks: stopping programs); the programs the file started and its launches beside a running one\n";
  for (const [name, f] of rows) {
    wall += f.wall;
    own += f.tests;
    programs += f.programs;
    launches += f.launches;
    yield `${seconds(f.wall)} ${seconds(f.tests)} ${seconds(f.wall - f.tests)} ${count(f.programs)} ${count(f.launches)}  ${name} (${f.count} tests)\n`;
  }
  yield `${seconds(wall)} ${seconds(own)} ${seconds(wall - own)} ${count(programs)} ${count(launches)}  all ${rows.length} files\n`;
  yield 'Slowest tests (s):\n';
  for (const t of tests.sort((a, b) => b.ms - a.ms).slice(0, 15)) yield `${seconds(t.ms)}  ${t.file}: ${t.name}\n`;
}
