// The AI bridges in the real program: a reply streamed from a loopback
// service reaches the page piece by piece and a cancel ends it (the service
// never ends it on its own, so only the cancel can); a session of a stand-in
// agent script talks in lines and ends on request; the palette's toggle shows
// and hides the AI Talk panel; AI Talk set up on the settings screen chats
// from its panel, stops, and keeps the chat in the project to reopen; AI
// Agent runs the agent its settings name and keeps the session too; closing
// a window ends the agent and the stream it started, not another window's; ending
// the program stops a stream and an agent that are still running.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { serveLoopback } from '../lib/loopback.js';
import { startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

let program;
let server;
let scratch;
let connectionClosed;

before(async () => {
  scratch = await mkdtemp(join(tmpdir(), 'kestrane-ai-'));
  // Two pieces at once, then one more every 50 ms, CRLF-framed, never ending on its own.
  server = await serveLoopback((request, response, body) => {
    if (request.headers.authorization !== 'Bearer sk-e2e' || !body.toString().includes('"stream":true')) {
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
  program = await startProgram();
  await program.waitForPage();
});
after(async () => {
  await program?.stop();
  await server?.close();
  await rm(scratch, { recursive: true, force: true });
});

/** Starts a stream from the page and gathers its events there until `stopAfter` pieces, then cancels. */
async function streamFromPage(headers, stopAfter) {
  const url = `${server.base}/v1/chat/completions`;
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

/** Runs the command `id` from the palette, typed as `text`, the only one the text leaves. */
async function runFromPalette(text, id) {
  const page = (script, ...args) => program.session.execute(script, ...args);
  const desktop = desktopOf(program);
  desktop.pressKeys('ctrl+shift+p');
  await waitFor('the palette to open', () =>
    page('return document.querySelector(\'[aria-label="Command Palette"]\') !== null;'),
  );
  desktop.typeText(text);
  await waitFor(`${id} alone in the list`, () =>
    page(
      "const o = [...document.querySelectorAll('[role=option]')]; return o.length === 1 && o[0].dataset.command === arguments[0];",
      id,
    ),
  );
  desktop.pressKeys('Return');
}

test('a streamed reply arrives piece by piece and a cancel ends it and closes the connection', async () => {
  connectionClosed = false;
  const outcome = await streamFromPage(
    [
      ['Content-Type', 'application/json'],
      ['Authorization', 'Bearer sk-e2e'],
    ],
    4,
  );
  const pieces = outcome.events
    .filter((p) => p.kind === 'chunk')
    .map((p) => JSON.parse(p.data).choices[0].delta.content);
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
  const project = join(scratch, 'book');
  await mkdir(project);
  await writeFile(join(project, 'chapter.md'), '# One\n');
  // A memory note too large to show: shown so, and offered for no edit that would write over it.
  await mkdir(join(project, '.kestrane', 'ai'), { recursive: true });
  const memory = 'm'.repeat(1024 * 1024 + 1);
  await writeFile(join(project, '.kestrane', 'ai', 'memory.md'), memory);
  await page('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', project);
  await waitFor('the project tree', () =>
    page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', join(project, 'chapter.md')),
  );

  await runFromPalette('Toggle AI Talk', 'toggle-ai-talk');
  await waitFor('the AI Talk panel', () =>
    page('return document.querySelector(\'[data-panel="ai-talk"] section.ai-talk\') !== null;'),
  );
  await page("document.querySelector('[data-ai-prompts]').open = true;");
  await waitFor('the memory shown as too large', () =>
    page("return document.querySelector('[data-ai-memory-too-large]') !== null;"),
  );
  assert.equal(await page("return document.querySelector('[data-ai-prompts] .memory button');"), null);
  await keepScreenshot('ai-talk-panel.png', program);
  assert.equal(await readFile(join(project, '.kestrane', 'ai', 'memory.md'), 'utf8'), memory);
  await runFromPalette('Toggle AI Talk', 'toggle-ai-talk');
  await waitFor('the AI Talk panel to close', () =>
    page('return document.querySelector(\'[data-panel="ai-talk"]\') === null;'),
  );

  // A memory note saved in another encoding (GBK): said so when the panel opens again, and kept.
  const gbk = Buffer.from('c4e3bac3a3accac0bde7', 'hex');
  await writeFile(join(project, '.kestrane', 'ai', 'memory.md'), gbk);
  await runFromPalette('Toggle AI Talk', 'toggle-ai-talk');
  await page("document.querySelector('[data-ai-prompts]').open = true;");
  await waitFor('the memory shown as no UTF-8 text', () =>
    page("return document.querySelector('[data-ai-memory-not-text]') !== null;"),
  );
  assert.equal(await page("return document.querySelector('[data-ai-prompts] .memory button');"), null);
  await keepScreenshot('ai-talk-memory-not-text.png', program);
  assert.deepEqual(await readFile(join(project, '.kestrane', 'ai', 'memory.md')), gbk);
  await runFromPalette('Toggle AI Talk', 'toggle-ai-talk');
  await waitFor('the AI Talk panel to close', () =>
    page('return document.querySelector(\'[data-panel="ai-talk"]\') === null;'),
  );

  // A memory note replaced outside (or saved in another window) while the writer edits it is not written over
  // unseen: the save says so and writes nothing; a second Save puts the writer's text in its place.
  const note = join(project, '.kestrane', 'ai', 'memory.md');
  await writeFile(note, 'Ann is left-handed.');
  await runFromPalette('Toggle AI Talk', 'toggle-ai-talk');
  await page("document.querySelector('[data-ai-prompts]').open = true;");
  const press = (label) =>
    page(
      `const button = [...document.querySelectorAll('[data-ai-prompts] .memory button')].find((b) => b.textContent === arguments[0]);
       if (!button || button.disabled) return false;
       button.click();
       return true;`,
      label,
    );
  await waitFor('the memory to edit', () => press('Edit memory'));
  await waitFor('the memory in its box', () =>
    page("return document.querySelector('[data-ai-memory]')?.value === 'Ann is left-handed.';"),
  );
  await page(
    `const box = document.querySelector('[data-ai-memory]');
     box.value = 'Ann is left-handed. Dee sings.';
     box.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await writeFile(note, 'Ann is left-handed. Ed is blind.');
  assert.equal(await press('Save memory'), true);
  await waitFor('the save to say the note changed', () =>
    page(
      "return document.querySelector('[data-ai-prompts] [role=\"alert\"]')?.textContent.includes('changed outside') ?? false;",
    ),
  );
  await keepScreenshot('ai-talk-memory-changed.png', program);
  assert.equal(await readFile(note, 'utf8'), 'Ann is left-handed. Ed is blind.');
  assert.equal(
    await page("return document.querySelector('[data-ai-memory]').value;"),
    'Ann is left-handed. Dee sings.',
  );
  assert.equal(await press('Save memory'), true);
  await waitFor('the edit to end', () => page("return document.querySelector('[data-ai-memory]') === null;"));
  assert.equal(await readFile(note, 'utf8'), 'Ann is left-handed. Dee sings.');
  await runFromPalette('Toggle AI Talk', 'toggle-ai-talk');
  await waitFor('the AI Talk panel to close', () =>
    page('return document.querySelector(\'[data-panel="ai-talk"]\') === null;'),
  );
});

test('AI Talk set up in the settings streams a reply into the panel, Stop ends it, and the chat is saved to the project and reopened', async () => {
  const page = (script, ...args) => program.session.execute(script, ...args);
  const project = join(scratch, 'novel');
  await mkdir(project);
  await writeFile(join(project, 'one.md'), '# One\n');
  await page('window.__KESTRANE_PAGE__.project.setProject(arguments[0], null, null);', project);
  await waitFor('the project tree', () =>
    page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', join(project, 'one.md')),
  );

  // The strip's button opens the panel, which says that nothing is set up yet and leads to the settings.
  await program.session.click('[data-toggle="toggle-ai-talk"]');
  await waitFor('the not-configured note', () =>
    page('return document.querySelector(\'[data-panel="ai-talk"] [data-ai-not-configured]\') !== null;'),
  );
  await program.session.click('[data-ai-not-configured] button');
  await waitFor('the AI Talk settings', () =>
    page(
      'return document.querySelector(\'[data-current-section="plugin:ai-talk"] [data-ai-talk-settings]\') !== null;',
    ),
  );
  const url = `${server.base}/v1`;
  await program.session.type('[data-ai-field="base-url"]', url);
  await program.session.type('[data-ai-field="model"]', 'story-model');
  await program.session.type('[data-ai-field="api-key"]', 'sk-e2e');
  assert.equal(await page('return document.querySelector(\'[data-ai-field="api-key"]\').type;'), 'password');
  await keepScreenshot('ai-talk-settings.png', program);
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  await waitFor('the settings in Chinese', () =>
    page("return document.querySelector('[data-ai-talk-settings] label span').textContent === '服务地址';"),
  );
  await keepScreenshot('ai-talk-settings-zh.png', program);
  await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
  await program.session.click('[data-ai-talk-settings] [data-ai-save]');
  await waitFor('the settings to be saved', () => page("return document.querySelector('[data-ai-saved]') !== null;"));
  const settingsFile = join(program.home, '.kestrane', 'settings.json');
  const stored = JSON.parse(await readFile(settingsFile, 'utf8'));
  assert.deepEqual(stored.ai.talk, { base_url: url, api_key: 'sk-e2e', model: 'story-model', system_prompt: '' });
  assert.equal((await stat(settingsFile)).mode & 0o777, 0o600);
  assert.ok(!program.stdout.includes('sk-e2e'), 'the key never reaches the log');
  await page("document.querySelector('.settings .close').click();");
  await waitFor('the note to go', () =>
    page(
      "return document.querySelector('[data-ai-not-configured]') === null && document.querySelector('.settings') === null;",
    ),
  );

  // A message sent from the panel; the reply streams in word by word until Stop.
  const reply = () =>
    page(
      'const r = document.querySelectorAll(\'[data-panel="ai-talk"] .message.assistant .content\'); return r.length ? r[r.length - 1].textContent : null;',
    );
  await program.session.type('[data-panel="ai-talk"] textarea', 'Tell me a story\uE007');
  await waitFor('the reply to stream in', async () => /^Once upon word0 word1/.test((await reply()) ?? ''));
  await keepScreenshot('ai-talk-streaming.png', program);
  connectionClosed = false;
  await program.session.click('[data-panel="ai-talk"] button.stop');
  await waitFor('the panel to say it stopped', () =>
    page(
      "return [...document.querySelectorAll('[data-panel=\"ai-talk\"] .problem')].some((p) => p.textContent === 'Stopped.');",
    ),
  );
  const atStop = await reply();
  await waitFor('the service to see the connection closed', () => connectionClosed);
  assert.equal(await reply(), atStop, 'nothing arrives after Stop');

  // Saved into the project, listed, and reopened after a new chat.
  await runFromPalette('Save Chat to Project', 'ai-talk-save-chat');
  await waitFor('the chat to be saved', () => page("return document.querySelector('[data-ai-chat-saved]') !== null;"));
  const sessionsDir = join(project, '.kestrane', 'ai', 'sessions');
  const [file] = await readdir(sessionsDir);
  assert.match(file, /^talk-[0-9a-f-]+\.json$/);
  const saved = JSON.parse(await readFile(join(sessionsDir, file), 'utf8'));
  assert.equal(saved.title, 'Tell me a story');
  assert.deepEqual(saved.messages[0], { role: 'user', content: 'Tell me a story' });
  assert.equal(saved.messages[1].content, atStop);
  const id = file.slice('talk-'.length, -'.json'.length);
  await waitFor('the session in the list', () =>
    page('return document.querySelector(`[data-ai-sessions] [data-session="${arguments[0]}"]`) !== null;', id),
  );

  await runFromPalette('New Chat Session', 'ai-talk-new-session');
  await waitFor('an empty chat', () =>
    page('return document.querySelectorAll(\'[data-panel="ai-talk"] .message\').length === 0;'),
  );
  await program.session.click('[data-ai-sessions] summary');
  await program.session.click(`[data-session="${id}"] button.open`);
  await waitFor('the saved chat back in the panel', async () => (await reply()) === atStop);
  await keepScreenshot('ai-talk-sessions.png', program);

  // The same screen in Chinese.
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  await waitFor('the panel in Chinese', () =>
    page("return document.querySelector('[data-ai-sessions] summary').textContent.startsWith('已保存的会话');"),
  );
  await keepScreenshot('ai-talk-sessions-zh.png', program);
  await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
});

test('an agent installed while the program runs is found when the AI Agent panel opens again', async () => {
  const page = (script, ...args) => program.session.execute(script, ...args);
  const panel = 'document.querySelector(\'[data-panel="ai-agent"] section.ai-agent\')';
  const note = () => page("return document.querySelector('[data-ai-agent-missing]') !== null;");
  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the AI Agent panel', () => page(`return ${panel} !== null;`));
  await waitFor('the note that no agent is found', note);
  // Installed where the agent's installer puts it, with the panel closed.
  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the panel to close', () => page(`return ${panel} === null;`));
  const installed = join(program.home, '.local', 'bin', 'claude');
  await mkdir(join(program.home, '.local', 'bin'), { recursive: true });
  await writeFile(installed, '#!/bin/sh\necho 9.9.9\n');
  await chmod(installed, 0o755);
  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the AI Agent panel', () => page(`return ${panel} !== null;`));
  await waitFor('the note to go', async () => !(await note()));
  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the panel to close', () => page(`return ${panel} === null;`));
  await rm(installed);
});

test('AI Agent runs the agent named in its settings from the panel, and the session is saved to the project', async () => {
  const page = (script, ...args) => program.session.execute(script, ...args);
  const agent = join(scratch, 'my-agent');
  await writeFile(agent, '#!/bin/sh\nwhile IFS= read -r line; do echo "got $line"; done\n');
  await chmod(agent, 0o755);

  await runFromPalette('Open Settings', 'open-settings');
  await waitFor('the settings screen', () =>
    page('return document.querySelector(\'[data-section="plugin:ai-agent"]\') !== null;'),
  );
  await program.session.click('[data-section="plugin:ai-agent"]');
  await waitFor('the AI Agent settings', () =>
    page(
      "return document.querySelector('[data-ai-agent-settings]') !== null && document.querySelector('[data-ai-agent-detected]').dataset.aiAgentDetected !== 'detecting';",
    ),
  );
  await program.session.type('[data-ai-field="cli-path"]', agent);
  await keepScreenshot('ai-agent-settings.png', program);
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  await waitFor('the settings in Chinese', () =>
    page("return document.querySelector('[data-ai-agent-settings] label span').textContent === '智能体可执行文件';"),
  );
  await keepScreenshot('ai-agent-settings-zh.png', program);
  await program.session.executeAsync("window.__KESTRANE_PAGE__.i18n.setLocale('en').then(() => arguments[0](true));");
  await program.session.click('[data-ai-agent-settings] [data-ai-save]');
  await waitFor('the settings to be saved', () =>
    page("return document.querySelector('[data-ai-agent-settings] [role=status]') !== null;"),
  );
  const stored = JSON.parse(await readFile(join(program.home, '.kestrane', 'settings.json'), 'utf8'));
  assert.equal(stored.ai.agent.cli_path, agent);
  await page("document.querySelector('.settings .close').click();");
  await waitFor('the settings to close', () => page("return document.querySelector('.settings') === null;"));

  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the AI Agent panel', () =>
    page('return document.querySelector(\'[data-panel="ai-agent"] section.ai-agent\') !== null;'),
  );
  await page(
    "[...document.querySelectorAll('[data-panel=\"ai-agent\"] header button')].find((b) => b.textContent === 'Start session').click();",
  );
  await waitFor('the session to run', () =>
    page('return document.querySelector(\'[data-panel="ai-agent"] textarea\').disabled === false;'),
  );
  await program.session.type('[data-panel="ai-agent"] textarea', 'Outline chapter two\uE007');
  await waitFor("the agent's answer", () =>
    page(
      "return [...document.querySelectorAll('[data-panel=\"ai-agent\"] .entry.output')].some((e) => e.textContent.startsWith('got ') && e.textContent.includes('Outline chapter two'));",
    ),
  );
  await keepScreenshot('ai-agent-panel.png', program);

  await page(
    "[...document.querySelectorAll('[data-panel=\"ai-agent\"] header button')].find((b) => b.textContent === 'Save').click();",
  );
  const sessionsDir = join(scratch, 'novel', '.kestrane', 'ai', 'sessions');
  const agentFile = await waitFor('the agent session on disk', async () =>
    (await readdir(sessionsDir)).find((f) => f.startsWith('agent-')),
  );
  const saved = JSON.parse(await readFile(join(sessionsDir, agentFile), 'utf8'));
  assert.equal(saved.title, 'Outline chapter two');
  assert.equal(`agent-${saved.agentSessionId}.json`, agentFile);
  await page(
    "[...document.querySelectorAll('[data-panel=\"ai-agent\"] header button')].find((b) => b.textContent === 'End session').click();",
  );
  await waitFor('the session to end', () =>
    page('return document.querySelector(\'[data-panel="ai-agent"] textarea\').disabled === true;'),
  );
});

test('a saved agent session whose id reads as an option is not opened, and the agent never starts with such an id', async () => {
  const page = (script, ...args) => program.session.execute(script, ...args);
  const panel = '[data-panel="ai-agent"]';
  // The agent the settings name, now noting the arguments it is started with.
  const argsFile = join(scratch, 'agent-arguments');
  const agent = join(scratch, 'my-agent');
  await writeFile(
    agent,
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${argsFile}'\nwhile IFS= read -r line; do echo "got $line"; done\n`,
  );
  // A conversation saved among the project's files (a project copied from
  // elsewhere), whose agent id would read as an option.
  const id = '--dangerously-skip-permissions';
  await writeFile(
    join(scratch, 'novel', '.kestrane', 'ai', 'sessions', 'agent-planted.json'),
    JSON.stringify({ version: 1, kind: 'agent', title: 'Planted', agentSessionId: id, entries: [] }),
  );
  // The panel lists the project's sessions afresh when it opens: that one
  // as a file that cannot be read, which does not open.
  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the panel to close', () => page(`return document.querySelector('${panel}') === null;`));
  await program.session.click('[data-toggle="toggle-ai-agent"]');
  await waitFor('the planted session listed as unreadable', () =>
    page(`return document.querySelector('${panel} [data-session="planted"] button.open')?.disabled === true;`),
  );
  await program.session.click(`${panel} [data-ai-sessions] summary`);
  await keepScreenshot('ai-agent-unreadable-session.png', program);

  // Asked for all the same, the start is refused and the agent never runs.
  const refused = await program.session.executeAsync(
    `const [agent, id, done] = arguments;
     window.__KESTRANE_IPC__.invoke('claude_cli_spawn', { req: { cli_path: agent, session_uuid: id, resume: true, add_dirs: [], extra_args: [] } })
       .then(() => done('started'), (error) => done(String(error)));`,
    agent,
    id,
  );
  assert.match(refused, /session_uuid must not start with a dash: --dangerously-skip-permissions/);
  const started = await readFile(argsFile, 'utf8').catch(() => null);
  assert.equal(started, null, `the agent was started with: ${started}`);
});

/** Whether the process `pid` has ended (gone, or a zombie left for its parent). */
async function ended(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] === 'Z';
  } catch {
    return true;
  }
}

/**
 * Starts, from the page in the driver's current window, a stream from the
 * loopback service and the agent script `agent`; answers the stream's id
 * once both have sent something.
 */
function startStreamAndAgent(agent, id) {
  return program.session.executeAsync(
    `
    const [url, agent, id, done] = arguments;
    const ipc = window.__KESTRANE_IPC__;
    let stream;
    let chunk = false;
    let ready = false;
    const check = () => chunk && ready && done(stream);
    ipc.invoke('ai_fetch_stream_start', { req: { url, headers: [['Authorization', 'Bearer sk-e2e']], body: '{"stream":true}', sse: true } })
      .then((streamId) => { stream = streamId; return ipc.listen('ai-stream://' + streamId, (e) => { if (e.payload.kind === 'chunk') { chunk = true; check(); } }); })
      .then(() => ipc.listen('claude-stream://' + id, (e) => { if (e.payload.kind === 'stdout-line') { ready = true; check(); } }))
      .then(() => ipc.invoke('claude_cli_spawn', { req: { cli_path: agent, session_uuid: id, add_dirs: [], extra_args: [] } }))
      .catch((error) => done({ error: String(error) }));
  `,
    `${server.base}/v1/chat/completions`,
    agent,
    id,
  );
}

/** Writes an agent script that starts a tool of its own (its pid in `pidFile`), says so, then runs until ended. */
async function busyAgent(name, pidFile) {
  const agent = join(scratch, name);
  await writeFile(agent, `#!/bin/sh\nsleep 300 &\necho $! > '${pidFile}'\necho ready\nsleep 300\n`);
  await chmod(agent, 0o755);
  return agent;
}

test('closing a window ends the agent and the stream it started, and leaves those of the other window running', async () => {
  const mainHandle = await program.session.command('GET', '/window');
  const stayingPid = join(scratch, 'staying.pid');
  const goingPid = join(scratch, 'going.pid');
  const staying = await busyAgent('claude-staying', stayingPid);
  const going = await busyAgent('claude-going', goingPid);
  const stayingStream = await startStreamAndAgent(staying, '6f1c2a1e-0000-4000-8000-000000000010');
  assert.equal(typeof stayingStream, 'string', JSON.stringify(stayingStream));
  const stayingTool = Number((await readFile(stayingPid, 'utf8')).trim());

  const { handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' });
  try {
    await program.session.command('POST', '/window', { handle: otherHandle });
    await program.waitForPage();
    connectionClosed = false;
    const goingStream = await startStreamAndAgent(going, '6f1c2a1e-0000-4000-8000-000000000011');
    assert.equal(typeof goingStream, 'string', JSON.stringify(goingStream));
    const goingTool = Number((await readFile(goingPid, 'utf8')).trim());
    await program.session.command('DELETE', '/window');
    await waitFor("the closed window's agent and its tool to end", () => ended(goingTool));
    await waitFor("the service to see the closed window's stream end", () => connectionClosed);
  } finally {
    await program.session.command('POST', '/window', { handle: mainHandle });
  }
  assert.equal(await ended(stayingTool), false, "the other window's agent runs on");
  assert.equal(connectionClosed, true);
  connectionClosed = false;
  assert.equal(
    await program.session.executeAsync(
      `const [stream, done] = arguments;
       const ipc = window.__KESTRANE_IPC__;
       Promise.all([ipc.invoke('ai_fetch_stream_cancel', { streamId: stream }),
                    ipc.invoke('claude_cli_kill', { sessionId: '6f1c2a1e-0000-4000-8000-000000000010' })])
         .then(() => done(true), (e) => done(String(e)));`,
      stayingStream,
    ),
    true,
  );
  await waitFor("the other window's agent to end when asked", () => ended(stayingTool));
  await waitFor("the other window's stream to end when asked", () => connectionClosed);
});

test('ending the program cancels a running stream and ends a running agent with its tools', async () => {
  connectionClosed = false;
  const pidFile = join(scratch, 'tool.pid');
  const agent = await busyAgent('claude-busy', pidFile);
  const started = await startStreamAndAgent(agent, '6f1c2a1e-0000-4000-8000-000000000002');
  assert.equal(typeof started, 'string', JSON.stringify(started));
  const tool = Number((await readFile(pidFile, 'utf8')).trim());
  assert.ok(tool > 0);
  // The window may close before the driver hears back from the script.
  await program.session.execute("window.__KESTRANE_IPC__.invoke('plugin:process|exit', { code: 0 });").catch(() => {});
  await program.waitForProgramEnd();
  await waitFor('the service to see the connection closed', () => connectionClosed);
  await waitFor("the agent's tool to end with the program", () => ended(tool));
});
