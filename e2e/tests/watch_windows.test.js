import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Two windows, each with its own project: a chapter changed by another
// program reloads in the window that has it open, whatever the other window
// opens or closes, and a closed window's watch ends with it. Two windows on
// one project: a rename made in one is followed in the other, even when the
// other finds the chapter gone before the word of the rename reaches it.

const home = makeHome();
const root = realpathSync(home);
const novel = join(root, 'novel');
const essays = join(root, 'essays');
const poems = join(root, 'poems');
const chapter = join(novel, 'chapter.md');
for (const folder of [novel, essays, poems]) mkdirSync(folder, { recursive: true });
writeFileSync(chapter, 'First draft.\n');
writeFileSync(join(essays, 'essay.md'), 'An essay.\n');
writeFileSync(join(poems, 'poem.md'), 'A poem.\n');

let program;
let mainHandle;
let secondHandle;
let secondLabel;

const page = (script, ...args) => program.session.execute(script, ...args);
const switchTo = (handle) => program.session.command('POST', '/window', { handle });
const labels = async () => (await program.invoke('plugin:window|get_all_windows')).value;

// Changes the chapter as another program would, and waits until the main
// window's tab shows the new text.
async function changeOutsideAndSeeItInMain(text) {
  writeFileSync(`${chapter}.swp`, text);
  renameSync(`${chapter}.swp`, chapter);
  await switchTo(mainHandle);
  await waitFor('the main window to reload the chapter', () =>
    page('return window.__KESTRANE_PAGE__.tabs.documents.get(arguments[0])?.text === arguments[1];', chapter, text),
  );
}

before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  mainHandle = await program.session.command('GET', '/window');
  await program.openProjectHere(novel);
  await program.session.executeAsync(
    'const [path, done] = arguments; window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", path).then(() => done(true));',
    chapter,
  );
  const before = await labels();
  ({ handle: secondHandle } = await program.session.command('POST', '/window/new', { type: 'window' }));
  await switchTo(secondHandle);
  await program.waitForPage();
  [secondLabel] = (await labels()).filter((label) => !before.includes(label));
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

// Opens `dir` in the second window and waits until that window hears of a
// file written there: its watch runs. The watch starts a little after the
// project shows, so the file is written again until the window lists it.
async function openInSecond(dir, made) {
  await switchTo(secondHandle);
  await program.openProjectHere(dir);
  await waitFor(`the second window to list ${made}`, () => {
    writeFileSync(join(dir, made), String(Date.now()));
    return page('return window.__KESTRANE_PAGE__.tree.files.some((f) => f.name === arguments[0]);', made);
  });
}

test('a window that opens, switches or closes its project leaves the other window watching its own', async () => {
  const mainOnly = program.programWatches();
  await openInSecond(essays, 'new-essay.md');
  await waitFor('a watch for each project', () => program.programWatches() === mainOnly + 1);
  await changeOutsideAndSeeItInMain('Changed while the other window opened its project.\n');

  // Opening another project stops the window's watch, then starts one anew.
  await openInSecond(poems, 'new-poem.md');
  await changeOutsideAndSeeItInMain('Changed after the other window switched projects.\n');
  assert.equal(program.programWatches(), mainOnly + 1);

  // The second window goes: its watch ends, and the main window's goes on.
  assert.deepEqual(await program.invoke('plugin:window|destroy', { label: secondLabel }), { ok: true, value: null });
  await waitFor('the closed window to go', async () => !(await labels()).includes(secondLabel));
  await waitFor('its watch to end', () => program.programWatches() === mainOnly);
  await changeOutsideAndSeeItInMain('Changed after the other window closed.\n');
});

test('a chapter renamed in one window while another looks at its folder, before the word of it arrives, is followed there without a "deleted" notice', async () => {
  const before = join(novel, 'before rename.md');
  const renamed = join(novel, 'after rename.md');
  writeFileSync(before, 'A chapter to rename.\n');
  const { handle: otherHandle } = await program.session.command('POST', '/window/new', { type: 'window' });
  await switchTo(otherHandle);
  await program.waitForPage();
  await program.openProjectHere(novel);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', before);
  const otherTab = () =>
    page(
      `const p = window.__KESTRANE_PAGE__; const d = p.tabs.activeTab?.doc;
       return { path: d?.path, dirty: d?.dirty, told: p.notices.items.filter((n) => n.key === 'notice.deletedOutside').length };`,
    );
  await waitFor('the chapter open in the other window', async () => (await otherTab()).path === before);

  // The main window renames the chapter; its word to the others ("file-renamed") comes once it has followed it.
  await switchTo(mainHandle);
  const rename = await program.invoke('rename_item', { oldPath: before, newName: 'after rename.md' });
  assert.deepEqual(rename, { ok: true, value: renamed });
  // Meanwhile the other window looks at the folder (its 15-second look, a change there) and finds the chapter gone.
  await switchTo(otherHandle);
  await program.runAsync(
    `const p = window.__KESTRANE_PAGE__;
     const listed = await window.__KESTRANE_IPC__.invoke('list_directory', { path: arguments[0], showHidden: true });
     await p.external.checkOpenFiles(arguments[0], listed);`,
    novel,
  );
  await switchTo(mainHandle);
  assert.deepEqual(await program.invoke('broadcast_file_renamed', { oldPath: before, newPath: renamed }), {
    ok: true,
    value: null,
  });
  await switchTo(otherHandle);
  await waitFor('the other window to follow the rename', async () => (await otherTab()).path === renamed);
  assert.deepEqual(await otherTab(), { path: renamed, dirty: false, told: 0 });
  await program.session.command('DELETE', '/window');
  await switchTo(mainHandle);
});
