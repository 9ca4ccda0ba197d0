// The editor benchmark: the real program (test build) under Xvfb through
// WebDriver opens scratch copies of a 5 MB chapter and a 150,000-line
// document and measures, for each, the time to the first painted frame of the
// text, typing latency (key event to painted frame, p50 and p95 over 500
// keystrokes) and the scroll-and-edit check; then the page's own benchmark of
// 150,000 lines. Run from the repository root:
//   node bench/editor/run.mjs          (KESTRANE_BINARY names another build)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startProgram } from '../../e2e/lib/program.js';
import { waitFor } from '../../e2e/lib/wait.js';
import { digest, writeDocuments } from './documents.mjs';

const KEYSTROKES = Number(process.env.BENCH_KEYSTROKES ?? 500);
// A quick typist: one character every 40 ms.
const PACE_MS = 40;

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];

async function openAndTimeFirstPaint(program, document) {
  return program.session.executeAsync(
    `const [path, firstLine, done] = arguments;
     const start = performance.now();
     const afterPaint = (then) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = then; c.port2.postMessage(null); });
     window.__KESTRANE_PAGE__.tabs.openFileInPane('pane-1', path).then((opened) => {
       if (!opened) return done({ error: 'not opened' });
       const check = () => {
         const text = document.querySelector('[data-pane="pane-1"] .cm-content, [data-pane="pane-1"] .text-view');
         if (text && text.textContent.includes(firstLine)) afterPaint(() => done({ ms: performance.now() - start, editor: !!text.closest('.cm-editor') }));
         else requestAnimationFrame(check);
       };
       check();
     }, (error) => done({ error: String(error) }));`,
    document.path,
    document.firstLine,
  );
}

async function typingLatency(program) {
  const started = await program.session.executeAsync(
    `const done = arguments[0];
     const page = window.__KESTRANE_PAGE__;
     const over = document.querySelector('[data-pane="pane-1"] .cm-editor, [data-pane="pane-1"] .text-view');
     page.tools().then((tools) => { tools.startTypingBench(page.tabs.activeTab.content, over); done(true); }, (e) => done(String(e)));`,
  );
  if (started !== true) throw new Error(`typing bench did not start: ${started}`);
  const keys = 'the fox and the cat ';
  for (let sent = 0; sent < KEYSTROKES; ) {
    const actions = [];
    for (let i = 0; i < 50 && sent < KEYSTROKES; i++, sent++) {
      const key = keys[sent % keys.length];
      actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: PACE_MS });
    }
    await program.session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] }, 120_000);
  }
  await waitFor(
    'every keystroke to be painted',
    async () => (await program.session.executeAsync('const d = arguments[0]; window.__KESTRANE_PAGE__.tools().then((t) => d(t.typingSamples().length));')) >= KEYSTROKES,
    { timeoutMs: 60_000 },
  );
  const samples = await program.session.executeAsync('const d = arguments[0]; window.__KESTRANE_PAGE__.tools().then((t) => d(t.stopTypingBench()));');
  const sorted = [...samples].sort((a, b) => a - b);
  return { count: samples.length, p50: percentile(sorted, 0.5), p95: percentile(sorted, 0.95), max: sorted.at(-1) };
}

function scrollEditCheck(program) {
  return program.session.executeAsync(
    `const done = arguments[0];
     window.__KESTRANE_PAGE__.tools().then((t) => t.runScrollEditTest()).then(done, (e) => done('not run: ' + (e?.message ?? e)));`,
  );
}

function pageBenchmark(program) {
  return program.session.executeAsync(
    `const done = arguments[0];
     window.__KESTRANE_PAGE__.tools().then((t) => done(t.runBenchmark(150000)), (e) => done('not run: ' + e));`,
  );
}

const scratch = mkdtempSync(join(tmpdir(), 'kestrane-bench-editor-'));
let program;
try {
  const documents = writeDocuments(scratch);
  program = await startProgram();
  await program.session.command('POST', '/timeouts', { script: 300_000 });
  await program.waitForPage();
  await program.session.execute('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', scratch);

  const rows = [];
  const reports = [];
  for (const document of documents) {
    const render = await openAndTimeFirstPaint(program, document);
    if (render.error) throw new Error(`${document.name}: ${render.error}`);
    const typing = await typingLatency(program);
    const check = await scrollEditCheck(program);
    rows.push({ document, render, typing, check });
    reports.push(`--- scroll-and-edit check, ${document.name} ---\n${check}`);
    await program.session.execute('const tabs = window.__KESTRANE_PAGE__.tabs; tabs.discardTab(tabs.activeTab.id);');
  }
  reports.push(`--- page benchmark ---\n${await pageBenchmark(program)}`);

  const fmt = (value) => `${value.toFixed(1)} ms`;
  console.log('| document | size | lines | first render | typing p50 | typing p95 | max | keystrokes | scroll-and-edit |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const { document, render, typing, check } of rows) {
    const verdict = check.split('\n').find((line) => /ALL TESTS PASSED|TEST FAILED|^SKIP|^not run/.test(line)) ?? check;
    console.log(
      `| ${document.name} | ${(document.bytes / 1048576).toFixed(1)} MiB | ${document.lines} | ${fmt(render.ms)}${render.editor ? '' : ' (text view)'} | ${fmt(typing.p50)} | ${fmt(typing.p95)} | ${fmt(typing.max)} | ${typing.count} | ${verdict} |`,
    );
  }
  console.log(`\n${reports.join('\n\n')}`);
  for (const document of documents) {
    if (digest(document.path) !== document.digest) throw new Error(`${document.path} changed on disk`);
  }
  console.log('\nBoth scratch documents are unchanged on disk.');
} finally {
  await program?.stop();
  rmSync(scratch, { recursive: true, force: true });
}
