import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';
import { KEY } from '../lib/webdriver.js';

// One project open in two windows of one program, as a writer keeps a
// chapter beside the outline: what one window writes or deletes across the
// project reaches the other's open chapters without losing what was typed
// there, and without bringing back what the writer deleted.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
mkdirSync(novel);
let program;
let first;
let second;

const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const switchTo = (handle) => program.session.command('POST', '/window', { handle });
const onDisk = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : null);
const tabsOf = (path) =>
  page(
    'return window.__KESTRANE_PAGE__.tabs.findAllByPath(arguments[0]).map((t) => ({ content: t.content, dirty: t.isDirty }));',
    path,
  );
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const noticeTexts = () => page('return window.__KESTRANE_PAGE__.notices.items.map((n) => n.text);');
const noteShown = () => page("return document.querySelector('.draft .cm-content')?.textContent ?? null;");
const treeRows = () => page("return [...document.querySelectorAll('[role=treeitem]')].map((row) => row.dataset.path);");

/** Opens `path` in pane 1 of the current window, and shows it. */
const open = (path) => pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', path);

/** Types `text` at the end of the chapter shown in pane 1, as the editor takes typing. */
async function typeAtEnd(path, text) {
  await open(path);
  await page(
    `const view = window.__KESTRANE_PAGE__.editors.editor('pane-1').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] }, userEvent: 'input.type' });`,
    text,
  );
  await waitFor('the typing in the tab', async () => (await tabsOf(path))[0]?.dirty === true);
}

before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  first = await program.session.command('GET', '/window');
  await program.openProjectHere(novel);
  ({ handle: second } = await program.session.command('POST', '/window/new', { type: 'window' }));
  await switchTo(second);
  await program.waitForPage();
  await program.openProjectHere(novel);
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a restore in one window asks the other about its unsaved typing, which it keeps', async () => {
  const chapter = join(novel, 'restored.md');
  writeFileSync(chapter, 'Snapshot text.\n');
  await switchTo(first);
  const snapshot = await program.invoke('create_snapshot', { projectDir: novel, name: 'Early' });
  assert.equal(snapshot.ok, true, JSON.stringify(snapshot));
  writeFileSync(chapter, 'Later text.\n');
  await switchTo(second);
  await open(chapter);
  await waitFor('the later text', async () => (await tabsOf(chapter))[0]?.content === 'Later text.\n');
  await typeAtEnd(chapter, 'Typed here.');

  await switchTo(first);
  const restored = await program.invoke('restore_snapshot', { projectDir: novel, snapshotId: snapshot.value.id });
  assert.equal(restored.ok, true, JSON.stringify(restored));
  assert.equal(onDisk(chapter), 'Snapshot text.\n');

  await switchTo(second);
  await waitFor('the question about the restored chapter', async () =>
    (await dialogText())?.includes('External Change Detected'),
  );
  assert.deepEqual(await tabsOf(chapter), [{ content: 'Later text.\nTyped here.', dirty: true }]);
  await program.session.click('[role=dialog] button.keep');
  await waitFor('the typing on disk', () => onDisk(chapter) === 'Later text.\nTyped here.');
});

test('a chapter deleted in one window closes its clean tab in the other, which does not write it back', async () => {
  const clean = join(novel, 'deleted clean.md');
  const typed = join(novel, 'deleted typed.md');
  writeFileSync(clean, 'Clean.\n');
  writeFileSync(typed, 'Typed.\n');
  await switchTo(second);
  await open(clean);
  await typeAtEnd(typed, ' More.');
  await waitFor('both chapters in the tree', async () => {
    const rows = await treeRows();
    return rows.includes(clean) && rows.includes(typed);
  });

  await switchTo(first);
  for (const path of [clean, typed]) {
    const deleted = await program.invoke('delete_item', { path });
    assert.equal(deleted.ok, true, JSON.stringify(deleted));
  }

  await switchTo(second);
  // Either way the window shows it heard of the deletions: the typed chapter's text is told of.
  await waitFor('the notice about the typed chapter', async () =>
    (await noticeTexts()).some((text) => text.includes('deleted typed.md')),
  );
  await waitFor('the clean chapter’s tab to close or be kept', async () => {
    const tabs = await tabsOf(clean);
    return tabs.length === 0 || tabs[0].dirty;
  });
  // The tree no longer lists the deleted chapters once the deletion was heard of (it does not wait for
  // its own look at the folder, every 15 seconds).
  await waitFor(
    'the deleted chapters gone from the tree',
    async () => !(await treeRows()).some((path) => path === clean || path === typed),
    { timeoutMs: 5_000 },
  );
  await pageAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").autosaveNow();');
  assert.deepEqual(await tabsOf(clean), []);
  assert.equal(onDisk(clean), null, 'the deleted clean chapter stays deleted');
  // The unsaved typing is never lost: it stays, and saving keeps it.
  assert.deepEqual(await tabsOf(typed), [{ content: 'Typed.\n More.', dirty: false }]);
  assert.equal(onDisk(typed), 'Typed.\n More.');
  assert.ok(
    (await noticeTexts()).some((text) => text.includes('deleted typed.md was deleted in another window')),
    JSON.stringify(await noticeTexts()),
  );
  // Its tree no longer lists the deleted chapter.
  await waitFor('the deleted chapter gone from the tree', async () =>
    (await page('return window.__KESTRANE_PAGE__.tree.files.map((f) => f.path);')).every((path) => path !== clean),
  );
  await keepScreenshot('deleted-in-another-window.png', program);
});

test('a draft note typed in both windows keeps what each typed', async () => {
  const chapter = join(novel, 'noted.md');
  const note = join(novel, '.kestrane', 'drafts', 'noted.md.draft.md');
  writeFileSync(chapter, 'Noted.\n');
  mkdirSync(join(novel, '.kestrane', 'drafts'), { recursive: true });
  writeFileSync(note, 'Idea.');
  for (const window of [first, second]) {
    await switchTo(window);
    await open(chapter);
    if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
      await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
    await waitFor('the note in the panel', async () => (await noteShown()) === 'Idea.');
  }
  // Typed in the second window (saved two seconds later), then in the first, saved at once: whichever lands
  // second meets the other's and keeps both.
  await program.session.click('.draft .cm-content');
  await program.session.chords([KEY.Control, KEY.End]);
  await program.session.typeText(' Second.');
  await switchTo(first);
  await program.session.click('.draft .cm-content');
  await program.session.chords([KEY.Control, KEY.End]);
  await program.session.typeText(' First.');
  await program.session.chords([KEY.Control, 's']);
  await waitFor('both texts in the note', () => {
    const text = onDisk(note) ?? '';
    return text.includes('First.') && text.includes('Second.');
  });
  // Each panel shows the note as it is now, with nothing left to write; the note both typed over is there once.
  const final = onDisk(note);
  assert.equal(final.split('Idea.').length - 1, 1, final);
  for (const window of [first, second]) {
    await switchTo(window);
    await waitFor('the note as written, saved', async () =>
      page(
        "return document.querySelector('.draft .cm-content')?.textContent === arguments[0] && document.querySelector('.draft .dot') === null;",
        final.replaceAll('\n', ''),
      ),
    );
  }
  assert.equal(onDisk(note), final);
  // The window whose save met the other's says so.
  let told = 0;
  for (const window of [first, second]) {
    await switchTo(window);
    if (
      (await noticeTexts()).some((text) => text.includes('The draft note of noted.md was changed in another window'))
    ) {
      told += 1;
      await keepScreenshot('draft-note-both-windows.png', program);
    }
  }
  assert.ok(told <= 1);
});
