import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Quit while the chapter's draft note cannot be written: the window stays
// once, saying why, with the note still in its panel; Quit again ends.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const NOTE = 'The ferry leaves at dawn.';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const noticeText = () => page("return document.querySelector('.notices')?.innerText ?? '';");

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, '# Chapter\n\nStart.\n');
  // A folder where the note would be written: no write of the note can succeed.
  mkdirSync(join(novel, '.kestrane', 'drafts', 'chapter.md.draft.md'), { recursive: true });
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await program.takeFocus();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('Quit with a draft note that cannot be written keeps the window once, saying why; Quit again ends', async () => {
  await page("return window.__KESTRANE_PAGE__.i18n.setLocale('zh-CN');");
  await waitFor('the Chinese interface', () => page('return window.__KESTRANE_PAGE__.i18n.locale === "zh-CN";'));
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await waitFor('the note panel', () => page("return document.querySelector('.draft .cm-content') !== null;"));
  await program.session.click('.draft .cm-content');
  await program.session.typeText(NOTE);
  await waitFor('the note typed', () =>
    page("return document.querySelector('.draft .cm-content')?.textContent === arguments[0];", NOTE),
  );

  const desktop = desktopOf(program);
  desktop.pressKeys('ctrl+q');
  await waitFor('the reason the window stays', async () => (await noticeText()).includes('chapter.md 的草稿无法保存'));
  await keepScreenshot('draft-note-close-refused.png', desktop);
  assert.equal(program.programPids().length > 0, true);
  assert.equal(await page("return document.querySelector('.draft .cm-content')?.textContent;"), NOTE);

  desktop.pressKeys('ctrl+q');
  await program.waitForProgramEnd();
});
