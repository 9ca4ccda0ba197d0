import assert from 'node:assert/strict';
import {
  existsSync,
  lstatSync,
  mkdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { binary, makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Files and folders that reach the program from outside its windows: a
// second launch from a terminal lands in the window that has the project,
// at the line it names; and the launcher install flow.

const home = makeHome();
const root = realpathSync(home);
const novel = join(root, 'novel');
const essays = join(root, 'essays');
const chapter = join(novel, 'chapter.md');
const intro = join(essays, 'intro.md');
const shimPath = join(root, 'bin', 'kestrane');
mkdirSync(novel, { recursive: true });
mkdirSync(essays, { recursive: true });
writeFileSync(chapter, Array.from({ length: 60 }, (_, i) => `Line ${i + 1}`).join('\n'));
writeFileSync(intro, '# Intro\n\nOne.\nTwo.\n');

let program;
let mainHandle;
before(async () => {
  program = await startProgram({
    home,
    // Second launches hand over to this instance; the launcher goes to a folder of the test.
    env: { KESTRANE_TEST_SINGLE_INSTANCE: '1', KESTRANE_TEST_CLI_SHIM_PATH: shimPath },
  });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (script, ...args) => program.session.execute(script, ...args);
const switchTo = (handle) => program.session.command('POST', '/window', { handle });
const tabPaths = () => page('return window.__KESTRANE_PAGE__.tabs.allTabs.map((t) => t.filePath);');

// Keeps every line the active editor is asked to jump to in this window.
const recordGotoLines = () =>
  page(
    "window.__gotos = []; window.addEventListener('kestrane-goto-line', (e) => window.__gotos.push(e.detail.line));",
  );

test('the page knows the label of its window, and that the launch named nothing to open', async () => {
  assert.equal(await page('return window.__KESTRANE_WINDOW_LABEL__;'), 'main');
  assert.equal(await page('return window.__KESTRANE_LAUNCH_OPENS__;'), false);
});

test('`kestrane -g chapter.md:42:5` opens the chapter at that line in the running window', async () => {
  await program.openProjectHere(novel);
  await recordGotoLines();
  const launch = await program.launchAgain(['-g', 'chapter.md:42:5'], { cwd: novel });
  assert.equal(launch.code, 0, launch.stderr);
  await waitFor('the chapter to open', async () => (await tabPaths()).includes(chapter));
  await waitFor('the jump to line 42', async () => (await page('return window.__gotos.join();')) === '42');
  await waitFor(
    'the editor’s cursor on line 42',
    async () => (await page("return window.__KESTRANE_PAGE__.editors.reports['pane-1'].cursorLine;")) === 42,
  );
  assert.deepEqual((await program.invoke('plugin:window|get_all_windows')).value, ['main']);
});

test('with two windows open, a file goes to the window that has its project', async () => {
  const other = await program.session.command('POST', '/window/new', { type: 'window' });
  await switchTo(other.handle);
  await program.waitForPage();
  await program.openProjectHere(essays);
  const otherLabel = await page('return window.__KESTRANE_WINDOW_LABEL__;');
  assert.match(otherLabel, /^kestrane-\d+$/);
  await recordGotoLines();

  const launch = await program.launchAgain(['-g', `${intro}:3`], { cwd: root });
  assert.equal(launch.code, 0, launch.stderr);
  await waitFor('the essay to open in its project’s window', async () => (await tabPaths()).includes(intro));
  await waitFor('the jump to line 3', async () => (await page('return window.__gotos.join();')) === '3');
  await switchTo(mainHandle);
  assert.deepEqual(await tabPaths(), [chapter]);
  await switchTo(other.handle);
  await program.session.command('DELETE', '/window');
  await switchTo(mainHandle);
});

test('a file no window can take opens in a new window seeded with it, which drops its seed', async () => {
  const stray = join(root, 'stray.md');
  writeFileSync(stray, 'Stray.\n');
  const before = await program.session.command('GET', '/window/handles');
  await program.launchAgain(['-g', `${stray}:2`], { cwd: root });
  const handle = await waitFor('a new window', async () =>
    (await program.session.command('GET', '/window/handles')).find((h) => !before.includes(h)),
  );
  await switchTo(handle);
  await program.waitForPage();
  await waitFor('the stray file to open', async () => (await tabPaths()).includes(stray));
  assert.equal(await page('return window.__KESTRANE_PAGE__.workspace.singleFileMode;'), true);
  assert.equal(await page('return location.hash;'), '');
  assert.match(await page('return window.__KESTRANE_WINDOW_LABEL__;'), /^kestrane-\d+-\d{1,3}$/);
  await program.session.command('DELETE', '/window');
  await switchTo(mainHandle);
});

test("the launcher install flow asks, links the launcher and says so, and leaves a file of the writer's own", async () => {
  const desktop = desktopOf(program);
  const run = () =>
    page(`window.__cliShim = 'running';
          window.__KESTRANE_PAGE__.installCliShim().then(() => (window.__cliShim = 'done'), (e) => (window.__cliShim = String(e)));`);
  const finished = () => waitFor('the flow to end', async () => (await page('return window.__cliShim;')) === 'done');

  // Cancel on the question: nothing is installed.
  await run();
  await desktop.answerDialog(() => desktop.pressKeys('Escape'));
  await finished();
  assert.equal(existsSync(dirname(shimPath)), false);

  // Install, then the message that says where.
  await run();
  await desktop.answerDialog(() => desktop.pressKeys('Tab Return'));
  await desktop.answerDialog(() => desktop.pressKeys('Escape'));
  await finished();
  assert.equal(readlinkSync(shimPath), join(dirname(binary), 'bundled-cli', 'kestrane'));
  assert.deepEqual((await program.invoke('cli_shim_status')).value, {
    install_path: shimPath,
    installed: true,
    up_to_date: true,
    source_path: join(dirname(binary), 'bundled-cli', 'kestrane'),
  });

  // Up to date now: the question offers a reinstall, which links afresh.
  const firstLink = lstatSync(shimPath).ino;
  await run();
  await desktop.answerDialog(() => desktop.pressKeys('Tab Return'));
  await desktop.answerDialog(() => desktop.pressKeys('Escape'));
  await finished();
  assert.notEqual(lstatSync(shimPath).ino, firstLink);
  assert.equal(readlinkSync(shimPath), join(dirname(binary), 'bundled-cli', 'kestrane'));

  // A script of the writer's own at the path: the install is refused with an
  // error box, and the script stays.
  const mine = '#!/bin/sh\necho mine\n';
  rmSync(shimPath);
  writeFileSync(shimPath, mine);
  await run();
  await desktop.answerDialog(() => desktop.pressKeys('Tab Return'));
  await desktop.answerDialog(() => desktop.pressKeys('Escape'));
  await finished();
  assert.equal(readFileSync(shimPath, 'utf8'), mine);
  assert.deepEqual(await program.invoke('install_cli_shim'), {
    ok: false,
    value: `${shimPath} is a file that is not Kestrane's launcher; it was left as it is. Move or remove it, then install again.`,
  });
});
