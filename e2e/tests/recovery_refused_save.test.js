import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, restartAfterCrash, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A save that finds the chapter changed by another program before the
// watcher has said so asks about it; killed before the writer answers, the
// program brings back both the typing and the other program's change.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const START = '# Chapter\n\nThe ferry left at dawn.\n';
const THEIRS = '# Chapter\n\nWritten elsewhere.\n\nThe ferry left at dawn.\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const both = (text) =>
  typeof text === 'string' && text.includes('Nobody waved.') && text.includes('Written elsewhere.');

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a save refused for a chapter changed outside keeps both texts over a crash before the answer', async () => {
  mkdirSync(novel, { recursive: true });
  writeFileSync(chapter, START);
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  await program.focusEditorEnd('pane-1');
  desktopOf(program).typeText('Nobody waved.');
  await waitFor('the typing', async () => (await paneText())?.endsWith('Nobody waved.'));

  // Another program writes the chapter, and the writer saves before the watcher's word of it comes.
  writeFileSync(chapter, THEIRS);
  await program.runAsync(
    'const tabs = window.__KESTRANE_PAGE__.tabs; await tabs.saveTab(tabs.findByPath(arguments[0]).id);',
    chapter,
  );
  await waitFor('the question about the chapter', () =>
    page('return window.__KESTRANE_PAGE__.external.conflictPath === arguments[0];', chapter),
  );
  assert.equal(readFileSync(chapter, 'utf8'), THEIRS);
  const recoveryCopy = async () =>
    (await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` })).value;
  await waitFor('the recovery copy to hold both texts', async () => both(await recoveryCopy()));

  program = await restartAfterCrash(program, home, novel);
  await program.acceptRecovery();
  await waitFor('both texts in the chapter', async () => both(await paneText()));
  await program.focusEditorEnd('pane-1');
  desktopOf(program).pressKeys('ctrl+s');
  await waitFor('both texts saved', () => both(readFileSync(chapter, 'utf8')));
});
