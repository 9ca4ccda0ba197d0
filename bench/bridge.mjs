// The command bridge seen from the page: the round trip of a synchronous and
// of an asynchronous command through the page's own `invoke`, beside a raw
// `fetch` of the `ipc:` scheme for the same command, and handing a 10 MB
// chapter to the page (`read_file` through `invoke`, to the string in hand)
// beside the same call in the back end alone (`kestrane_bench_files --read`,
// beside the program), round after round, and the same chapter opened in the
// first pane to its first painted frame, beside the same back-end read. The
// real program (test build) under Xvfb, driven through WebDriver:
// The chapter goes each round to two programs: the build as it is (large
// replies reach the page as bytes through the program's web process
// extension) and a copy of it without the extension beside it (one script
// call, as before the extension); the rounds of the two alternate.
//   node bench/bridge.mjs    (KESTRANE_BINARY names another build, BENCH_COMPARE a second one
//                             whose chapter goes to the screen in the same rounds, BENCH_CALLS the calls per kind,
//                             BENCH_READS the rounds of the 10 MB chapter)
// Each round of the chapter, and the round trips as a whole, are watched for
// other work on the cores this runs on (bench/quiet_cores.mjs, the back end's
// rule): the figures come from the quiet rounds, and a row gives no ratio
// when fewer than half of its rounds were quiet or other work passed 10 % of
// the cores' time over them.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';

import { binary, startProgram } from '../e2e/lib/program.js';
import { rowQuiet, watchRound } from './quiet_cores.mjs';

const CALLS = Number(process.env.BENCH_CALLS ?? 2000);
const READS = Number(process.env.BENCH_READS ?? 9);
const BENCH_FILES = resolve(dirname(binary), 'kestrane_bench_files');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const folder = mkdtempSync(join(tmpdir(), 'kestrane-bench-bridge-'));
const chapter = join(folder, 'chapter.md');
const paragraph =
  'The lighthouse keeper counted the ships that passed in the night, and wrote their names in a book. “Again,” she said. 灯塔看守人数着夜里经过的船。\n\n';
writeFileSync(chapter, paragraph.repeat(Math.ceil(10_000_000 / Buffer.byteLength(paragraph))));

// A copy of the program without its web process extension, with what else lies beside it.
const bare = join(folder, 'without-extension');
mkdirSync(bare);
copyFileSync(binary, join(bare, 'kestrane'));
for (const resource of ['bundled-templates', 'bundled-plugins', 'bundled-cli']) {
  if (existsSync(join(dirname(binary), resource))) symlinkSync(join(dirname(binary), resource), join(bare, resource));
}

const program = await startProgram();
const withoutExtension = await startProgram({ file: join(bare, 'kestrane') });
// BENCH_COMPARE: another test build whose chapter goes to the screen in the same rounds.
const compare = process.env.BENCH_COMPARE ? await startProgram({ file: resolve(process.env.BENCH_COMPARE) }) : null;
// Runs `script` in the page with room for a long measurement.
const measureIn = (target, script, ...args) => target.session.command('POST', '/execute/async', { script, args }, 900_000);
const measure = (script, ...args) => measureIn(program, script, ...args);
try {
  for (const target of [program, withoutExtension, ...(compare ? [compare] : [])]) {
    await target.waitForPage();
    await target.session.command('POST', '/timeouts', { script: 900_000 });
  }
  // The chapter's folder as the open project: the chapter opens in its first pane.
  for (const target of [program, ...(compare ? [compare] : [])]) {
    await target.session.execute('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', folder);
  }
  // Round trips one after the other, so each measures one call alone; the
  // kinds take turns in blocks of 100 so that load on the machine hits all alike.
  const tripsWatched = watchRound();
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
  const tripsQuiet = rowQuiet([tripsWatched()]);

  // The 10 MB chapter, round after round: the back end's read alone (the
  // command table and dispatcher in a process of their own, three reads, the
  // median kept), then in the page `read_file` through `invoke` (the reply
  // held and handed over), the same call taken apart, and the reply read
  // whole from the scheme's body as before; and `invoke` in the program
  // without the extension.
  const rounds = { backend: [], invoke: [], token: [], claim: [], parse: [], whole: [], before: [], beforeClaim: [], screen: [], compareScreen: [] };
  // The chapter to the screen: from asking the first pane to open it to the
  // first frame painted after its editor shows its first line (the read
  // through the bridge, the document, the editor's state and first layout),
  // then the tab let go.
  const toScreen = (target = program) =>
    measureIn(
      target,
      `const [path, done] = arguments;
       const start = performance.now();
       const page = window.__KESTRANE_PAGE__;
       const afterPaint = (then) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = then; c.port2.postMessage(null); });
       page.tabs.openFileInPane('pane-1', path).then((opened) => {
         if (!opened) return done({ error: 'the chapter did not open' });
         const check = () => {
           const text = document.querySelector('[data-pane="pane-1"] .cm-content');
           if (text && text.textContent.includes('lighthouse keeper')) {
             afterPaint(() => {
               const ms = performance.now() - start;
               page.tabs.discardTab(page.tabs.activeTab.id);
               done({ ms });
             });
           } else requestAnimationFrame(check);
         };
         check();
       }, (error) => done({ error: String(error) }));`,
      chapter,
    );
  let characters = 0;
  const kinds = { after: new Set(), before: new Set() };
  const watches = [];
  for (let round = 0; round < READS; round++) {
    const watched = watchRound();
    const backend = execFileSync(BENCH_FILES, ['--read', chapter, '3'], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .map(Number);
    rounds.backend.push(median(backend));
    const inPage = (target) => measureIn(
      target,
      `const [path, round, done] = arguments;
       const { invoke } = window.__KESTRANE_IPC__;
       const post = (url, headers = {}) => fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify({ path }) });
       const result = {};
       const ways = [
         async () => {
           const start = performance.now();
           // read_file answers a record; the chapter is its text.
           result.characters = (await invoke('read_file', { path })).text.length;
           result.invoked = performance.now() - start;
         },
         // Taken apart: the token through the scheme, the claim (answered once
         // the page's receiver has the body), the JSON reading.
         async () => {
           let got;
           const own = window.__KESTRANE_HELD_REPLY__;
           // The extension says it handed the body over ('memory-file'), and
           // gives the rest of the reply when the body is its longest string.
           window.__KESTRANE_HELD_REPLY__ = (token, body, via, rest) => {
             result.kind = (via ?? 'script call') + (rest === undefined ? '' : ', split');
             got = { token, body, rest };
             return true;
           };
           const t0 = performance.now();
           const token = await (await post('ipc://localhost/read_file')).text();
           const t1 = performance.now();
           await fetch('ipc://localhost/held-reply/' + token, { method: 'POST' });
           const t2 = performance.now();
           if (got.rest === undefined) JSON.parse(got.body);
           else JSON.parse(got.rest, (key, value) => (value === got.token ? got.body : value));
           const t3 = performance.now();
           window.__KESTRANE_HELD_REPLY__ = own;
           Object.assign(result, { token: t1 - t0, claim: t2 - t1, parse: t3 - t2 });
         },
         // The scheme's way: the whole reply read from its body.
         async () => {
           const start = performance.now();
           JSON.parse(await (await post('ipc://localhost/read_file', { 'Kestrane-Reply': 'whole' })).text());
           result.whole = performance.now() - start;
         },
       ];
       (async () => {
         // Each way takes each place in turn, round after round.
         for (let i = 0; i < ways.length; i++) await ways[(i + round) % ways.length]();
         done(result);
       })().catch((error) => done({ error: String(error) }));`,
      chapter,
      round,
    );
    // The two programs take turns in first place.
    const [page, before] = round % 2 === 0
      ? [await inPage(program), await inPage(withoutExtension)]
      : [await inPage(withoutExtension), await inPage(program)].reverse();
    for (const seen of [page, before]) if (seen.error) throw new Error(seen.error);
    for (const key of ['token', 'claim', 'parse', 'whole']) rounds[key].push(page[key]);
    rounds.invoke.push(page.invoked);
    rounds.before.push(before.invoked);
    rounds.beforeClaim.push(before.claim);
    // With a build to compare, the two take turns in first place.
    const [screen, other] =
      compare && round % 2 === 1
        ? [await toScreen(compare), await toScreen(program)].reverse()
        : [await toScreen(program), compare ? await toScreen(compare) : { ms: 0 }];
    for (const seen of [screen, other]) if (seen.error) throw new Error(seen.error);
    rounds.screen.push(screen.ms);
    rounds.compareScreen.push(other.ms);
    kinds.after.add(page.kind);
    kinds.before.add(before.kind);
    characters = page.characters;
    watches.push(watched());
  }

  const us = (ms) => `${(ms * 1000).toFixed(0)} µs`;
  console.log(`bridge round trips, ${CALLS} each, medians (${tripsQuiet.quiet ? '' : 'BUSY, '}${tripsQuiet.text}):`);
  const m = Object.fromEntries(Object.entries(trips).map(([kind, times]) => [kind, median(times)]));
  for (const [kind, value] of Object.entries(m)) console.log(`  ${kind.padEnd(18)} ${us(value)}`);
  const tripRatio = (a, b) => (tripsQuiet.quiet ? (a / b).toFixed(2) : 'BUSY, no ratio');
  console.log(`  ratio sync invoke / sync raw fetch:    ${tripRatio(m['sync, invoke'], m['sync, raw fetch'])}`);
  console.log(`  ratio async invoke / sync raw fetch:   ${tripRatio(m['async, invoke'], m['sync, raw fetch'])}`);
  console.log(`  ratio async raw fetch / sync raw fetch: ${tripRatio(m['async, raw fetch'], m['sync, raw fetch'])}`);
  // The chapter's figures from the quiet rounds, or from all when too few were quiet.
  const quiet = rowQuiet(watches);
  const kept = (values) => (quiet.quiet ? values.filter((_, i) => quiet.flags[i]) : values);
  const ms = (all) => {
    const values = kept(all);
    return `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)})`;
  };
  const spread = (all) => {
    if (!quiet.quiet) return 'BUSY, no ratio';
    const values = kept(all);
    return `${Math.min(...values).toFixed(2)} / ${median(values).toFixed(2)} / ${Math.max(...values).toFixed(2)}`;
  };
  const ratios = rounds.invoke.map((t, i) => t / rounds.backend[i]);
  const wholeRatios = rounds.whole.map((t, i) => t / rounds.backend[i]);
  console.log(
    `a 10 MB chapter (${characters} characters), ${READS} rounds, median (min to max) of ${quiet.quiet ? 'the quiet rounds' : 'all rounds, BUSY'} (${quiet.text}):`,
  );
  console.log(`  the back end's read_file alone              ${ms(rounds.backend)}`);
  console.log(`  read_file through invoke, to the string     ${ms(rounds.invoke)}`);
  console.log(`    of which: the token through the scheme    ${ms(rounds.token)}`);
  console.log(`    of which: the claim, body handed over     ${ms(rounds.claim)}`);
  console.log(`    of which: JSON.parse (of the rest, split)  ${ms(rounds.parse)}`);
  console.log(`  the reply read whole from the scheme        ${ms(rounds.whole)}`);
  console.log(`  the chapter to the screen (opened in a pane, to its first painted frame) ${ms(rounds.screen)}`);
  console.log(`  the body reached the page as: ${[...kinds.after].join(', ')}`);
  console.log(`without the web process extension (the body as: ${[...kinds.before].join(', ')}):`);
  console.log(`  read_file through invoke, to the string     ${ms(rounds.before)}`);
  console.log(`    of which: the claim, body handed over     ${ms(rounds.beforeClaim)}`);
  const beforeRatios = rounds.before.map((t, i) => t / rounds.backend[i]);
  console.log(`  ratio invoke / back end, per round (min / median / max):        ${spread(beforeRatios)}`);
  console.log(`with the extension:`);
  console.log(`  ratio invoke / back end, per round (min / median / max):        ${spread(ratios)}`);
  console.log(`  ratio scheme's way / back end, per round (min / median / max):  ${spread(wholeRatios)}`);
  const screenRatios = rounds.screen.map((t, i) => t / rounds.backend[i]);
  console.log(`  ratio to the screen / back end, per round (min / median / max): ${spread(screenRatios)}`);
  if (compare) {
    console.log(`compare (${process.env.BENCH_COMPARE}): the chapter to the screen ${ms(rounds.compareScreen)}`);
    console.log(`  ratio to the screen / back end, per round (min / median / max): ${spread(rounds.compareScreen.map((t, i) => t / rounds.backend[i]))}`);
    console.log(`  ratio this build / compare, to the screen, per round (min / median / max): ${spread(rounds.screen.map((t, i) => t / rounds.compareScreen[i]))}`);
  }
  // What the page's own reading of the reply costs, whatever carries it there.
  const parseRatios = rounds.parse.map((t, i) => t / rounds.backend[i]);
  console.log(`  ratio JSON.parse alone / back end, per round (min / median / max): ${spread(parseRatios)}`);
} finally {
  await compare?.stop();
  await withoutExtension.stop();
  await program.stop();
  rmSync(folder, { recursive: true, force: true });
}
