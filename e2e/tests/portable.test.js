import assert from 'node:assert/strict';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { binary, makeHome, startProgram } from '../lib/program.js';

// A portable copy: the program in a folder of its own with portable.dat
// beside it. What it and its web engine write stays in the data folder there.
// (packaging/check-install portable starts an installed copy with an empty
// home folder and finds it empty afterwards.)

const work = mkdtempSync(join(tmpdir(), 'kestrane-e2e-portable-'));

// A portable copy of the program in `folder` (made in the work folder).
function portableCopy(folder) {
  mkdirSync(folder, { recursive: true });
  const file = join(folder, 'kestrane');
  copyFileSync(binary, file);
  chmodSync(file, 0o755);
  writeFileSync(join(folder, 'portable.dat'), '');
  return file;
}

const copy = portableCopy(work);
const data = join(work, 'data');
const home = makeHome();
let program;

after(async () => {
  await program?.stop();
  rmSync(work, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
});

// Starts `file` with `home`, runs `script` in its page once it has mounted,
// ends it as a writer would and answers what the script returned.
async function inPage(file, script) {
  program = await startProgram({ file, home });
  await program.waitForPage();
  const answer = await program.session.execute(script);
  await program.closeWindow();
  await program.stop();
  program = undefined;
  return answer;
}

// Each file of a folder with its bytes.
function contents(folder) {
  return Object.fromEntries(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name))]));
}

test('a portable copy keeps the web engine’s store and its scratch files in its data folder', async () => {
  program = await startProgram({ file: copy, home });
  await program.waitForPage();
  assert.deepEqual(await program.invoke('is_portable_mode'), { ok: true, value: { enabled: true, data_root: data } });

  const scratch = await program.invoke('create_scratch_file');
  assert.equal(scratch.ok, true);
  assert.ok(scratch.value.startsWith(join(data, 'cache', 'kestrane', 'kestrane_scratch_')), scratch.value);
  assert.ok(existsSync(scratch.value));

  // The page's stored view preferences live in the web engine's store.
  await program.session.execute("localStorage.setItem('kestrane-e2e-portable', 'kept'); return true;");
  await program.stop();
  program = undefined;
  assert.ok(existsSync(join(data, 'web-engine', 'data', 'localstorage')), readdirSync(data).join(', '));
  for (const folder of [
    '.kestrane',
    '.cache/com.kestrane.desktop',
    '.cache/kestrane',
    '.local/share/com.kestrane.desktop',
  ]) {
    assert.ok(!existsSync(join(home, folder)), `${folder} in the home folder`);
  }
});

test('a copy that ran before its web engine’s store moved takes its view preferences over once', async () => {
  // Every copy kept the page's local storage in the user's data folder before,
  // where the installed program keeps it.
  await inPage(binary, "localStorage.setItem('kestrane-e2e-carried', 'from the user store');");
  const userStore = join(home, '.local', 'share', 'com.kestrane.desktop', 'localstorage');
  const userStoreBefore = contents(userStore);

  // A copy that ran before: its data folder is there, without the web engine's store.
  const earlier = join(work, 'earlier');
  const earlierCopy = portableCopy(earlier);
  mkdirSync(join(earlier, 'data', 'plugins'), { recursive: true });
  const carried = await inPage(
    earlierCopy,
    "const value = localStorage.getItem('kestrane-e2e-carried'); localStorage.setItem('kestrane-e2e-carried', 'changed in the copy'); return value;",
  );
  assert.equal(carried, 'from the user store');
  assert.ok(existsSync(join(earlier, 'data', 'web-engine', 'data', 'localstorage')));
  // Once: the copy's own newer value stays.
  assert.equal(
    await inPage(earlierCopy, "return localStorage.getItem('kestrane-e2e-carried');"),
    'changed in the copy',
  );
  assert.deepEqual(contents(userStore), userStoreBefore, 'the user store changed');

  // A new copy starts with nothing of the user's.
  assert.equal(
    await inPage(portableCopy(join(work, 'new')), "return localStorage.getItem('kestrane-e2e-carried');"),
    null,
  );
});
