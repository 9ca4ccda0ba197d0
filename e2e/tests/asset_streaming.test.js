import assert from 'node:assert/strict';
import { closeSync, ftruncateSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { assetUrl, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

const MiB = 1024 * 1024;
const bigSize = 512 * MiB;
// Bytes of their own at known places; the rest of the file is a hole.
const marks = [
  { offset: 0, text: 'HEAD-OF-THE-BIG-FILE' },
  { offset: 300 * MiB + 7, text: 'MIDDLE-MARK' },
  { offset: bigSize - 4, text: 'TAIL' },
];

let program;
let plugins;
before(async () => {
  program = await startProgram();
  plugins = program.pluginFolder('media');
  const fd = openSync(join(plugins, 'big.bin'), 'w');
  ftruncateSync(fd, bigSize);
  for (const { offset, text } of marks) writeSync(fd, text, offset);
  closeSync(fd);
  // Counts the body as it streams in, keeping none of it, and reports to the
  // parent page every few MiB.
  writeFileSync(
    join(plugins, 'stream.html'),
    `<!doctype html><script>
      const url = decodeURIComponent(location.hash.slice(1));
      const report = (message) => parent.postMessage({ stream: message }, '*');
      fetch(url).then(async (response) => {
        report({ status: response.status, length: response.headers.get('Content-Length'), received: 0 });
        const reader = response.body.getReader();
        let received = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          const before = received;
          received += value.byteLength;
          if (Math.floor(received / ${16 * MiB}) !== Math.floor(before / ${16 * MiB})) report({ received });
        }
        report({ received, done: true });
      }, (error) => report({ error: String(error) }));
    </script>`,
  );
  writeFileSync(
    join(plugins, 'ranges.html'),
    `<!doctype html><script>
      const asks = JSON.parse(decodeURIComponent(location.hash.slice(1)));
      Promise.all(asks.map(({ url, range }) => fetch(url, { headers: { Range: range } }).then(async (r) => ({
        status: r.status, contentRange: r.headers.get('Content-Range'), length: r.headers.get('Content-Length'),
        body: await r.text() }), (e) => ({ error: String(e) }))))
        .then((ranges) => parent.postMessage({ ranges }, '*'));
    </script>`,
  );
  await program.waitForPage();
});
after(() => program?.stop());

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) / 1024;
}

// The program is looked up once, when first asked: a scan of every process
// at each of the transfer's thousands of samples cost the test process more
// CPU time than the rest of the file's work in it.
let programPids;
function programResidentMiB() {
  programPids ??= program.programPids();
  assert.ok(programPids.length > 0, 'the program is running');
  return Math.max(...programPids.map(residentMiB));
}

test('a file of 512 MiB streams whole while the bridge keeps answering, in bounded memory', async () => {
  const bigUrl = assetUrl(join(plugins, 'big.bin'));
  const startMiB = programResidentMiB();
  await program.session.execute(
    `const [page, url] = arguments;
     window.__stream = { received: 0, done: false };
     addEventListener('message', (e) => {
       if (e.data && e.data.stream) Object.assign(window.__stream, e.data.stream);
     });
     const frame = document.createElement('iframe');
     frame.src = page + '#' + encodeURIComponent(url);
     document.body.appendChild(frame);`,
    assetUrl(join(plugins, 'stream.html')),
    bigUrl,
  );
  const started = await waitFor('the reply to start', () =>
    program.session.execute('return window.__stream.status ? window.__stream : null;'),
  );
  assert.equal(started.status, 200);
  assert.equal(started.length, String(bigSize));

  // Bridge calls made while the file is still on its way, each timed in the page.
  let peakMiB = startMiB;
  let callsDuringTransfer = 0;
  const slowCalls = [];
  const deadline = Date.now() + 120_000;
  while (Date.now() < deadline) {
    const call = await program.session.executeAsync(
      `const done = arguments[0];
       const start = performance.now();
       window.__KESTRANE_IPC__.invoke('is_portable_mode', {}).then(
         () => done({ ms: performance.now() - start, streaming: !window.__stream.done && !window.__stream.error }),
         (error) => done({ error: String(error) }));`,
    );
    assert.equal(call.error, undefined);
    peakMiB = Math.max(peakMiB, programResidentMiB());
    if (!call.streaming) break;
    callsDuringTransfer += 1;
    // A call waiting for the transfer would wait many seconds; a busy small
    // machine can make a free one take a second.
    if (call.ms >= 5000) slowCalls.push(call.ms);
  }
  const finished = await waitFor(
    'the whole file',
    () => program.session.execute('return window.__stream.done || window.__stream.error ? window.__stream : null;'),
    { timeoutMs: 120_000 },
  );
  peakMiB = Math.max(peakMiB, programResidentMiB());

  assert.equal(finished.error, undefined);
  assert.equal(finished.received, bigSize);
  assert.ok(callsDuringTransfer > 0, 'at least one bridge call was made during the transfer');
  assert.deepEqual(slowCalls, [], 'bridge calls during the transfer that took five seconds or more (ms)');
  assert.ok(peakMiB < 400, `the program held ${peakMiB.toFixed(0)} MiB (${startMiB.toFixed(0)} MiB before)`);
});

test('ranges give 206 with the bytes asked for, and 416 past the end', async () => {
  const url = assetUrl(join(plugins, 'big.bin'));
  const [head, middle, tail] = marks;
  const results = await program.session.executeAsync(
    `const [page, asks, done] = arguments;
     addEventListener('message', (e) => { if (e.data && e.data.ranges) done(e.data.ranges); });
     const frame = document.createElement('iframe');
     frame.src = page + '#' + encodeURIComponent(JSON.stringify(asks));
     document.body.appendChild(frame);`,
    assetUrl(join(plugins, 'ranges.html')),
    [
      { url, range: `bytes=0-${head.text.length - 1}` },
      { url, range: `bytes=${middle.offset}-${middle.offset + middle.text.length - 1}` },
      { url, range: `bytes=-${tail.text.length}` },
      { url, range: `bytes=${bigSize}-` },
    ],
  );
  const part = (offset, text) => ({
    status: 206,
    contentRange: `bytes ${offset}-${offset + text.length - 1}/${bigSize}`,
    length: String(text.length),
    body: text,
  });
  assert.deepEqual(results, [
    part(head.offset, head.text),
    part(middle.offset, middle.text),
    part(tail.offset, tail.text),
    { status: 416, contentRange: `bytes */${bigSize}`, length: null, body: '' },
  ]);
});
