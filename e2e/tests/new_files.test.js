import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Where new files go: an untitled file saved from the welcome screen, and
// New File in two folders opened with Open Directory (no project file), each
// following its own last used folder.

const home = makeHome();
const documents = join(home, 'Writing');
const stories = join(home, 'Stories');
const first = join(home, 'First');
const second = join(home, 'Second');
let program;
let desktop;

const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const editorText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');

/** Ctrl+N with no folder open: an untitled file with `text` typed into it. */
async function untitledWith(text) {
  const before = await activePath();
  desktop.pressKeys('ctrl+n');
  await waitFor('the untitled tab', async () => {
    const path = await activePath();
    return path !== before && /kestrane_scratch_\d+\.md$/.test(path ?? '') && (await editorText()) !== null;
  });
  await page('window.__KESTRANE_PAGE__.editors.editor("pane-1").focus();');
  await waitFor('the editor focus', () =>
    page("return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
  desktop.typeText(text);
  await waitFor('the typed text', async () => (await editorText()) === text);
}

/** Ctrl+N with a folder open; resolves with the path of the file it made. */
async function newFileInFolder() {
  const before = await activePath();
  desktop.pressKeys('ctrl+n');
  return waitFor('the new file in a tab', async () => {
    const path = await activePath();
    return path !== before && path !== null && existsSync(path) && path;
  });
}

before(async () => {
  // The writer's Documents folder, as the desktop names it.
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Writing"\n');
  for (const folder of [documents, stories, join(first, 'drafts'), second]) mkdirSync(folder, { recursive: true });
  program = await startProgram({ home });
  await program.waitForPage();
  desktop = desktopOf(program);
  await program.takeFocus();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('an untitled file is saved to the Documents folder first, then where the writer saved last', async () => {
  await waitFor('the welcome screen', () =>
    page("return document.querySelector('.welcome-screen .actions') !== null;"),
  );
  await untitledWith('Opening line.');
  desktop.pressKeys('ctrl+s');
  await desktop.answerDialog(async () => desktop.pressKeys('Return'));
  await waitFor('the file in the Documents folder', () => existsSync(join(documents, 'untitled.md')));
  assert.equal(readFileSync(join(documents, 'untitled.md'), 'utf8'), 'Opening line.');

  // Saved elsewhere by typing the whole path into the dialog.
  await untitledWith('Second story.');
  desktop.pressKeys('ctrl+s');
  await desktop.answerDialog(async () => {
    desktop.pressKeys('ctrl+a');
    desktop.typeText(join(stories, 'two.md'));
    desktop.pressKeys('Return');
  });
  await waitFor('the file in Stories', () => existsSync(join(stories, 'two.md')));

  await untitledWith('Third story.');
  desktop.pressKeys('ctrl+s');
  await desktop.answerDialog(async () => desktop.pressKeys('Return'));
  await waitFor('the next file beside the last one', () => existsSync(join(stories, 'untitled.md')));
  assert.equal(readFileSync(join(stories, 'untitled.md'), 'utf8'), 'Third story.');
  assert.deepEqual(readdirSync(documents), ['untitled.md']);
});

test('New File follows the last used folder of each open folder, not of the folder opened before', async () => {
  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', first);
  // A file made in a folder of the tree makes that folder the last used one.
  const made = await pageAsync(
    'return await window.__KESTRANE_PAGE__.files.createFile(arguments[0], "scene.md");',
    join(first, 'drafts'),
  );
  assert.equal(made, join(first, 'drafts', 'scene.md'));
  const inDrafts = await newFileInFolder();
  assert.equal(inDrafts, join(first, 'drafts', '第1章-Untitled.md'));

  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', second);
  assert.equal(await newFileInFolder(), join(second, '第1章-Untitled.md'));

  await pageAsync('await window.__KESTRANE_PAGE__.openProject(arguments[0]);', first);
  assert.equal(await newFileInFolder(), join(first, 'drafts', '第2章-Untitled.md'));

  // Neither the global settings nor the folders keep it.
  const settingsPath = join(home, '.kestrane', 'settings.json');
  const stored = existsSync(settingsPath) ? JSON.parse(readFileSync(settingsPath, 'utf8')) : {};
  assert.equal(stored.new_file?.last_used_dir, undefined);
  assert.equal(existsSync(join(first, '.kestrane')), false);
  assert.equal(existsSync(join(second, '.kestrane')), false);
});
