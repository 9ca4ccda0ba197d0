import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { binary, busNameOwner, makeHome, projectVersion, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

const home = makeHome();
const docs = join(realpathSync(home), 'docs');
mkdirSync(join(docs, 'novel'), { recursive: true });
writeFileSync(join(docs, 'first.md'), '# First\n');
writeFileSync(join(docs, 'second.md'), '# Second\n');
symlinkSync('novel', join(docs, 'shortcut'));

let program;
before(async () => {
  // Automated instances are left out of the hand-over unless they ask. Which
  // window a launch's file goes to is tried here: the router waits up to 10 s
  // for the windows' bids, as on a busy machine (the windows a launch opened
  // still starting) even the window that asked may answer after 250 ms.
  program = await startProgram({
    home,
    args: [join(docs, 'first.md'), join(docs, 'novel')],
    env: { KESTRANE_TEST_SINGLE_INSTANCE: '1', KESTRANE_TEST_BID_WAIT_MS: '10000' },
  });
  await program.waitForPage();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

// Collects the `cli-open` payloads that reach the current window.
function recordCliOpen() {
  return program.session.executeAsync(`
    const done = arguments[0];
    window.__cliOpen = [];
    window.__KESTRANE_IPC__.listen('cli-open', (e) => window.__cliOpen.push(e.payload)).then(() => done(true));`);
}

const received = () => program.session.execute('return window.__cliOpen;');

test('the first launch hands its files and folders to the page once', async () => {
  // The page takes both queues as it starts: the folder opens here, and the
  // file, which no window's project holds, gets a window of its own.
  await waitFor('the folder to open in the main window', () =>
    program.session.execute(
      'return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];',
      join(docs, 'novel'),
    ),
  );
  const mainHandle = await program.session.command('GET', '/window');
  const fileWindow = await waitFor('a window for the file', async () =>
    (await program.session.command('GET', '/window/handles')).find((h) => h !== mainHandle),
  );
  await program.session.command('POST', '/window', { handle: fileWindow });
  await program.waitForPage();
  await waitFor('the file to open there', () =>
    program.session.execute(
      'return window.__KESTRANE_PAGE__.tabs.allTabs.some((t) => t.filePath === arguments[0]);',
      join(docs, 'first.md'),
    ),
  );
  assert.deepEqual(await program.invoke('get_pending_open_files'), { ok: true, value: [] });
  assert.deepEqual(await program.invoke('get_pending_open_projects'), { ok: true, value: [] });
  await program.session.command('DELETE', '/window');
  await program.session.command('POST', '/window', { handle: mainHandle });
});

test('a second launch ends at once and its files reach the main window only', async () => {
  const mainHandle = await program.session.command('GET', '/window');
  const other = await program.session.command('POST', '/window/new', { type: 'window' });
  await program.session.command('POST', '/window', { handle: other.handle });
  await program.waitForPage();
  await recordCliOpen();
  await program.session.command('POST', '/window', { handle: mainHandle });
  await recordCliOpen();

  // Version and help are answered by the launch itself.
  const version = await program.launchAgain(['--version', 'first.md'], { cwd: docs });
  assert.deepEqual([version.code, version.stdout, version.stderr], [0, `kestrane ${projectVersion}\n`, '']);

  const started = Date.now();
  const launch = await program.launchAgain(['-n', '-g', 'second.md:7:2', 'first.md', 'shortcut'], { cwd: docs });
  assert.equal(launch.code, 0, launch.stderr);
  assert.ok(Date.now() - started < 10_000, `the second launch took ${Date.now() - started} ms`);
  assert.equal(launch.stderr, '');
  assert.match(launch.stdout, /backend phase phase="backend.run.begin"/);
  assert.doesNotMatch(
    launch.stdout,
    /backend.setup.begin|kestrane::cli/,
    'the second launch never starts its own application',
  );

  const payloads = await waitFor('cli-open in the main window', async () => {
    const list = await received();
    return list.length > 0 && list;
  });
  assert.deepEqual(payloads, [
    {
      files: [
        { path: join(docs, 'second.md'), line: 7, col: 2 },
        { path: join(docs, 'first.md'), line: null, col: null },
      ],
      folders: [join(docs, 'novel')],
      force_new_window: true,
      target_label: 'main',
    },
  ]);
  await program.waitForLog(
    ` INFO kestrane::cli: single-instance: forwarded args from second invocation argv=["${binary}", "-n", "-g", ` +
      `"second.md:7:2", "first.md", "shortcut"] cwd=${docs}`,
  );
  assert.equal(program.logLines().filter((line) => line.includes('forwarded args')).length, 1);
  // The queues belong to the first launch alone.
  assert.deepEqual(await program.invoke('get_pending_open_files'), { ok: true, value: [] });

  await program.session.command('POST', '/window', { handle: other.handle });
  assert.deepEqual(await received(), []);
  await program.session.command('POST', '/window', { handle: mainHandle });
});

test('a file of the project the window opened through a link goes to that window, by the link, though the launch resolves links', async () => {
  const mainHandle = await program.session.command('GET', '/window');
  writeFileSync(join(docs, 'novel', 'third.md'), '# Third\n');
  // The first launch's folder is open here (run alone, this test waits for it): then the link's.
  await waitFor('the first launch’s folder', () =>
    program.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir !== null;'),
  );
  await program.openProjectHere(join(docs, 'shortcut'));
  const launch = await program.launchAgain([join(docs, 'shortcut', 'third.md')], { cwd: docs });
  assert.equal(launch.code, 0, launch.stderr);
  await waitFor('the chapter in the window of its project', () =>
    program.session.execute(
      'return window.__KESTRANE_PAGE__.tabs.allTabs.some((t) => t.filePath === arguments[0]);',
      join(docs, 'shortcut', 'third.md'),
    ),
  );
  assert.equal(await program.session.command('GET', '/window'), mainHandle);
});

test('a restarted program takes the bus name over and runs as the primary instance', async () => {
  const [first] = program.programPids();
  const bus = program.programEnvironment().DBUS_SESSION_BUS_ADDRESS;
  assert.equal(await busNameOwner(bus), first);
  // The window may close before the driver hears back from the script.
  await program.session.execute("window.__KESTRANE_IPC__.invoke('plugin:process|restart');").catch(() => {});
  const successor = await waitFor('a new program to own the bus name', async () => {
    const owner = await busNameOwner(bus); // none between the two
    return owner !== undefined && owner !== first && program.programPids().includes(owner) && owner;
  });
  await waitFor('the first program to end', () => !program.programPids().includes(first));
  assert.ok(program.programPids().includes(successor));
});
