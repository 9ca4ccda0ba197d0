import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// One project in two windows: the main window opened it through a link, the
// second by its real path. A chapter renamed in either window goes on in the
// other's tab under the name that window knows it by, and a save there lands
// in the renamed file, never bringing the old one back.

const home = makeHome();
const root = realpathSync(home);
const novel = join(root, 'novel');
const shelf = join(root, 'shelf');
mkdirSync(novel, { recursive: true });
symlinkSync(novel, shelf);
writeFileSync(join(novel, 'chapter.md'), 'First draft.\n');

let program;
let mainHandle;
let secondHandle;

const page = (script, ...args) => program.session.execute(script, ...args);
const switchTo = (handle) => program.session.command('POST', '/window', { handle });

// Opens `dir` and its chapter `name` in the current window, and waits until
// the window hears of a file written there: its watch runs.
async function openWithChapter(dir, name, made) {
  await program.openProjectHere(dir);
  await program.session.executeAsync(
    'const [path, done] = arguments; window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", path).then(() => done(true));',
    join(dir, name),
  );
  await waitFor(`the window to list ${made}`, () => {
    writeFileSync(join(dir, made), String(Date.now()));
    return page('return window.__KESTRANE_PAGE__.tree.files.some((f) => f.name === arguments[0]);', made);
  });
}

// What the current window's tab of the chapter shows, by the name the window knows it.
const tabOf = (path) =>
  page(
    `const page = window.__KESTRANE_PAGE__;
     const tab = page.tabs.findByPath(arguments[0]);
     return tab && { name: tab.fileName, dirty: tab.isDirty, text: tab.doc.text,
       deleted: page.notices.items.some((n) => n.key === 'notice.deletedOutside'),
       conflicts: page.external.conflicts.length };`,
    path,
  );

before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  await openWithChapter(shelf, 'chapter.md', 'made-in-main.md');
  ({ handle: secondHandle } = await program.session.command('POST', '/window/new', { type: 'window' }));
  await switchTo(secondHandle);
  await program.waitForPage();
  await openWithChapter(novel, 'chapter.md', 'made-in-second.md');
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a chapter renamed by its real path goes on in the window that opened the folder through a link', async () => {
  await switchTo(secondHandle);
  assert.equal(
    await page(
      'return await window.__KESTRANE_PAGE__.files.rename(arguments[0], "renamed.md");',
      join(novel, 'chapter.md'),
    ),
    join(novel, 'renamed.md'),
  );

  await switchTo(mainHandle);
  await waitFor('the main window to follow the rename', async () => (await tabOf(join(shelf, 'renamed.md'))) !== null);
  // Its watch saw the folder change too: once the tree lists the new name, it has looked for the old one.
  await waitFor('the main tree to list the renamed chapter', () =>
    page(
      `const names = window.__KESTRANE_PAGE__.tree.files.map((f) => f.name);
       return names.includes('renamed.md') && !names.includes('chapter.md');`,
    ),
  );
  assert.deepEqual(await tabOf(join(shelf, 'renamed.md')), {
    name: 'renamed.md',
    dirty: false,
    text: 'First draft.\n',
    deleted: false,
    conflicts: 0,
  });

  // Written in the main window: the renamed file takes it, and the second window's tab too.
  await page(
    'window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.setText("Second draft.\\n");',
    join(shelf, 'renamed.md'),
  );
  await program.session.executeAsync(
    'const [path, done] = arguments; const tabs = window.__KESTRANE_PAGE__.tabs; tabs.saveTab(tabs.findByPath(path).id).then(() => done(true));',
    join(shelf, 'renamed.md'),
  );
  assert.equal(readFileSync(join(novel, 'renamed.md'), 'utf8'), 'Second draft.\n');
  assert.equal(existsSync(join(novel, 'chapter.md')), false);
  await switchTo(secondHandle);
  await waitFor('the second window to take the saved text', async () => {
    const tab = await tabOf(join(novel, 'renamed.md'));
    return tab?.text === 'Second draft.\n' && !tab.dirty && tab.conflicts === 0;
  });
});

test('a chapter moved through the link while the other window has unsaved text in it keeps that text, saved to where it went', async () => {
  mkdirSync(join(novel, 'part'));
  await switchTo(secondHandle);
  await page(
    'window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]).doc.setText("Typed in the second window.\\n");',
    join(novel, 'renamed.md'),
  );

  await switchTo(mainHandle);
  await waitFor('the main tree to list the new folder', () =>
    page('return window.__KESTRANE_PAGE__.tree.files.some((f) => f.name === "part");'),
  );
  assert.equal(
    await page(
      'return await window.__KESTRANE_PAGE__.files.move(arguments[0], arguments[1]);',
      join(shelf, 'renamed.md'),
      join(shelf, 'part'),
    ),
    join(shelf, 'part', 'renamed.md'),
  );

  await switchTo(secondHandle);
  await waitFor(
    'the second window to follow the move',
    async () => (await tabOf(join(novel, 'part', 'renamed.md'))) !== null,
  );
  assert.deepEqual(await tabOf(join(novel, 'part', 'renamed.md')), {
    name: 'renamed.md',
    dirty: true,
    text: 'Typed in the second window.\n',
    deleted: false,
    conflicts: 0,
  });
  await program.session.executeAsync(
    'const [path, done] = arguments; const tabs = window.__KESTRANE_PAGE__.tabs; tabs.saveTab(tabs.findByPath(path).id).then(() => done(true));',
    join(novel, 'part', 'renamed.md'),
  );
  assert.equal(readFileSync(join(novel, 'part', 'renamed.md'), 'utf8'), 'Typed in the second window.\n');
  assert.equal(existsSync(join(novel, 'renamed.md')), false);
  assert.deepEqual(await tabOf(join(novel, 'part', 'renamed.md')), {
    name: 'renamed.md',
    dirty: false,
    text: 'Typed in the second window.\n',
    deleted: false,
    conflicts: 0,
  });

  await switchTo(mainHandle);
  await waitFor('the main window to take the saved text', async () => {
    const tab = await tabOf(join(shelf, 'part', 'renamed.md'));
    return tab?.text === 'Typed in the second window.\n' && !tab.dirty;
  });
  assert.equal((await tabOf(join(shelf, 'part', 'renamed.md'))).conflicts, 0);
});

test('a draft note written in the window on the real path is followed by the panel of the window that went through the link', async () => {
  writeFileSync(join(novel, 'ferry.md'), 'The ferry.\n');
  mkdirSync(join(novel, '.kestrane', 'drafts'), { recursive: true });
  writeFileSync(join(novel, '.kestrane', 'drafts', 'ferry.md.draft.md'), 'Idea.');
  const noteShown = (text) =>
    page(
      "return document.querySelector('.draft .cm-content')?.textContent === arguments[0] && document.querySelector('.draft .dot') === null;",
      text,
    );
  const showNote = async (dir) => {
    await program.runAsync(
      'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
      join(dir, 'ferry.md'),
    );
    if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
      await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
    await waitFor('the note in the panel', () => noteShown('Idea.'));
  };
  await switchTo(mainHandle);
  await showNote(shelf);
  await switchTo(secondHandle);
  await showNote(novel);

  // Written from the second window, over the note both panels show.
  const written = await program.invoke('write_draft_note', {
    projectDir: novel,
    filePath: join(novel, 'ferry.md'),
    content: 'Idea. More.',
    basedOn: 'Idea.',
  });
  assert.deepEqual(written, { ok: true, value: null });
  await switchTo(mainHandle);
  await waitFor('the main window’s panel to show the newer note', () => noteShown('Idea. More.'));
});
