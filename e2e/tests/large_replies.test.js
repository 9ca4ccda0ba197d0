// Large replies reach the window that asked under a token the page claims:
// from a memory file through the program's web process extension, or
// through one script call when the extension is not beside the program; small
// ones keep the scheme's body.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { assetUrl, binary, makeHome, openProjectIn, programForTests, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

const shared = programForTests();

// About 10 MB of prose with everything a JSON string escapes: quotes,
// backslashes, the two line separators JavaScript once refused in literals,
// and control characters on their own.
const CHAPTER_TEXT = (() => {
  const paragraph =
    'The keeper wrote "Again," and a path C:\\ships\\log; 灯塔看守人数着船。 é\u2028line\u2029para' +
    '\u0001\u0008\t\u000b\u000c\u001b\u001f\u007f end.\r\n\n';
  return paragraph.repeat(Math.ceil(10_000_000 / Buffer.byteLength(paragraph)));
})();

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

// As the program's runAsync, with room for megabytes on a busy machine under the sanitizers.
const LONG_MS = 180_000;
async function runLong(program, script, ...args) {
  await program.session.command('POST', '/timeouts', { script: LONG_MS });
  return program.session.command(
    'POST',
    '/execute/async',
    {
      script: `const done = arguments[arguments.length - 1];
               Promise.resolve((async () => { ${script} })()).then((v) => done(v ?? null), (e) => done('error: ' + e));`,
      args,
    },
    LONG_MS + 10_000,
  );
}

// A command through the page's own bridge, as the program's invoke.
const invokeLong = (program, command, args) =>
  runLong(
    program,
    `return window.__KESTRANE_IPC__.invoke(arguments[0], arguments[1]).then((value) => ({ ok: true, value }),
       (error) => ({ ok: false, value: error instanceof Error ? 'Error: ' + error.message : error }));`,
    command,
    args,
  );

// The page's digest of a string it holds, as UTF-8.
const PAGE_SHA256 = `const sha256 = async (text) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))]
  .map((b) => b.toString(16).padStart(2, '0')).join('');`;

// A raw call of the scheme, as the page's bridge makes it; `whole` asks for
// the reply in the scheme's body whatever its size.
const RAW_CALL = `const raw = async (cmd, args, whole = false) => {
  const headers = { 'Content-Type': 'application/json' };
  if (whole) headers['Kestrane-Reply'] = 'whole';
  const r = await fetch('ipc://localhost/' + cmd, { method: 'POST', headers, body: JSON.stringify(args) });
  return { status: r.status, held: r.headers.get('Kestrane-Reply'), text: await r.text() };
};
const claim = (token) => fetch('ipc://localhost/held-reply/' + token, { method: 'POST' }).then((r) => r.status, () => 'failed');`;

function chapterFile(name) {
  const path = join(shared.home, name);
  writeFileSync(path, CHAPTER_TEXT);
  return path;
}

test('a 10 MB chapter opens and goes back to disk exactly', async () => {
  const { program } = shared;
  const chapter = chapterFile('chapter.md');
  const copy = join(shared.home, 'copy.md');
  const seen = await runLong(
    program,
    `${PAGE_SHA256}
     const [chapter, copy] = arguments;
     const p = window.__KESTRANE_PAGE__;
     const read = await window.__KESTRANE_IPC__.invoke('read_file', { path: chapter });
     await p.tabs.openFileInPane('pane-1', chapter);
     const text = p.tabs.documents.get(chapter).text;
     const written = await p.tabs.saver.writeText(copy, text);
     return { read: await sha256(read.text), opened: await sha256(text), length: text.length, written: written.ok };`,
    chapter,
    copy,
  );
  assert.deepEqual(seen, {
    read: sha256(CHAPTER_TEXT),
    opened: sha256(CHAPTER_TEXT),
    length: CHAPTER_TEXT.length,
    written: true,
  });
  assert.ok(readFileSync(copy).equals(readFileSync(chapter)), 'the copy differs from the chapter');
  // Nothing of the text reaches the log.
  assert.ok(!program.stdout.includes('灯塔看守人'));
});

test('a large reply is claimed once, by the page that asked, and a small one keeps the scheme', async () => {
  const { program } = shared;
  const chapter = chapterFile('held.md');
  const seen = await runLong(
    program,
    `${RAW_CALL}
     ${PAGE_SHA256}
     const [chapter] = arguments;
     const small = await raw('is_portable_mode', {});
     const whole = await raw('read_file', { path: chapter }, true);
     const held = await raw('read_file', { path: chapter });
     // The body arrives in the page's own receiver, in the top frame's main
     // world, through the web process extension (which says so), split: the
     // chapter's text, and the rest of the reply with the token in its place.
     const received = [];
     const own = window.__KESTRANE_HELD_REPLY__;
     window.__KESTRANE_HELD_REPLY__ = (token, body, via, rest) => { received.push([token, body, via, rest]); return true; };
     const claims = [await claim('0'.repeat(32)), await claim(held.text), await claim(held.text)];
     window.__KESTRANE_HELD_REPLY__ = own;
     return {
       small: [small.status, small.held, JSON.parse(small.text).enabled],
       whole: [whole.status, whole.held, await sha256(JSON.parse(whole.text).text)],
       held: [held.status, held.held, /^[0-9a-f]{32}$/.test(held.text)],
       claims,
       received: received.map(([token, body, kind, rest]) => [token === held.text, body.length > 1e6, kind, rest.includes('"' + token + '"')]),
       body: received.length ? await sha256(received[0][1]) : null,
       rest: received.length ? Object.keys(JSON.parse(received[0][3])).includes('text') : null,
     };`,
    chapter,
  );
  assert.deepEqual(seen, {
    small: [200, null, false],
    whole: [200, null, sha256(CHAPTER_TEXT)],
    held: [200, 'held', true],
    claims: [404, 204, 404],
    received: [[true, true, 'memory-file', true]],
    body: sha256(CHAPTER_TEXT),
    rest: true,
  });
});

test('a held reply goes to no frame, no other window and no reloaded page', async () => {
  const { program } = shared;
  const chapter = chapterFile('elsewhere.md');
  const rawHeld = () =>
    runLong(program, `${RAW_CALL} return (await raw('read_file', { path: arguments[0] })).text;`, chapter);

  // A plug-in's frame given the token, sandboxed or not, is refused before
  // the claim is looked at.
  const token = await rawHeld();
  const plugin = program.pluginFolder('claims');
  writeFileSync(
    join(plugin, 'claim.html'),
    `<!doctype html><script>
      fetch('ipc://localhost/held-reply/' + location.hash.slice(1), { method: 'POST' })
        .then((r) => 'status ' + r.status, () => 'failed')
        .then((claimed) => parent.postMessage({ claimed }, '*'));
    </script>`,
  );
  for (const sandbox of ['allow-scripts', null]) {
    const fromFrame = await program.session.executeAsync(
      `const [page, sandbox, done] = arguments;
       addEventListener('message', (e) => { if (e.data && e.data.claimed) done(e.data.claimed); });
       const frame = document.createElement('iframe');
       if (sandbox) frame.setAttribute('sandbox', sandbox);
       frame.src = page;
       document.body.appendChild(frame);`,
      `${assetUrl(join(plugin, 'claim.html'))}#${token}`,
      sandbox,
    );
    assert.equal(fromFrame, 'failed', `sandbox=${sandbox}`);
  }

  // Another window of the program cannot claim it either; its own page can.
  const main = await program.session.command('GET', '/window');
  const known = await program.session.command('GET', '/window/handles');
  await program.invoke('plugin:webview|create_webview_window', {
    options: { label: 'kestrane-other', url: 'index.html' },
  });
  const other = await waitFor('the other window', async () =>
    (await program.session.command('GET', '/window/handles')).find((h) => !known.includes(h)),
  );
  await program.session.command('POST', '/window', { handle: other });
  await program.waitForPage();
  assert.equal(await runLong(program, `${RAW_CALL} return claim(arguments[0]);`, token), 404);
  await program.session.command('POST', '/window', { handle: main });
  // The page's receiver waits for no such token: handed over, and refused.
  assert.equal(await runLong(program, `${RAW_CALL} return claim(arguments[0]);`, token), 500);

  // A reload drops what was held for the page before it.
  const beforeReload = await rawHeld();
  await program.session.execute('window.__beforeReload = true; location.reload();');
  await waitFor('the reloaded page', () => program.session.execute('return window.__beforeReload === undefined;'));
  await program.waitForPage();
  assert.equal(await runLong(program, `${RAW_CALL} return claim(arguments[0]);`, beforeReload), 404);
  await program.session.command('POST', '/window', { handle: other });
  await program.session.command('DELETE', '/window');
  await program.session.command('POST', '/window', { handle: main });
});

test('a large reply for a window that has closed is dropped, and the program goes on', async () => {
  const { program } = shared;
  const chapter = chapterFile('closing.md');
  const main = await program.session.command('GET', '/window');
  const known = await program.session.command('GET', '/window/handles');
  await program.invoke('plugin:webview|create_webview_window', {
    options: { label: 'kestrane-closing', url: 'index.html' },
  });
  const closing = await waitFor('the closing window', async () =>
    (await program.session.command('GET', '/window/handles')).find((h) => !known.includes(h)),
  );
  await program.session.command('POST', '/window', { handle: closing });
  await program.waitForPage();
  // The window asks for the chapter and closes while the back end reads it.
  await program.session
    .execute(
      `const ipc = window.__KESTRANE_IPC__;
       ipc.invoke('read_file', { path: arguments[0] });
       ipc.invoke('plugin:window|destroy');`,
      chapter,
    )
    .catch(() => {});
  await waitFor(
    'the window to go',
    async () => !(await program.session.command('GET', '/window/handles')).includes(closing),
  );
  await program.session.command('POST', '/window', { handle: main });
  const read = await runLong(
    program,
    `${PAGE_SHA256} return sha256((await window.__KESTRANE_IPC__.invoke('read_file', { path: arguments[0] })).text);`,
    chapter,
  );
  assert.equal(read, sha256(CHAPTER_TEXT));
});

test('errors of large calls keep their texts', async () => {
  const { program } = shared;
  const missing = join(shared.home, 'no-such-folder', 'chapter.md');
  const write = (content) => invokeLong(program, 'write_file', { path: missing, content });
  const small = await write('a line');
  assert.equal(small.ok, false);
  assert.deepEqual(await write(CHAPTER_TEXT), small);
  // An error whose text is itself large (it quotes the argument) comes back whole.
  const name = 'n'.repeat(700_000);
  const wrong = await invokeLong(program, 'log_startup_phase', { name: 'x', sinceStartMs: name });
  assert.equal(wrong.ok, false);
  const expected = `invalid args \`sinceStartMs\` for command \`log_startup_phase\`: invalid type: string "${name}", expected `;
  assert.ok(wrong.value.startsWith(expected), wrong.value.slice(0, 120));
  rmSync(join(shared.home, 'chapter.md'), { force: true });
});

// Counts, in the page, how each held reply reaches its receiver: through the
// web process extension ('memory-file', as it says) or the script call. The
// page installs its receiver on its first large reply, so one has come before.
const KIND_SPY = `if (!window.__heldKinds) {
  window.__heldKinds = [];
  const own = window.__KESTRANE_HELD_REPLY__;
  window.__KESTRANE_HELD_REPLY__ = (token, body, via, rest) => {
    const split = rest === undefined ? '' : ', split';
    window.__heldKinds.push(via === 'memory-file' ? via + split : typeof body === 'string' ? 'script call' : typeof body);
    return own(token, body, via, rest);
  };
}
window.__heldKinds.length = 0;`;

// The reply's own bytes around the text (the record's other fields are of a
// fixed size): what a file of `bytes` bytes of text costs as a reply.
const REPLY_OVERHEAD = `const probe = await fetch('ipc://localhost/read_file', { method: 'POST', headers: { 'Content-Type': 'application/json', 'Kestrane-Reply': 'whole' }, body: JSON.stringify({ path: arguments[0] }) });
const overhead = new TextEncoder().encode(await probe.text()).length - 1;`;

// From this size of reply on, the reply is held (the shell's threshold).
const HOLD_FROM = 256 * 1024;

// Chinese, an emoji (four bytes) and English, with plain line ends, as an
// editor shows them unchanged.
const PROSE = '灯塔看守人数着夜里经过的船。😀 The keeper counted the ships. 🌊\n\n';

// The bytes a text takes in the reply's JSON: its UTF-8, each line end escaped in two.
const jsonBytes = (text) => Buffer.byteLength(text) + text.split('\n').length - 1;

/** Text that takes exactly `bytes` bytes in a reply and starts and ends with a four-byte character. */
function multibyteText(bytes) {
  const repeated = Math.floor((bytes - 8) / jsonBytes(PROSE));
  const body = '😀' + PROSE.repeat(repeated);
  return body + 'a'.repeat(bytes - 4 - jsonBytes(body)) + '🌊';
}

// Per file: how its reply reached the page (by a memory file or a script call when held,
// nothing when it came in the scheme's body) and the digest of the text read;
// then the file opened in the first pane and the digest of what the editor shows.
async function openInEditor(program, paths) {
  const opened = [];
  for (const path of paths) {
    const seen = await runLong(
      program,
      `${PAGE_SHA256}
       ${KIND_SPY}
       const [path] = arguments;
       const read = await sha256((await window.__KESTRANE_IPC__.invoke('read_file', { path })).text);
       const kinds = [...window.__heldKinds];
       const p = window.__KESTRANE_PAGE__;
       await p.tabs.openFileInPane('pane-1', path);
       const shown = () => p.editors.editor('pane-1')?.view()?.state.doc.toString() ?? null;
       const expected = p.tabs.documents.get(path)?.text.length;
       for (let i = 0; i < 1200 && (p.tabs.activeTab?.filePath !== path || shown()?.length !== expected); i++) {
         await new Promise((r) => setTimeout(r, 100));
       }
       return { read, kinds, editor: await sha256(shown() ?? '') };`,
      path,
    );
    opened.push(seen);
  }
  return opened;
}

// Writes files of multibyte text whose replies are one byte under, exactly at
// and one byte over the threshold, and a 10 MB one; returns their paths and texts.
async function thresholdFiles(program, home) {
  // A project of their own, for the editor to show them.
  const folder = join(home, `book-${Date.now()}`);
  mkdirSync(folder);
  const probe = join(folder, 'probe.md');
  writeFileSync(probe, 'x');
  const overhead = await runLong(program, `${REPLY_OVERHEAD} return overhead;`, probe);
  assert.ok(overhead > 0 && overhead < 1000, `reply overhead ${overhead}`);
  const files = [
    ['under.md', multibyteText(HOLD_FROM - overhead - 1)],
    ['at.md', multibyteText(HOLD_FROM - overhead)],
    ['over.md', multibyteText(HOLD_FROM - overhead + 1)],
    ['large.md', multibyteText(10_000_000)],
  ];
  const written = files.map(([name, text]) => {
    const path = join(folder, name);
    writeFileSync(path, text);
    return { path, text };
  });
  await openProjectIn(program, folder, 'at.md');
  // The page installs its receiver on its first large reply.
  assert.equal((await invokeLong(program, 'read_file', { path: written[1].path })).ok, true);
  return written;
}

// The memory files of replies that the program's processes (its web
// processes too) still have open.
function openReplyFiles(program) {
  const open = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').includes(`KESTRANE_E2E_RUN=${program.marker}\0`)) continue;
      for (const fd of readdirSync(`/proc/${pid}/fd`)) {
        const target = readlinkSync(`/proc/${pid}/fd/${fd}`, { encoding: 'utf8' });
        if (target.includes('kestrane-reply')) open.push(`${pid}: ${target}`);
      }
    } catch {
      // gone already
    }
  }
  return open;
}

test('chapters of Chinese and emoji reach the editor exactly, at the threshold and at 10 MB, through the extension', async () => {
  const { program } = shared;
  const files = await thresholdFiles(program, shared.home);
  const opened = await openInEditor(
    program,
    files.map((f) => f.path),
  );
  assert.deepEqual(
    opened,
    files.map(({ text }, i) => ({
      read: sha256(text),
      kinds: i === 0 ? [] : ['memory-file, split'],
      editor: sha256(text),
    })),
  );
  // Every memory file is closed on both sides once its reply has arrived.
  await waitFor('the memory files closed', () => openReplyFiles(program).length === 0);
});

test('without the web process extension beside the program, large replies still arrive, by a script call', async (t) => {
  // A copy of the program with its resources and without the extension's folder.
  const folder = mkdtempSync(join(tmpdir(), 'kestrane-e2e-no-extension-'));
  const home = makeHome();
  t.after(() => {
    rmSync(folder, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  });
  const copy = join(folder, 'kestrane');
  copyFileSync(binary, copy);
  for (const resource of ['bundled-templates', 'bundled-plugins', 'bundled-cli']) {
    const beside = join(dirname(binary), resource);
    if (existsSync(beside)) symlinkSync(beside, join(folder, resource));
  }
  assert.ok(existsSync(join(dirname(binary), 'web-extensions')), 'the build has the extension beside the program');
  const program = await startProgram({ home, file: copy });
  t.after(() => program.stop());
  await program.waitForPage();
  const files = await thresholdFiles(program, home);
  const opened = await openInEditor(
    program,
    files.map((f) => f.path),
  );
  assert.deepEqual(
    opened,
    files.map(({ text }, i) => ({ read: sha256(text), kinds: i === 0 ? [] : ['script call'], editor: sha256(text) })),
  );
});
