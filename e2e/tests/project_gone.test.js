import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The project folder removed (or moved away) outside while chapters are
// open: their text is then only in the window, and the window treats it so.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
// In the project's own folder, which the tree lists.
const chapter = join(novel, 'chapter.md');
const START = '# Chapter\n\nStart.\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a chapter whose project folder is removed outside is marked unsaved, so closing its tab asks first', async () => {
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  rmSync(novel, { recursive: true });
  await waitFor('the chapter marked unsaved', () =>
    page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.isDirty === true;', chapter),
  );
  await program.focusEditorEnd('pane-1');
  desktopOf(program).pressKeys('ctrl+w');
  await waitFor('the unsaved-changes question', async () => (await dialogText())?.includes('Unsaved Changes'));
  await program.session.click('[role=dialog] button:first-of-type');
  await waitFor('the question gone', async () => (await dialogText()) === null);
  assert.equal(await paneText(), START);
});
