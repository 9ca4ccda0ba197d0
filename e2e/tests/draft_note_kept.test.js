import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A draft note typed for a chapter that another program then renames waits
// for the chapter in its window; a crash meanwhile does not lose it.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const note = join(novel, '.kestrane', 'drafts', 'chapter.md.draft.md');
const NOTE = 'The ferry leaves at dawn.';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);

async function start() {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, '# Chapter\n\nStart.\n');
  await start();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a draft note kept for a chapter renamed by another program is written under its name after a crash', async () => {
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await waitFor('the note panel', () => page("return document.querySelector('.draft .cm-content') !== null;"));
  // Renamed outside before the note's first save: the note has no file under that name to be written for.
  renameSync(chapter, join(novel, 'renamed.md'));
  await program.session.click('.draft .cm-content');
  await program.session.typeText(NOTE);
  const kept = async () =>
    (await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~note.~recovery` })).value;
  await waitFor('the note kept on disk', async () => JSON.parse((await kept()) ?? 'null')?.text === NOTE);

  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  await start();
  await waitFor('the note written under the chapter’s name', () => {
    try {
      return readFileSync(note, 'utf8') === NOTE;
    } catch {
      return false;
    }
  });
  await waitFor('the kept copy gone', async () => (await kept()) === null);
  assert.equal(readFileSync(note, 'utf8'), NOTE);
});
