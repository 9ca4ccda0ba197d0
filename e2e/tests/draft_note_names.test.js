import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// The draft note panel of chapters whose paths joined by "__" are one name
// ("a/b.md" and "a__b.md"): each shows and keeps its own note, and a note
// follows its chapter through a rename of the folder above it, with what
// was typed and not yet written.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const drafts = join(novel, '.kestrane', 'drafts');
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const noteText = () => page("return document.querySelector('.draft .cm-content')?.textContent ?? null;");
const noteFile = (name) => {
  const path = join(drafts, name);
  return existsSync(path) ? readFileSync(path, 'utf8') : null;
};

async function open(name) {
  await program.runAsync(
    'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
    join(novel, name),
  );
  await waitFor(`${name} shown`, async () =>
    page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
      (path) => path === join(novel, name),
    ),
  );
}

// The panel shows the note of `name`: its header names the file and the editor is there.
const panelOf = (name) =>
  waitFor(`the note panel of ${name}`, () =>
    page(
      "return document.querySelector('.draft .file')?.textContent === arguments[0] && document.querySelector('.draft .cm-content') !== null;",
      name.split('/').at(-1),
    ),
  );

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('chapters of one joined name each keep their own note, and a note follows its folder renamed', async () => {
  for (const name of ['a/b.md', 'a__b.md']) {
    mkdirSync(dirname(join(novel, name)), { recursive: true });
    writeFileSync(join(novel, name), '# Start\n');
  }
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);

  await open('a/b.md');
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await panelOf('a/b.md');
  await program.session.click('.draft .cm-content');
  await program.session.typeText('For b.');
  await program.session.chords([KEY.Control, 's']);
  await waitFor('the note of a/b.md on disk', () => noteFile('a__b.md.draft.md') === 'For b.');

  // The other chapter of that name shows a note of its own, empty, not this one.
  await open('a__b.md');
  await panelOf('a__b.md');
  await waitFor('the empty note', () => page("return document.querySelector('.draft .cm-placeholder') !== null;"));
  await program.session.click('.draft .cm-content');
  await program.session.typeText('For the other.');
  await program.session.chords([KEY.Control, 's']);
  await waitFor('the note of a__b.md on disk', () => noteFile('__%a__b.md.draft.md') === 'For the other.');
  assert.equal(noteFile('a__b.md.draft.md'), 'For b.');

  // Typing not yet written, then the folder renamed: the note and the text go along.
  await open('a/b.md');
  await panelOf('a/b.md');
  await waitFor('the note of a/b.md again', async () => (await noteText()) === 'For b.');
  await program.session.click('.draft .cm-content');
  await program.session.chords([KEY.Control, KEY.End]);
  await program.session.typeText(' More.');
  await waitFor('the unsaved mark', () => page("return document.querySelector('.draft .dot') !== null;"));
  assert.equal(
    await program.runAsync('return await window.__KESTRANE_PAGE__.files.rename(arguments[0], "c");', join(novel, 'a')),
    join(novel, 'c'),
  );
  await waitFor('the tab under the new path', async () =>
    page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
      (path) => path === join(novel, 'c', 'b.md'),
    ),
  );
  await waitFor('the note written under the new name', () => noteFile('c__b.md.draft.md') === 'For b. More.');
  await waitFor('the mark to go', () => page("return document.querySelector('.draft .dot') === null;"));
  assert.equal(await noteText(), 'For b. More.');
  assert.equal(noteFile('a__b.md.draft.md'), null);
  assert.equal(noteFile('__%a__b.md.draft.md'), 'For the other.');
});

test('another window showing the note keeps it, and its unsaved text, through a rename made here', async () => {
  const mainHandle = await program.session.command('GET', '/window');
  const { handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' });
  await program.session.command('POST', '/window', { handle: otherHandle });
  await program.waitForPage();
  await program.openProject(novel);
  await open('c/b.md');
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await panelOf('c/b.md');
  await waitFor('the note of c/b.md', () =>
    page(
      "return document.querySelector('.draft .cm-placeholder') === null && document.querySelector('.draft .cm-line') !== null;",
    ),
  );
  const shown = await noteText();
  await program.takeFocus();
  await program.session.click('.draft .cm-content');
  await program.session.chords([KEY.Control, KEY.End]);
  await program.session.typeText(' Other.');
  await waitFor('the unsaved mark', () => page("return document.querySelector('.draft .dot') !== null;"));

  await program.session.command('POST', '/window', { handle: mainHandle });
  assert.equal(
    await program.runAsync('return await window.__KESTRANE_PAGE__.files.rename(arguments[0], "d");', join(novel, 'c')),
    join(novel, 'd'),
  );

  await program.session.command('POST', '/window', { handle: otherHandle });
  await waitFor('the other window to follow', async () =>
    page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;').then(
      (path) => path === join(novel, 'd', 'b.md'),
    ),
  );
  await waitFor('its note written under the new name', () => noteFile('d__b.md.draft.md') === `${shown} Other.`);
  await waitFor('the mark to go', () => page("return document.querySelector('.draft .dot') === null;"));
  assert.equal(noteFile('c__b.md.draft.md'), null);
  await program.session.command('DELETE', '/window');
  await program.session.command('POST', '/window', { handle: mainHandle });
});

test('a chapter deleted here with typing in its note unsaved has the note written first, and nothing blamed elsewhere', async () => {
  for (const name of ['gone.md', 'kept.md']) writeFileSync(join(novel, name), '# Start\n');
  await open('kept.md');
  await open('gone.md');
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await panelOf('gone.md');
  await program.session.click('.draft .cm-content');
  await program.session.typeText('Last thought.');
  await waitFor('the unsaved mark', () => page("return document.querySelector('.draft .dot') !== null;"));
  await page('window.__KESTRANE_PAGE__.notices.reset();');
  const deleting = program.runAsync(
    'return await window.__KESTRANE_PAGE__.files.delete(arguments[0]);',
    join(novel, 'gone.md'),
  );
  // The question takes no key typed on the way: Shift+Tab reaches its last button, Delete.
  await desktopOf(program).answerDialog((desktop) => desktop.pressKeys('shift+Tab Return'));
  assert.equal(await deleting, true);
  assert.equal(existsSync(join(novel, 'gone.md')), false);
  // Written before the file went, as a note saved earlier stays: nothing is left to meet the file gone.
  assert.equal(noteFile('gone.md.draft.md'), 'Last thought.');
  await panelOf('kept.md');
  assert.deepEqual(await page('return window.__KESTRANE_PAGE__.notices.items.map((notice) => notice.text);'), []);
});
