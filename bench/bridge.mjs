// The command bridge seen from the page: the round trip of a synchronous and
// of an asynchronous command through the page's own `invoke`, beside a raw
// `fetch` of the `ipc:` scheme for the same command, and handing a 10 MB
// chapter to the page (`read_file` through `invoke`, to the string in hand)
// beside the same call's time in the back end alone, which the program logs.
// The real program (test build) under Xvfb, driven through WebDriver:
//   node bench/bridge.mjs        (KESTRANE_BINARY names another build, BENCH_CALLS the calls per kind)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startProgram } from '../e2e/lib/program.js';

const CALLS = Number(process.env.BENCH_CALLS ?? 2000);
const READS = 9;

const folder = mkdtempSync(join(tmpdir(), 'kestrane-bench-bridge-'));
const chapter = join(folder, 'chapter.md');
const paragraph =
  'The lighthouse keeper counted the ships that passed in the night, and wrote their names in a book. “Again,” she said. 灯塔看守人数着夜里经过的船。\n\n';
writeFileSync(chapter, paragraph.repeat(Math.ceil(10_000_000 / Buffer.byteLength(paragraph))));

const program = await startProgram();
// Runs `script` in the page with room for a long measurement.
const measure = (script, ...args) => program.session.command('POST', '/execute/async', { script, args }, 900_000);
try {
  await program.session.command('POST', '/timeouts', { script: 900_000 });
  // Round trips one after the other, so each measures one call alone; the
  // kinds take turns in blocks of 100 so that load on the machine hits all alike.
  const trips = await measure(
    `const [calls, done] = arguments;
     const { invoke } = window.__KESTRANE_IPC__;
     const raw = (cmd) => fetch('ipc://localhost/' + cmd, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then((r) => r.text());
     const kinds = {
       'sync, invoke': () => invoke('get_pending_open_files'),
       'sync, raw fetch': () => raw('get_pending_open_files'),
       'async, invoke': () => invoke('is_portable_mode'),
       'async, raw fetch': () => raw('is_portable_mode'),
     };
     const times = Object.fromEntries(Object.keys(kinds).map((k) => [k, []]));
     (async () => {
       for (let block = 0; block < calls / 100; block++) {
         for (const [kind, call] of Object.entries(kinds)) {
           // The page's clock is coarse (a millisecond): a block of 100 is timed whole.
           const start = performance.now();
           for (let i = 0; i < 100; i++) await call();
           times[kind].push((performance.now() - start) / 100);
         }
       }
       done(times);
     })().catch((error) => done({ error: String(error) }));`,
    CALLS,
  );
  if (trips.error) throw new Error(trips.error);

  const reads = await measure(
    `const [path, reads, done] = arguments;
     const { invoke } = window.__KESTRANE_IPC__;
     (async () => {
       const times = [];
       let length = 0;
       const parts = { response: [], text: [], parse: [] };
       for (let i = 0; i < reads; i++) {
         const start = performance.now();
         const text = await invoke('read_file', { path });
         times.push(performance.now() - start);
         length = text.length;
         // The same call taken apart: the reply's headers, its body as text, the JSON reading.
         const t0 = performance.now();
         const response = await fetch('ipc://localhost/read_file', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path }) });
         const t1 = performance.now();
         const body = await response.text();
         const t2 = performance.now();
         JSON.parse(body);
         const t3 = performance.now();
         parts.response.push(t1 - t0);
         parts.text.push(t2 - t1);
         parts.parse.push(t3 - t2);
       }
       done({ times, length, parts });
     })().catch((error) => done({ error: String(error) }));`,
    chapter,
    READS,
  );
  if (reads.error) throw new Error(reads.error);

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const us = (ms) => `${(ms * 1000).toFixed(0)} µs`;
  console.log(`bridge round trips, ${CALLS} each, medians:`);
  const m = Object.fromEntries(Object.entries(trips).map(([kind, times]) => [kind, median(times)]));
  for (const [kind, value] of Object.entries(m)) console.log(`  ${kind.padEnd(18)} ${us(value)}`);
  console.log(`  ratio sync invoke / sync raw fetch:    ${(m['sync, invoke'] / m['sync, raw fetch']).toFixed(2)}`);
  console.log(`  ratio async invoke / sync raw fetch:   ${(m['async, invoke'] / m['sync, raw fetch']).toFixed(2)}`);
  console.log(`  ratio async raw fetch / sync raw fetch: ${(m['async, raw fetch'] / m['sync, raw fetch']).toFixed(2)}`);
  console.log(
    `read_file of a ${(10_000_000 / 1e6).toFixed(0)} MB chapter into the page (${reads.length} characters), median of ${READS}: ` +
      `${median(reads.times).toFixed(0)} ms (min ${Math.min(...reads.times).toFixed(0)}, max ${Math.max(...reads.times).toFixed(0)})`,
  );
  console.log(
    `  taken apart (medians): to the reply's headers ${median(reads.parts.response).toFixed(0)} ms, ` +
      `body as text ${median(reads.parts.text).toFixed(0)} ms, JSON.parse ${median(reads.parts.parse).toFixed(0)} ms`,
  );
} finally {
  await program.stop();
  rmSync(folder, { recursive: true, force: true });
}
