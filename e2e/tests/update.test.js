import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  copyFileSync,
  existsSync,
  fstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readSync,
  realpathSync,
  renameSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { serveLoopback } from '../lib/loopback.js';
import { binary, projectVersion, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The whole update against a release server of our own on 127.0.0.1: HTTPS
// with a certificate made here, releases signed here with a throwaway
// minisign key. The program runs from a copy in a temporary folder, which is
// the file an update replaces; the real build is never touched.

const work = realpathSync(mkdtempSync(join(tmpdir(), 'kestrane-e2e-update-')));
const copy = join(work, 'bin', 'kestrane');
const marker = join(work, 'restarted.txt');
// The writer's novel, whose chapter holds unsaved text when the restart comes.
const novel = join(work, 'novel');
const chapter = join(novel, 'chapter.md');
const platform = `linux-${process.arch === 'x64' ? 'x86_64' : process.arch === 'arm64' ? 'aarch64' : process.arch}`;

// The "new version": a script that says it ran, and with what; long enough
// for the download's progress to show.
const newProgram = `#!/bin/sh\necho "new version ran: $*" > '${marker}'\nexit 0\n#${'x'.repeat(600_000)}\n`;

const run = (command, args) => execFileSync(command, args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });

function makeKey(name) {
  run('minisign', ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);
  return { name, configured: readFileSync(join(work, `${name}.pub`)).toString('base64') };
}

// The ".minisig" of `content`, in base64 as the manifest carries it.
function sign(key, content) {
  const file = join(work, `to-sign-${key.name}`);
  writeFileSync(file, content);
  run('minisign', ['-S', '-s', `${key.name}.key`, '-m', file, '-x', `${file}.minisig`, '-t', 'kestrane release']);
  return readFileSync(`${file}.minisig`).toString('base64');
}

let server;
let origin;
let manifest;
let releaseKey;
let program;
const fetched = [];
// While set, the download stops halfway until it is resolved.
let hold = null;

before(async () => {
  mkdirSync(join(work, 'bin'));
  mkdirSync(novel);
  writeFileSync(chapter, '# Chapter\n');
  copyFileSync(binary, copy);
  run('chmod', ['755', copy]);
  releaseKey = makeKey('release');
  run('openssl', [
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-days',
    '1',
    '-subj',
    '/CN=127.0.0.1',
    '-addext',
    'subjectAltName=IP:127.0.0.1',
    '-keyout',
    'tls.key',
    '-out',
    'tls.crt',
  ]);
  server = await serveLoopback(
    (req, res) => {
      fetched.push(req.url);
      if (req.url === '/latest.json') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(manifest));
      } else if (req.url === '/kestrane') {
        res.writeHead(200, { 'Content-Length': Buffer.byteLength(newProgram) });
        const half = newProgram.length / 2;
        res.write(newProgram.slice(0, half));
        void Promise.resolve(hold?.promise).then(() => res.end(newProgram.slice(half)));
      } else if (req.url === '/kestrane-cut') {
        // Announces the whole file and stops halfway.
        res.writeHead(200, { 'Content-Length': Buffer.byteLength(newProgram) });
        res.write(newProgram.slice(0, 20));
        setTimeout(() => res.socket.end(), 50);
      } else {
        res.writeHead(404).end();
      }
    },
    { tls: { key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.crt')) } },
  );
  origin = server.base;
  manifest = release('0.3.0', sign(releaseKey, newProgram));

  program = await startProgram({
    file: copy,
    env: {
      KESTRANE_TEST_UPDATER_ENDPOINT: `${origin}/latest.json`,
      KESTRANE_TEST_UPDATER_PUBKEY: releaseKey.configured,
      KESTRANE_TEST_UPDATER_CA_FILE: join(work, 'tls.crt'),
    },
  });
  await program.waitForPage();
});

after(async () => {
  await program?.stop();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

function release(version, signature, path = '/kestrane') {
  return {
    version,
    notes: 'Chapters open faster.',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { [platform]: { url: `${origin}${path}`, signature } },
  };
}

const store = () =>
  program.session.execute(
    'const s = window.__KESTRANE_PAGE__.updates.store; return { phase: s.phase, version: s.version, error: s.error };',
  );

// Runs the menu's "check for updates" once this script has returned, since
// the native box it opens stops the page's scripts.
function checkFromMenu() {
  return program.session.execute('setTimeout(() => void window.__KESTRANE_PAGE__.updates.check(), 0);');
}

// Waits for the native box, checks its title and answers it from the keyboard.
async function answerBox(title, keys) {
  const desktop = desktopOf(program);
  await desktop.answerDialog(async () => {
    const [id] = desktop.dialogWindows();
    const name = execFileSync('xdotool', ['getwindowname', id], { env: { ...process.env, ...desktop.display } })
      .toString()
      .trim();
    assert.equal(name, title);
    desktop.pressKeys(keys);
  });
}

// A copy is compared with the real build byte for byte, a few MiB at a
// time: hashing both files at every check cost far more (the sanitizer build
// is 130 MB), and so did holding the build in this process, whose every
// helper started (xdotool, xprop) then cost several times the CPU time.
function sameAsBuilt(file) {
  const [ours, built] = [openSync(file, 'r'), openSync(binary, 'r')];
  try {
    if (fstatSync(ours).size !== fstatSync(built).size) return false;
    const [a, b] = [Buffer.alloc(4 << 20), Buffer.alloc(4 << 20)];
    for (let at = 0; ;) {
      const n = readSync(ours, a, 0, a.length, at);
      if (n === 0) return true;
      if (readSync(built, b, 0, n, at) !== n || !a.subarray(0, n).equals(b.subarray(0, n))) return false;
      at += n;
    }
  } finally {
    closeSync(ours);
    closeSync(built);
  }
}
const programUntouched = () => assert.ok(sameAsBuilt(copy), 'the program file changed');

test('the silent check after start-up offers the new version in a banner', async () => {
  const banner = await waitFor('the update banner', () =>
    program.session.execute("return document.querySelector('[data-update-banner]')?.textContent ?? null;"),
  );
  assert.match(banner, /Update v0\.3\.0 ready/);
  assert.match(banner, /Click Install to download and install in the background\./);
  await keepScreenshot('update-banner.png', program);
  // Dismissed, it stays remembered for the banner's next Install.
  await program.session.execute("document.querySelector('[data-update-banner] .dismiss').click();");
  await waitFor('the banner to go', async () => (await store()).phase === 'idle');
});

// Runs the whole flow to the download and returns the error box's text.
async function refusedDownload(screenshot) {
  fetched.length = 0;
  await checkFromMenu();
  await answerBox('Update Available', 'Tab Return'); // Update Now
  const box = await waitFor('the failure box', () =>
    program.session.execute(
      'const b = document.querySelector(\'[data-update-phase="error"]\'); return b ? b.innerText : null;',
    ),
  );
  if (screenshot) await keepScreenshot(screenshot, program);
  await program.session.execute('document.querySelector(\'[data-update-phase="error"] button\').click();');
  await waitFor('the box to close', async () => (await store()).phase === 'idle');
  return box;
}

test('a wrong signature, another key and a cut download are refused and the program file is untouched', async () => {
  const otherKey = makeKey('other');
  const cases = [
    [
      'a signature of other bytes',
      release('0.3.0', sign(releaseKey, `${newProgram}# extra\n`)),
      "The update's signature does not match the downloaded file",
    ],
    ['another key', release('0.3.0', sign(otherKey, newProgram)), 'The update is signed with another key (key id '],
    ['no signature', release('0.3.0', ' '), "The update's signature is not a minisign signature"],
    [
      'a cut download',
      release('0.3.0', sign(releaseKey, newProgram), '/kestrane-cut'),
      `The download from ${origin}/kestrane-cut ended early: only 20 bytes arrived`,
    ],
  ];
  for (const [name, offered, reason] of cases) {
    manifest = offered;
    const box = await refusedDownload(name === 'another key' ? 'update-refused.png' : undefined);
    assert.match(box, /^Update Download Failed\n/, name);
    assert.ok(box.includes('Could not download or install the update.'), `${name}: ${box}`);
    assert.ok(box.includes(`Details: ${reason}`), `${name}: ${box}`);
    assert.ok(
      fetched.some((url) => url.startsWith('/kestrane')),
      `${name}: the download was tried`,
    );
    programUntouched();
  }
});

test('an older or equal version is no update, and nothing is downloaded', async () => {
  for (const version of ['0.2.9', projectVersion]) {
    manifest = release(version, sign(releaseKey, newProgram));
    fetched.length = 0;
    await checkFromMenu();
    await answerBox('No Updates', 'Return');
    assert.deepEqual(fetched, ['/latest.json'], version);
    assert.equal((await store()).phase, 'idle');
    programUntouched();
  }
});

const page = (script, ...args) => program.session.execute(script, ...args);

// Opens the novel's chapter and adds `text` at its end through the live editor.
async function editChapter(text) {
  await program.openProject(novel);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter’s editor', () =>
    page("return window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view() != null;"),
  );
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor('pane-1').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });`,
    text,
  );
  await waitFor('the tab to be dirty', () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.isDirty === true;'));
}

const editorText = () => page("return window.__KESTRANE_PAGE__.editors.editor('pane-1').view().state.doc.toString();");
// The unsaved-changes question (in a window that shows no other box, any box).
let QUESTION = '[role=dialog][aria-label="Unsaved Changes"]';
const question = () => page('return document.querySelector(arguments[0])?.innerText ?? null;', QUESTION);
// A click the driver makes as the writer would: on what is on top at that spot.
const answer = (button) => program.session.click(`${QUESTION} .buttons button:nth-child(${button})`);
const [CANCEL, DONT_SAVE, SAVE] = [1, 2, 3];
const focused = () =>
  page(
    `const at = document.activeElement;
     return at?.getAttribute('role') === 'dialog' ? 'box' : at?.tagName === 'BUTTON' ? at.textContent.trim() : at?.tagName;`,
  );

test('a good update downloads, installs over the program file and restarts into the new version', async () => {
  // The writer has a chapter with unsaved text open while the update comes.
  await editChapter('\nWritten before the update.\n');
  manifest = release('0.3.0', sign(releaseKey, newProgram));
  let release_;
  hold = { promise: new Promise((resolve) => (release_ = resolve)) };
  await checkFromMenu();
  await answerBox('Update Available', 'Tab Return');
  const progress = await waitFor('the download to be halfway', () =>
    program.session.execute(
      'const b = document.querySelector(\'[data-update-phase="downloading"]\'); return b && /\\([1-9]\\d*%\\)/.test(b.innerText) ? b.innerText : null;',
    ),
  );
  assert.match(progress, /^Downloading v0\.3\.0…\n[\s\S]*\d+ KB \/ 586 KB \((\d+)%\)/);
  await keepScreenshot('update-downloading.png', program);
  assert.ok(sameAsBuilt(copy), 'nothing is replaced before the download is proven');
  release_();
  hold = null;
  await waitFor('the update to be installed', async () => (await store()).phase === 'ready');
  const box = await program.session.execute("return document.querySelector('[data-update-phase]').innerText;");
  assert.match(box, /^Update Installed\n/);
  assert.ok(box.includes('Kestrane v0.3.0 has been installed. Restart now to start using the new version?'), box);
  await keepScreenshot('update-installed.png', program);
  assert.equal(readFileSync(copy, 'utf8'), newProgram);

  const [running] = program.programPids();

  // The box came on its own: it holds the keyboard itself, so keys typed as
  // it appears press nothing, and Tab reaches both its buttons.
  await program.takeFocus();
  assert.equal(await focused(), 'box');
  const desktop = desktopOf(program);
  desktop.pressKeys('Return space Tab');
  await waitFor('Tab to reach Restart Later', async () => (await focused()) === 'Restart Later');
  assert.equal((await store()).phase, 'ready');
  assert.equal(await question(), null);
  desktop.pressKeys('Tab');
  await waitFor('Tab to reach Restart Now', async () => (await focused()) === 'Restart Now');
  await keepScreenshot('update-installed-keyboard.png', program);

  // Restart Now asks about the unsaved chapter, as quitting does.
  desktop.pressKeys('Return');
  const asked = await waitFor('the unsaved-changes question', question);
  assert.match(asked, /You have unsaved changes in: chapter\.md\s+Save before closing\?/);
  await keepScreenshot('update-restart-unsaved.png', program);

  // Cancel keeps the program, the window and the text; the update waits.
  await answer(CANCEL);
  await program.waitForLog('restart called off: a window stayed open window="main"');
  assert.equal(await question(), null);
  assert.deepEqual(await program.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  assert.equal(await editorText(), '# Chapter\n\nWritten before the update.\n');
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), true);
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n');
  assert.equal((await store()).phase, 'ready');
  assert.ok(program.programPids().includes(running));
  assert.ok(!existsSync(marker), 'nothing was restarted');

  // Restart Now again, and Save: the chapter is written, then the new version runs.
  await program.session.click('[data-update-phase="ready"] button.accent');
  await waitFor('the question again', question);
  // The window goes before the driver hears back from the click.
  await answer(SAVE).catch(() => {});
  await waitFor('the new version to run', () => existsSync(marker));
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n\nWritten before the update.\n');
  // It got the arguments the old one was started with.
  assert.match(readFileSync(marker, 'utf8'), /^new version ran: .*--automation/);
  await waitFor('the old program to end', () => !program.programPids().includes(running));
});

test('a restart called off in a window is not done by a later quit', async () => {
  await program.stop();
  writeFileSync(chapter, '# Chapter\n');
  const own = join(work, 'bin-later', 'kestrane');
  const ran = join(work, 'restarted-later.txt');
  mkdirSync(join(work, 'bin-later'));
  copyFileSync(binary, own);
  chmodSync(own, 0o755);
  program = await startProgram({ file: own });
  await program.waitForPage();
  await editChapter('Kept for now.\n');
  // The same question in the Chinese interface.
  await program.session.executeAsync(
    "window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN').then(() => arguments[0](true));",
  );
  QUESTION = '[role=dialog]';

  // A program file that cannot be started is said at once, and nothing closes.
  chmodSync(own, 0o644);
  assert.deepEqual(await program.invoke('plugin:process|restart'), {
    ok: false,
    value: `The program file cannot be started: ${own}`,
  });
  chmodSync(own, 0o755);
  assert.equal(await question(), null);
  assert.deepEqual(await program.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });

  assert.deepEqual(await program.invoke('plugin:process|restart'), { ok: true, value: null });
  assert.match(await waitFor('the unsaved-changes question', question), /以下文件有未保存的更改：chapter\.md/);
  await keepScreenshot('update-restart-unsaved-zh.png', program);
  await answer(CANCEL);
  await program.waitForLog('restart called off');
  // A newer program file in place, as an update leaves it: a restart would run it.
  const next = join(work, 'bin-later', 'next');
  writeFileSync(next, `#!/bin/sh\necho ran > '${ran}'\n`);
  chmodSync(next, 0o755);
  renameSync(next, own);

  await program.invoke('plugin:window|close');
  await waitFor('the question on closing', question);
  await answer(DONT_SAVE).catch(() => {});
  await program.waitForProgramEnd();
  assert.deepEqual(
    program.logLines().filter((line) => line.includes('restarting')),
    [],
  );
  assert.ok(!existsSync(ran), 'the program file was started again');
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n');
});

test('in portable mode the menu check only says so, and the updater is not there at all', async () => {
  const portableCopy = join(work, 'portable', 'kestrane');
  mkdirSync(join(work, 'portable'));
  copyFileSync(binary, portableCopy);
  run('chmod', ['755', portableCopy]);
  writeFileSync(join(work, 'portable', 'portable.dat'), '');
  await program.stop();
  manifest = release('0.3.0', sign(releaseKey, newProgram));
  fetched.length = 0;
  program = await startProgram({
    file: portableCopy,
    env: {
      KESTRANE_TEST_UPDATER_ENDPOINT: `${origin}/latest.json`,
      KESTRANE_TEST_UPDATER_PUBKEY: releaseKey.configured,
      KESTRANE_TEST_UPDATER_CA_FILE: join(work, 'tls.crt'),
    },
  });
  await program.waitForPage();
  assert.equal((await program.invoke('is_portable_mode')).value.enabled, true);
  await checkFromMenu();
  await answerBox('Check for Updates', 'Return');
  assert.deepEqual(await program.invoke('plugin:updater|check', {}), {
    ok: false,
    value: 'Command plugin:updater|check not found',
  });
  assert.deepEqual(fetched, []);
  assert.ok(sameAsBuilt(portableCopy), 'the portable program file changed');
});
