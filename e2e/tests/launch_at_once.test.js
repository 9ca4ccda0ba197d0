import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, test } from 'node:test';

import { binary, busNameOwner, makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Two launches at once, as a file manager makes them for two things opened
// together: the second hands its files and folders over to the first while
// the first's window is still loading its page. They open all the same, as
// they do when the page was there to hear them.

const home = makeHome();
const root = realpathSync(home);
const novel = join(root, 'novel');
const essays = join(root, 'essays');
mkdirSync(novel, { recursive: true });
mkdirSync(essays, { recursive: true });
writeFileSync(join(novel, 'first.md'), '# First\n');
writeFileSync(join(novel, 'second.md'), '# Second\n');
writeFileSync(join(essays, 'intro.md'), '# Intro\n');

let program;
let starting;
const stopped = new Set();
after(async () => {
  for (const pid of stopped) kill(pid, 'SIGCONT');
  program ??= await starting?.catch(() => undefined);
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

function kill(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {
    // gone already
  }
}

// Processes whose program file is named `name` (a full path: that file) and
// whose environment holds `entry`.
function processesOf(name, entry) {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '');
      if (name.startsWith('/') ? exe !== name : basename(exe) !== name) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(`${entry}\0`)) found.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

function environmentOf(pid) {
  return Object.fromEntries(
    readFileSync(`/proc/${pid}/environ`, 'latin1')
      .split('\0')
      .filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
  );
}

// The launch a writer makes from a terminal beside the running program.
function launch(args, theirs) {
  const env = { ...process.env, NO_COLOR: '1', NO_AT_BRIDGE: '1' };
  for (const name of ['HOME', 'DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS', 'KESTRANE_E2E_RUN']) {
    env[name] = theirs[name];
  }
  delete env.KESTRANE_LOG;
  return new Promise((resolveRun, reject) => {
    const child = spawn(binary, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolveRun({ code, signal, stderr });
    });
  });
}

// What each window of the program shows: its project and its tabs' files.
async function windowsShown() {
  const shown = [];
  for (const handle of await program.session.command('GET', '/window/handles')) {
    await program.session.command('POST', '/window', { handle });
    const state = await program.session
      .execute(
        `const p = window.__KESTRANE_PAGE__;
         return p ? { project: p.workspace.projectDir, files: p.tabs.allTabs.map((t) => t.filePath) } : null;`,
      )
      .catch(() => null);
    if (state) shown.push(state);
  }
  return shown;
}

test('a second launch while the first one’s window is still loading its page opens its folder and file all the same', async () => {
  const hold = `KESTRANE_E2E_HOLD=${randomUUID()}`;
  const [name, value] = hold.split('=');
  starting = startProgram({
    home,
    args: [novel],
    env: { KESTRANE_TEST_SINGLE_INSTANCE: '1', [name]: value },
  });
  // Awaited once the page runs again; a start that fails meanwhile is not left unhandled.
  starting.catch(() => {});
  // The page is held before it can run (its web process stopped as it
  // appears), while the program owns the bus name and the launch comes.
  const web = await waitFor(
    'the window’s web process',
    () => {
      const found = processesOf('WebKitWebProcess', hold);
      return found.length > 0 && found;
    },
    { intervalMs: 5 },
  );
  for (const pid of web) {
    kill(pid, 'SIGSTOP');
    stopped.add(pid);
  }
  const [first] = await waitFor('the program', () => {
    const found = processesOf(binary, hold);
    return found.length > 0 && found;
  });
  const theirs = environmentOf(first);
  await waitFor(
    'the program to own the bus name',
    async () => (await busNameOwner(theirs.DBUS_SESSION_BUS_ADDRESS)) === first,
  );
  const second = await launch([join(novel, 'second.md'), essays], theirs);
  assert.deepEqual([second.code, second.signal], [0, null], second.stderr);
  for (const pid of stopped) kill(pid, 'SIGCONT');
  stopped.clear();

  program = await starting;
  await program.waitForPage();
  const mainHandle = await program.session.command('GET', '/window');
  await waitFor('the first launch’s folder', () =>
    program.session.execute('return window.__KESTRANE_PAGE__.workspace.projectDir === arguments[0];', novel),
  );
  const shown = await waitFor('the second launch’s folder and file in a window', async () => {
    const windows = await windowsShown();
    return (
      windows.some((w) => w.project === essays) &&
      windows.some((w) => w.files.includes(join(novel, 'second.md'))) &&
      windows
    );
  });
  await program.session.command('POST', '/window', { handle: mainHandle });
  assert.equal(shown.filter((w) => w.project === novel).length, 1, JSON.stringify(shown));
  await program.waitForLog('single-instance: forwarded args from second invocation');
});
