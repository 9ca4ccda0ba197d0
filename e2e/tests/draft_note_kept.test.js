import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A draft note typed for a chapter that another program then renames waits
// for the chapter in its window; a crash meanwhile does not lose it, also
// when the project's drafts cannot keep its copy: a name too long for them
// to keep whole, or no folder for copies there.

let home;
let program;

const page = (script, ...args) => program.session.execute(script, ...args);

async function start(novel) {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
}

afterEach(async () => {
  await program?.stop();
  program = undefined;
  rmSync(home, { recursive: true, force: true });
});

const cases = [
  { name: 'chapter.md', note: 'The ferry leaves at dawn.' },
  // 243 bytes: its copy's name in the drafts folder would keep only its head.
  { name: `${'灯塔守望者'.repeat(16)}.md`, note: '渡船黎明出发。' },
  // A file where the project keeps the windows' folders of copies.
  { name: 'chapter.md', note: 'The keeper counts the boats.', noFolderForCopies: true },
];

for (const { name, note, noFolderForCopies } of cases) {
  const what = `${name.length > 20 ? 'a long name' : name}${noFolderForCopies ? ', no folder for copies' : ''}`;
  test(`a draft note kept for a chapter another program renamed is written under its name after a crash (${what})`, async () => {
    home = makeHome();
    const novel = join(realpathSync(home), 'Novel');
    const chapter = join(novel, name);
    mkdirSync(join(novel, '.kestrane', 'drafts'), { recursive: true });
    writeFileSync(chapter, '# Chapter\n\nStart.\n');
    if (noFolderForCopies) writeFileSync(join(novel, '.kestrane', 'drafts', 'recovery'), '');
    await start(novel);
    await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
    if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
      await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
    await waitFor('the chapter’s note in its panel', () =>
      page(
        "return document.querySelector('.draft .file')?.textContent === arguments[0] && document.querySelector('.draft .cm-content') !== null;",
        name,
      ),
    );
    // Renamed outside before the note's first save: the note has no file under that name to be written for.
    renameSync(chapter, join(novel, 'renamed.md'));
    await program.session.click('.draft .cm-content');
    await program.session.typeText(note);
    // Kept in the project's drafts, or else in the program's own place.
    const kept = async () => {
      for (const projectDir of [novel, '']) {
        const filePath = `${chapter}.~note.~recovery`;
        const copy = await program.invoke('read_draft_note', { projectDir, filePath });
        if (copy.ok && copy.value != null) return copy.value;
      }
      return null;
    };
    await waitFor('the note kept on disk', async () => JSON.parse((await kept()) ?? 'null')?.text === note);

    for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
    await program.stop();
    await start(novel);
    const written = async () =>
      (await program.invoke('read_draft_note', { projectDir: novel, filePath: chapter })).value;
    await waitFor('the note written under the chapter’s name', async () => (await written()) === note);
    await waitFor('the kept copy gone', async () => (await kept()) === null);
    assert.equal(await written(), note);
  });
}
