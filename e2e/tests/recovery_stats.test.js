import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Words typed before a crash are counted once among today's words: the
// writing period that took them in was recorded when the writer went to
// another chapter, and Recover brings the text back without counting it again.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const one = join(novel, 'one.md');
const two = join(novel, 'two.md');
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const todayWords = async () => (await program.invoke('get_today_words', { projectDir: novel })).value;
const type = (text) =>
  page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
    text,
  );
const show = async (path, text) => {
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', path);
  await waitFor(`${path} shown`, async () => (await paneText())?.startsWith(text));
};

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('words typed, counted and then recovered after a crash are counted once among today’s words', async () => {
  mkdirSync(novel, { recursive: true });
  writeFileSync(one, '# One\n');
  writeFileSync(two, '# Two\n');
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await show(one, '# One\n');
  await type('Four words typed here.');
  await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  // The other chapter shown: the writing period ends and is recorded.
  await show(two, '# Two\n');
  await waitFor('the four words counted', async () => (await todayWords()) === 4);

  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await waitFor('the offer of the chapter', () =>
    page("return [...document.querySelectorAll('[role=dialog] li')].some((item) => item.textContent === 'one.md');"),
  );
  await program.session.click('[role=dialog] button.accent');
  const banner = '[data-pane="pane-1"] .editor .banner[role=alert]';
  await waitFor('the recovery banner', () => page(`return document.querySelector('${banner}') !== null;`));
  await program.session.click(`${banner} button`);
  await waitFor('the text back', async () => (await paneText()) === '# One\nFour words typed here.');
  // One more word, and the other chapter shown: that period is recorded.
  await type(' More');
  await show(two, '# Two\n');
  await waitFor('the word typed since counted', async () => (await todayWords()) !== 4);
  assert.equal(await todayWords(), 5);
});
