import assert from 'node:assert/strict';
import { existsSync, mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The project folder removed (or moved away) outside while chapters are
// open: their text is then only in the window, and the window treats it so.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
// In the project's own folder, which the tree lists.
const chapter = join(novel, 'chapter.md');
const START = '# Chapter\n\nStart.\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a chapter whose project folder is removed outside is marked unsaved, so closing its tab asks first', async () => {
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  rmSync(novel, { recursive: true });
  await waitFor('the chapter marked unsaved', () =>
    page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.isDirty === true;', chapter),
  );
  await program.focusEditorEnd('pane-1');
  desktopOf(program).pressKeys('ctrl+w');
  await waitFor('the unsaved-changes question', async () => (await dialogText())?.includes('Unsaved Changes'));
  await program.session.click('[role=dialog] button:first-of-type');
  await waitFor('the question gone', async () => (await dialogText()) === null);
  assert.equal(await paneText(), START);
});

test('the copy of a chapter whose project folder was removed is kept without making the folder again, and offered after a crash', async () => {
  const story = join(realpathSync(home), 'Story');
  const scene = join(story, 'scene.md');
  const TYPED = ' Typed before the folder went.';
  mkdirSync(story);
  writeFileSync(scene, START);
  // The chapter above let go, with its project.
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  await program.openProject(story);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', scene);
  await waitFor('the scene shown', async () => (await paneText()) === START);
  await program.focusEditorEnd('pane-1');
  desktopOf(program).typeText(TYPED);
  await waitFor('the typing in the editor', async () => (await paneText()) === START + TYPED);
  rmSync(story, { recursive: true });
  const kept = async () =>
    (await program.invoke('read_draft_note', { projectDir: '', filePath: `${scene}.~recovery` })).value;
  await waitFor('the copy in the program’s own place', async () => (await kept()) === START + TYPED);
  assert.equal(existsSync(story), false);

  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  program = await startProgram({ home });
  await program.waitForPage();
  await waitFor('the offer of the scene', async () => (await dialogText())?.includes('scene.md'));
  await program.session.click('[role=dialog] button.accent');
  const banner = () =>
    page('return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;');
  await waitFor('the recovery banner', async () => (await banner())?.includes('scene.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the typed text back', async () => (await paneText()) === START + TYPED);
  assert.equal(existsSync(story), false);
});

test('a copy found after a crash and not yet answered keeps the typing since when its project folder is removed, and is offered with it after another crash', async () => {
  const tale = join(realpathSync(home), 'Tale');
  const part = join(tale, 'part.md');
  const BEFORE = ' Typed before the first crash.';
  const SINCE = ' Typed once the folder went.';
  mkdirSync(tale);
  writeFileSync(part, START);
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  await program.openProject(tale);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', part);
  await waitFor('the part shown', async () => (await paneText()) === START);
  await program.focusEditorEnd('pane-1');
  desktopOf(program).typeText(BEFORE);
  const copy = async (projectDir, kind) =>
    (await program.invoke('read_draft_note', { projectDir, filePath: `${part}.${kind}` })).value;
  await waitFor('the copy in the project', async () => (await copy(tale, '~recovery')) === START + BEFORE);

  const crash = async () => {
    for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
    await program.stop();
    program = await startProgram({ home });
    await program.waitForPage();
  };
  const banner = () =>
    page('return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;');
  await crash();
  await program.openProject(tale);
  await waitFor('the offer of the part', async () => (await dialogText())?.includes('part.md'));
  await program.session.click('[role=dialog] button.accent');
  // Left unanswered while the folder goes and the writer types on.
  await waitFor('the recovery banner', async () => (await banner())?.includes('part.md'));
  rmSync(tale, { recursive: true });
  await waitFor('the part marked unsaved', () =>
    page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.isDirty === true;', part),
  );
  await program.focusEditorEnd('pane-1');
  desktopOf(program).typeText(SINCE);
  await waitFor('the found text and the typing since in the program’s own place', async () => {
    const kept = await copy('', '~recovery-2');
    return kept?.includes(BEFORE) && kept.includes(SINCE);
  });

  await crash();
  await waitFor('the offer of the part', async () => (await dialogText())?.includes('part.md'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', async () => (await banner())?.includes('part.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('both texts back', async () => {
    const text = await paneText();
    return text?.includes(BEFORE) && text.includes(SINCE);
  });
  assert.equal(existsSync(tale), false);
});
