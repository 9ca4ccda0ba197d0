import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// One project open in two programs (two homes, two displays): a chapter
// renamed in one takes its draft note along, and the other, which hears
// nothing of the rename, never writes the note typed in its panel back under
// the old name, where it would be no chapter's; the text stays in its panel.

const home = makeHome();
const otherHome = makeHome();
const novel = join(realpathSync(home), 'Novel');
const drafts = join(novel, '.kestrane', 'drafts');
const chapter = join(novel, 'ch1.md');
const onDisk = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : null);
const programs = [];

after(async () => {
  for (const program of programs) await program.stop();
  for (const folder of [home, otherHome]) rmSync(folder, { recursive: true, force: true });
});

test('a note typed in one program for a chapter the other renamed is not written under the old name while its window is open, and is kept there when the window closes', async () => {
  mkdirSync(drafts, { recursive: true });
  writeFileSync(chapter, 'Chapter.\n');
  writeFileSync(join(drafts, 'ch1.md.draft.md'), 'Idea.');
  for (const folder of [home, otherHome]) {
    const program = await startProgram({ home: folder });
    programs.push(program);
    await program.waitForPage();
    await program.openProject(novel);
  }
  const [renaming, typing] = programs;
  const page = (script, ...args) => typing.session.execute(script, ...args);

  await typing.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await waitFor('the note in the panel', () =>
    page("return document.querySelector('.draft .cm-content')?.textContent === 'Idea.';"),
  );

  const renamed = await renaming.invoke('rename_item', { oldPath: chapter, newName: 'ch2.md' });
  assert.deepEqual(renamed, { ok: true, value: join(novel, 'ch2.md') });
  assert.equal(onDisk(join(drafts, 'ch2.md.draft.md')), 'Idea.');

  await typing.session.click('.draft .cm-content');
  await typing.session.chords([KEY.Control, KEY.End]);
  // Saved two seconds after the typing (Ctrl+S would save the chapter's tab too, bringing it back).
  await typing.session.typeText(' More.');
  await waitFor('the writer told', () =>
    page(
      "return window.__KESTRANE_PAGE__.notices.items.some((n) => n.text.startsWith('The draft note of ch1.md was not saved'));",
    ),
  );
  assert.equal(onDisk(join(drafts, 'ch1.md.draft.md')), null, 'no note of a chapter gone');
  assert.equal(onDisk(join(drafts, 'ch2.md.draft.md')), 'Idea.');
  // The text stays in the panel, unsaved, and the chapter's tab keeps its own (not written back either).
  assert.equal(onDisk(chapter), null);
  assert.equal(
    await page(
      "return document.querySelector('.draft .cm-content')?.textContent === 'Idea. More.' && document.querySelector('.draft .dot') !== null;",
    ),
    true,
  );

  // The window closed before the chapter is back: the note goes to disk under the name this program knew,
  // not with the window. The chapter's own tab is let go (Don't Save), so the chapter is not written back.
  await page('window.__KESTRANE_PAGE__.closing.onCloseRequested(); return null;');
  await waitFor('the note on disk as the window went', async () => {
    // Answered as it comes: the question about the chapter's tab, if it has unsaved text.
    await page(
      "const button = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === \"Don't Save\"); button?.click(); return null;",
    ).catch(() => null);
    return onDisk(join(drafts, 'ch1.md.draft.md')) === 'Idea. More.';
  });
  assert.equal(onDisk(join(drafts, 'ch2.md.draft.md')), 'Idea.');
  assert.equal(onDisk(chapter), null);
});
