// Ending the program while work is still under way: a project watched while
// its files keep changing, a streamed AI reply that never ends on its own,
// and commands whose answers arrive only after the window has gone. The
// program ends by itself, soon, having stopped and waited for all of it
// (nothing is left running at its exit), and the sanitizer build finds no
// fault on the way out (stop() fails the file on a report).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { serveLoopback } from '../lib/loopback.js';
import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

const scratch = mkdtempSync(join(tmpdir(), 'kestrane-exit-'));
const project = join(scratch, 'novel');
mkdirSync(project);
for (let i = 0; i < 20; i++) writeFileSync(join(project, `chapter-${i}.md`), `# Chapter ${i}\n`);

let program;
let server;
let streamClosed = false;
// Requests of the stand-in WebDAV service, held until the test lets them go.
const held = [];
let holding = true;

before(async () => {
  server = await serveLoopback((request, response) => {
    if (request.url.startsWith('/v1/')) {
      // A streamed reply that only the client can end.
      response.writeHead(200, { 'Content-Type': 'text/event-stream' });
      const timer = setInterval(() => response.write('data: {"choices":[{"delta":{"content":"x"}}]}\n\n'), 20);
      response.on('close', () => {
        clearInterval(timer);
        streamClosed = true;
      });
      return;
    }
    const answer = () => {
      response.writeHead(207, { 'Content-Type': 'application/xml' });
      response.end('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"></d:multistatus>');
    };
    if (holding) held.push(answer);
    else answer();
  });
  program = await startProgram();
  await program.waitForPage();
});

after(async () => {
  await program?.stop();
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('ending the program while a watch, a stream and slow commands are busy stops and waits for all of them', async () => {
  const { base } = server;
  const calls = 12;
  const started = await program.session.executeAsync(
    `const [project, base, calls, done] = arguments;
     const ipc = window.__KESTRANE_IPC__;
     Promise.all([
       ipc.invoke('start_file_watcher', { dirPath: project }),
       ipc.invoke('register_open_file', { path: project + '/chapter-0.md' }),
       ipc.invoke('ai_fetch_stream_start', { req: { url: base + '/v1/chat/completions', headers: [], body: '{"stream":true}', sse: true } }),
     ]).then(() => {
       for (let i = 0; i < calls; i++) {
         ipc.invoke('test_sync_connection', { webdavUrl: base + '/dav/', username: 'ana', password: 'pw', projectDir: null }).catch(() => {});
       }
       done(true);
     }, (error) => done('error: ' + error));`,
    project,
    base,
    calls,
  );
  assert.equal(started, true);
  await waitFor('every slow command to reach the service', () => held.length === calls);

  // The project keeps changing under the watch while the program ends.
  let n = 0;
  const writer = setInterval(() => writeFileSync(join(project, `chapter-${n++ % 20}.md`), `# Changed ${n}\n`), 10);
  try {
    // The window may close before the driver hears back from the script.
    await program.session
      .execute("window.__KESTRANE_IPC__.invoke('plugin:process|exit', { code: 0 });")
      .catch(() => {});
    await waitFor('the window to close', async () => {
      try {
        await program.session.execute('return 1;');
        return false;
      } catch {
        return true;
      }
    });
    // The answers come back while the program is ending.
    holding = false;
    for (const answer of held.splice(0)) answer();
    await program.waitForProgramEnd();
  } finally {
    clearInterval(writer);
  }

  assert.ok(streamClosed, 'the stream was cancelled');
  const leftRunning = program.logLines().filter((line) => line.includes('still running at exit'));
  assert.deepEqual(leftRunning, [], 'the exit waited for everything it had started');
});
