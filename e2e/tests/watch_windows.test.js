import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Two windows, each with its own project: a chapter changed by another
// program reloads in the window that has it open, whatever the other window
// opens or closes, and a closed window's watch ends with it.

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
