import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The start's offer after a crash names every file of the project that had
// unsaved text, however its recovery copy had to be named: a path too long
// for a name (the copy's name shortened), a line break, a tab, a leading
// dash, dots, the "__" that joins folders in a copy's name. A chapter whose
// copy's name would be shortened is offered, and recovered under its name,
// also once it is gone from that name outside.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const START = '# Start\n';
const long = 'The keeper of the lighthouse on the northern cape and the boats still out at sea';
const names = [
  join(`Part One ${long}`, `Chapter Two ${long}`, `Scene ${long}.md`),
  join(`Part One ${long}`, `Chapter Two ${long}`, `Scene ${long}`, 'one.md'),
  '-dash.md',
  'tab\there.md',
  'two\nlines.md',
  '..dots.md',
  'a__b.md',
];
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const offered = () =>
  page("return [...document.querySelectorAll('[role=dialog] li')].map((item) => item.textContent);");

const homes = [home];
after(async () => {
  await program?.stop();
  for (const made of homes) rmSync(made, { recursive: true, force: true });
});

test('after a crash the start offers every file typed into, whatever its name', async () => {
  for (const name of names) {
    mkdirSync(dirname(join(novel, name)), { recursive: true });
    writeFileSync(join(novel, name), START);
  }
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  for (const name of names) {
    await program.runAsync(
      'await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);',
      join(novel, name),
    );
    await waitFor(`${JSON.stringify(name)} shown`, async () => (await paneText()) === START);
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: "Typed." } });',
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  }
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();

  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  const expected = [...names].sort();
  // The project's files are offered together once its copies are looked through, beside those
  // the start found in the program's own place.
  const offeredSorted = async () => (await offered()).sort();
  await waitFor(
    'the offer of every file',
    async () => JSON.stringify(await offeredSorted()) === JSON.stringify(expected),
  );
  assert.deepEqual(await offeredSorted(), expected);
});

// 243 bytes: a copy's name in the project's drafts would keep only its head.
const LONG = `${'灯塔守望者'.repeat(16)}.md`;
const away = [
  ['deleted outside', (chapter) => rmSync(chapter)],
  ['renamed outside', (chapter) => renameSync(chapter, join(dirname(chapter), 'renamed.md'))],
  ['its project folder removed', (chapter) => rmSync(dirname(chapter), { recursive: true })],
];
for (const [what, goAway] of away) {
  test(`a chapter with a long name, ${what} while unsaved, is offered after a crash and recovered under its name`, async () => {
    await program?.stop();
    const own = makeHome();
    homes.push(own);
    const story = join(realpathSync(own), 'Story');
    const chapter = join(story, LONG);
    const TYPED = ' 渡船黎明出发。';
    mkdirSync(story);
    writeFileSync(chapter, START);
    program = await startProgram({ home: own });
    await program.waitForPage();
    await program.openProject(story);
    await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
    await waitFor('the chapter shown', async () => (await paneText()) === START);
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
      TYPED,
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
    const copy = async () => {
      for (const projectDir of [story, '']) {
        const read = await program.invoke('read_draft_note', { projectDir, filePath: `${chapter}.~recovery` });
        if (read.ok && read.value != null) return read.value;
      }
      return null;
    };
    await waitFor('the copy of the typing', async () => (await copy()) === START + TYPED);
    goAway(chapter);
    await waitFor('the chapter marked unsaved', () =>
      page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.isDirty === true;', chapter),
    );

    for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
    await program.stop();
    program = await startProgram({ home: own });
    await program.waitForPage();
    if (existsSync(story)) await program.openProject(story);
    await waitFor('the offer of the chapter', async () => (await offered()).some((item) => item.endsWith(LONG)));
    await program.session.click('[role=dialog] button.accent');
    const banner = '[data-pane="pane-1"] .editor .banner[role=alert]';
    await waitFor('the recovery banner', () => page(`return document.querySelector('${banner}') !== null;`));
    assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.getPaneActiveTab("pane-1")?.filePath;'), chapter);
    await program.session.click(`${banner} button`);
    await waitFor('the typed text back', async () => (await paneText()) === START + TYPED);
    if (!existsSync(story)) return;
    await program.focusEditorEnd('pane-1');
    desktopOf(program).pressKeys('ctrl+s');
    await waitFor(
      'the chapter saved under its name',
      () => existsSync(chapter) && readFileSync(chapter, 'utf8') === START + TYPED,
    );
  });
}

test('a chapter renamed in the program to a long name while unsaved is recovered after a crash with the typing since the rename', async () => {
  await program?.stop();
  const own = makeHome();
  homes.push(own);
  const story = join(realpathSync(own), 'Story');
  const short = join(story, 'short.md');
  const chapter = join(story, LONG);
  const FIRST = ' 灯塔。';
  const SECOND = ' 渡船黎明出发。';
  mkdirSync(story);
  writeFileSync(short, START);
  program = await startProgram({ home: own });
  await program.waitForPage();
  await program.openProject(story);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', short);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  const type = async (text) => {
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
      text,
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  };
  const copyIn = async (projectDir, path) => {
    const read = await program.invoke('read_draft_note', { projectDir, filePath: `${path}.~recovery` });
    return read.ok ? read.value : null;
  };
  await type(FIRST);
  await waitFor('the copy in the project', async () => (await copyIn(story, short)) === START + FIRST);
  assert.equal(
    await program.runAsync(
      'return await window.__KESTRANE_PAGE__.files.rename(arguments[0], arguments[1]);',
      short,
      LONG,
    ),
    chapter,
  );
  await waitFor('the tab following', () =>
    page('return window.__KESTRANE_PAGE__.tabs.getPaneActiveTab("pane-1")?.filePath === arguments[0];', chapter),
  );
  await type(SECOND);
  await waitFor(
    'the copy in the program’s own place',
    async () => (await copyIn('', chapter)) === START + FIRST + SECOND,
  );

  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  program = await startProgram({ home: own });
  await program.waitForPage();
  await program.openProject(story);
  await waitFor('the offer of the chapter', async () => (await offered()).some((item) => item.endsWith(LONG)));
  await program.session.click('[role=dialog] button.accent');
  const banner = '[data-pane="pane-1"] .editor .banner[role=alert]';
  await waitFor('the recovery banner', () => page(`return document.querySelector('${banner}') !== null;`));
  await program.session.click(`${banner} button`);
  await waitFor(
    'the text typed before and after the rename back',
    async () => (await paneText()) === START + FIRST + SECOND,
  );
});

test('a chapter with a long name deleted in the program after a crash leaves no copy of it to offer', async () => {
  await program?.stop();
  const own = makeHome();
  homes.push(own);
  const story = join(realpathSync(own), 'Story');
  const chapter = join(story, LONG);
  mkdirSync(story);
  writeFileSync(chapter, START);
  program = await startProgram({ home: own });
  await program.waitForPage();
  await program.openProject(story);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: " 渡船。" } });',
  );
  await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  const copy = async () => {
    const read = await program.invoke('read_draft_note', { projectDir: '', filePath: `${chapter}.~recovery` });
    return read.ok ? read.value : undefined;
  };
  await waitFor('the copy of the typing', async () => (await copy()) === `${START} 渡船。`);
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();

  // The next start offers it; the writer puts it off, then deletes the chapter from the tree.
  program = await startProgram({ home: own });
  await program.waitForPage();
  await program.openProject(story);
  await waitFor('the offer of the chapter', async () => (await offered()).some((item) => item.endsWith(LONG)));
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer put off', async () => (await offered()).length === 0);
  // The delete asks in the program's box: Shift+Tab reaches Delete.
  await page('window.__KESTRANE_PAGE__.files.delete(arguments[0]); return null;', chapter);
  const desktop = desktopOf(program);
  await desktop.answerDialog(() => desktop.pressKeys('shift+Tab Return'));
  await waitFor('the chapter deleted', () => !existsSync(chapter));
  await waitFor('no copy of the deleted chapter left', async () => (await copy()) === null);
});

test('a long-named chapter renamed in the program before its found copy is answered is offered once after another crash, under its new name', async () => {
  await program?.stop();
  const own = makeHome();
  homes.push(own);
  const story = join(realpathSync(own), 'Story');
  const chapter = join(story, LONG);
  const RENAMED = `${'灯塔守望者'.repeat(15)}续.md`;
  const renamed = join(story, RENAMED);
  const FIRST = ' 灯塔。';
  const SECOND = ' 渡船黎明出发。';
  mkdirSync(story);
  writeFileSync(chapter, START);
  const type = async (text) => {
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
      text,
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  };
  const copyOf = async (path, suffix) => {
    const read = await program.invoke('read_draft_note', { projectDir: '', filePath: `${path}${suffix}` });
    return read.ok ? read.value : null;
  };
  const restart = async () => {
    for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
    await program.stop();
    program = await startProgram({ home: own });
    await program.waitForPage();
    await program.openProject(story);
  };
  const banner = '[data-pane="pane-1"] .editor .banner[role=alert]';

  program = await startProgram({ home: own });
  await program.waitForPage();
  await program.openProject(story);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  await type(FIRST);
  await waitFor('the copy of the typing', async () => (await copyOf(chapter, '.~recovery')) === START + FIRST);
  await restart();

  // Offered; the writer opens it, leaves the question unanswered, renames it and types on.
  await waitFor('the offer of the chapter', async () => (await offered()).some((item) => item.endsWith(LONG)));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', () => page(`return document.querySelector('${banner}') !== null;`));
  assert.equal(
    await program.runAsync(
      'return await window.__KESTRANE_PAGE__.files.rename(arguments[0], arguments[1]);',
      chapter,
      RENAMED,
    ),
    renamed,
  );
  await waitFor('the tab following', () =>
    page('return window.__KESTRANE_PAGE__.tabs.getPaneActiveTab("pane-1")?.filePath === arguments[0];', renamed),
  );
  await type(SECOND);
  await waitFor(
    'the copy of the typing since under the new name',
    async () => (await copyOf(renamed, '.~recovery-2')) === START + FIRST + SECOND,
  );
  await restart();

  // The program's own place's copies are offered together: the new name alone, no gone chapter of the old one.
  await waitFor('the offer of the renamed chapter', async () =>
    (await offered()).some((item) => item.endsWith(RENAMED)),
  );
  assert.deepEqual(
    (await offered()).filter((item) => item.endsWith(LONG)),
    [],
  );
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', () => page(`return document.querySelector('${banner}') !== null;`));
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.getPaneActiveTab("pane-1")?.filePath;'), renamed);
  await program.session.click(`${banner} button`);
  await waitFor(
    'the text typed before the first crash and since',
    async () => (await paneText()) === START + FIRST + SECOND,
  );
});
