import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// An untitled file's own place is the program's cache: autosave leaves it
// unsaved, and quitting with Save asks where it goes.

const home = makeHome();
const UNTITLED = 'Words never saved';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('an untitled file with autosave on stays unsaved, and quitting with Save asks where it goes and writes it there', async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.takeFocus();
  const desktop = desktopOf(program);
  desktop.pressKeys('ctrl+n');
  await waitFor('the untitled tab', async () => /kestrane_scratch_\d+\.md$/.test((await activePath()) ?? ''));
  const untitled = await activePath();
  await waitFor('the untitled editor', async () => (await paneText()) === '');
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: 0, insert: arguments[0] } });',
    UNTITLED,
  );
  await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").autosaveNow();');
  assert.equal(readFileSync(untitled, 'utf8'), '');
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), true);

  await page('window.__KESTRANE_PAGE__.closing.onCloseRequested();');
  await waitFor('the question', async () => (await dialogText())?.includes('Untitled'));
  await program.session.click('[role=dialog] button.accent');
  // The Save dialog proposes the tab's name where the writer last saved (here the home folder).
  await desktop.answerDialog(() => desktop.pressKeys('Return'));
  await program.waitForProgramEnd();
  assert.equal(readFileSync(join(realpathSync(home), 'Untitled.md'), 'utf8'), UNTITLED);
  // Its place in the program's cache holds none of the text (it goes after the save, if the window waits for that).
  assert.equal(existsSync(untitled) ? readFileSync(untitled, 'utf8') : '', '');
});
