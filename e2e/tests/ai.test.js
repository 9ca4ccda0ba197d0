// The AI bridges in the real program: a reply streamed from a loopback
// service reaches the page piece by piece and a cancel ends it (the service
// never ends it on its own, so only the cancel can); a session of a stand-in
// agent script talks in lines and ends on request; the palette's toggle shows
// and hides the AI Talk panel; ending the program stops a stream and an agent
// that are still running.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepArtifact } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

let program;
let server;
let scratch;
let connectionClosed;

before(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'kestrane-ai-'));
  // Two pieces at once, then one more every 50 ms, CRLF-framed, never ending on its own.
  server = createServer((request, response) => {
    let body = '';
    request.on('data', (part) => (body += part));
    request.on('end', () => {
      if (request.headers.authorization !== 'Bearer sk-e2e' || !body.includes('"stream":true')) {
        response.writeHead(401, { 'Content-Type': 'application/json' });
        response.end('{"error":"bad key"}');
        return;
      }
      response.writeHead(200, { 'Content-Type': 'text/event-stream' });
      const piece = (text) => `data: {"choices":[{"delta":{"content":"${text}"}}]}\r\n\r\n`;
      response.write(piece('Once') + piece(' upon'));
      let n = 0;
      const timer = setInterval(() => response.write(piece(` word${n++}`)), 50);
      response.on('close', () => {
        clearInterval(timer);
        connectionClosed = true;
      });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  program = await startProgram();
  await program.waitForPage();
});
after(async () => {
  program?.stop();
  server?.close();
  await rm(scratch, { recursive: true, force: true });
});

/** Starts a stream from the page and gathers its events there until `stopAfter` pieces, then cancels. */
async function streamFromPage(headers, stopAfter) {
  const url = `http://127.0.0.1:${server.address().port}/v1/chat/completions`;
  return program.session.executeAsync(
    `
    const [url, headers, stopAfter, done] = arguments;
    const ipc = window.__KESTRANE_IPC__;
    const events = [];
    let cancelled = false;
    ipc.invoke('ai_fetch_stream_start', { req: { url, headers, body: '{"stream":true}', sse: true } }).then((id) =>
      ipc.listen('ai-stream://' + id, (e) => {
        events.push(e.payload);
        const chunks = events.filter((p) => p.kind === 'chunk').length;
        if (e.payload.kind !== 'chunk') {
          done({ events });
        } else if (chunks === stopAfter && !cancelled) {
          cancelled = true;
          ipc.invoke('ai_fetch_stream_cancel', { streamId: id });
        }
      }), (error) => done({ error: String(error) }));
  `,
    url,
    headers,
    stopAfter,
  );
}

test('a streamed reply arrives piece by piece and a cancel ends it and closes the connection', async () => {
  connectionClosed = false;
  const outcome = await streamFromPage([['Content-Type', 'application/json'], ['Authorization', 'Bearer sk-e2e']], 4);
  const pieces = outcome.events.filter((p) => p.kind === 'chunk').map((p) => JSON.parse(p.data).choices[0].delta.content);
  assert.deepEqual(pieces.slice(0, 4), ['Once', ' upon', ' word0', ' word1']);
  assert.deepEqual(outcome.events.at(-1), { kind: 'error', message: 'cancelled', status: null });
  await waitFor('the service to see the connection closed', () => connectionClosed);
});

test('a refused key comes back as the service said it, with its status', async () => {
  const outcome = await streamFromPage([['Authorization', 'Bearer wrong']], 99);
  assert.deepEqual(outcome.events, [{ kind: 'error', message: '{"error":"bad key"}', status: 401 }]);
});

test('a session of the agent talks in lines and ends on request', async () => {
  const agent = join(scratch, 'claude');
  await writeFile(agent, '#!/bin/sh\necho \'{"type":"system"}\'\nwhile IFS= read -r line; do echo "got $line"; done\n');
  await chmod(agent, 0o755);
  const outcome = await program.session.executeAsync(
    `
    const [agent, done] = arguments;
    const ipc = window.__KESTRANE_IPC__;
    const id = '6f1c2a1e-0000-4000-8000-000000000001';
    const lines = [];
    ipc.listen('claude-stream://' + id, (e) => {
      lines.push(e.payload);
      if (e.payload.kind === 'stdout-line' && e.payload.data.startsWith('got ')) ipc.invoke('claude_cli_kill', { sessionId: id });
      if (e.payload.kind === 'exit') done(lines);
    }).then(() => ipc.invoke('claude_cli_spawn', { req: { cli_path: agent, session_uuid: id, add_dirs: [], extra_args: [] } }))
      .then(() => ipc.invoke('claude_cli_send', { sessionId: id, line: '{"n":1}' }))
      .catch((error) => done({ error: String(error) }));
  `,
    agent,
  );
  assert.deepEqual(outcome, [
    { kind: 'stdout-line', data: '{"type":"system"}' },
    { kind: 'stdout-line', data: 'got {"n":1}' },
    { kind: 'exit', code: null },
  ]);
});

test('"Toggle AI Talk" in the palette shows the panel and hides it again', async () => {
  const page = (script, ...args) => program.session.execute(script, ...args);
  const desktop = desktopOf(program);
  const project = join(scratch, 'book');
  await mkdir(project);
  await writeFile(join(project, 'chapter.md'), '# One\n');
  await page('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', project);
  await waitFor('the project tree', () => page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', join(project, 'chapter.md')));

  const runFromPalette = async () => {
    desktop.pressKeys('ctrl+shift+p');
    await waitFor('the palette to open', () => page("return document.querySelector('[aria-label=\"Command Palette\"]') !== null;"));
    desktop.typeText('Toggle AI Talk');
    await waitFor('the command alone in the list', () =>
      page("const o = [...document.querySelectorAll('[role=option]')]; return o.length === 1 && o[0].dataset.command === 'toggle-ai-talk';"),
    );
    desktop.pressKeys('Return');
  };

  await runFromPalette();
  await waitFor('the AI Talk panel', () => page("return document.querySelector('[data-panel=\"ai-talk\"] section.ai-talk') !== null;"));
  keepArtifact('ai-talk-panel.png', await program.screenshot());
  await runFromPalette();
  await waitFor('the AI Talk panel to close', () => page("return document.querySelector('[data-panel=\"ai-talk\"]') === null;"));
});

test('ending the program cancels a running stream and ends a running agent with its tools', async () => {
  connectionClosed = false;
  const url = `http://127.0.0.1:${server.address().port}/v1/chat/completions`;
  const pidFile = join(scratch, 'tool.pid');
  const agent = join(scratch, 'claude-busy');
  // Starts a tool of its own, says so, then runs until it is ended.
  await writeFile(agent, `#!/bin/sh\nsleep 300 &\necho $! > '${pidFile}'\necho ready\nsleep 300\n`);
  await chmod(agent, 0o755);
  const started = await program.session.executeAsync(
    `
    const [url, agent, done] = arguments;
    const ipc = window.__KESTRANE_IPC__;
    const id = '6f1c2a1e-0000-4000-8000-000000000002';
    let chunk = false;
    let ready = false;
    const check = () => chunk && ready && done(true);
    ipc.invoke('ai_fetch_stream_start', { req: { url, headers: [['Authorization', 'Bearer sk-e2e']], body: '{"stream":true}', sse: true } })
      .then((streamId) => ipc.listen('ai-stream://' + streamId, (e) => { if (e.payload.kind === 'chunk') { chunk = true; check(); } }))
      .then(() => ipc.listen('claude-stream://' + id, (e) => { if (e.payload.kind === 'stdout-line') { ready = true; check(); } }))
      .then(() => ipc.invoke('claude_cli_spawn', { req: { cli_path: agent, session_uuid: id, add_dirs: [], extra_args: [] } }))
      .catch((error) => done({ error: String(error) }));
  `,
    url,
    agent,
  );
  assert.equal(started, true);
  const tool = Number((await readFile(pidFile, 'utf8')).trim());
  assert.ok(tool > 0);
  // The window may close before the driver hears back from the script.
  await program.session.execute("window.__KESTRANE_IPC__.invoke('plugin:process|exit', { code: 0 });").catch(() => {});
  await program.waitForProgramEnd();
  await waitFor('the service to see the connection closed', () => connectionClosed);
  const gone = async () => {
    try {
      const stat = await readFile(`/proc/${tool}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2)[0] === 'Z';
    } catch {
      return true;
    }
  };
  await waitFor("the agent's tool to end with the program", gone);
});
