import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { binary, makeHome, startProgram } from '../lib/program.js';

// A portable copy: the program in a folder of its own with portable.dat
// beside it. What it and its web engine write stays in the data folder there.
// (packaging/check-install portable starts an installed copy with an empty
// home folder and finds it empty afterwards.)

const work = mkdtempSync(join(tmpdir(), 'kestrane-e2e-portable-'));
const copy = join(work, 'kestrane');
copyFileSync(binary, copy);
chmodSync(copy, 0o755);
writeFileSync(join(work, 'portable.dat'), '');
const data = join(work, 'data');
const home = makeHome();
let program;

after(async () => {
  await program?.stop();
  rmSync(work, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
});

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
  for (const folder of ['.kestrane', '.cache/com.kestrane.desktop', '.cache/kestrane', '.local/share/com.kestrane.desktop']) {
    assert.ok(!existsSync(join(home, folder)), `${folder} in the home folder`);
  }
});
