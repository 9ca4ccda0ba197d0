import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The start's offer after a crash names every file of the project that had
// unsaved text, however its recovery copy had to be named: a path too long
// for a name (the copy's name shortened), a line break, a tab, a leading
// dash, dots, the "__" that joins folders in a copy's name.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const START = '# Start\n';
const long = 'The keeper of the lighthouse on the northern cape and the boats still out at sea';
const names = [
  join(`Part One ${long}`, `Chapter Two ${long}`, `Scene ${long}.md`),
  join(`Part One ${long}`, `Chapter Two ${long}`, `Scene ${long}`, 'one.md'),
  '-dash.md',
  'tab\there.md',
  'two\nlines.md',
  '..dots.md',
  'a__b.md',
];
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const offered = () =>
  page("return [...document.querySelectorAll('[role=dialog] li')].map((item) => item.textContent);");

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('after a crash the start offers every file typed into, whatever its name', async () => {
  for (const name of names) {
    mkdirSync(dirname(join(novel, name)), { recursive: true });
    writeFileSync(join(novel, name), START);
  }
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  for (const name of names) {
    await program.runAsync(
      'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
      join(novel, name),
    );
    await waitFor(`${JSON.stringify(name)} shown`, async () => (await paneText()) === START);
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: "Typed." } });',
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  }
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();

  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  const expected = [...names].sort();
  // The project's files are offered together, once its copies are looked through.
  await waitFor('the offer', async () => (await offered()).length > 0);
  assert.deepEqual(await offered(), expected);
});
