import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  readFileSync,
  realpathSync,
  renameSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Recovery copies across crashes: a copy a crash left waits for the writer's
// answer whatever is typed meanwhile, and a copy of text the writer undid
// does not outlive a save.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const dialogLog = join(home, 'dialogs.jsonl');
const chapter = join(novel, 'chapter.md');
const other = join(novel, 'other.md');
const START = '# Chapter\n\nStart.\n';
const OTHER = '# Other\n\nElsewhere.\n';
const CRASHED = 'The keeper climbed the stairs at dusk and lit the lamp for the boats still out.';
const TYPED = ' A new sentence after the crash.';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const pageAsync = (script, ...args) => program.runAsync(script, ...args);
const desktop = () => desktopOf(program);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const bannerText = () =>
  page('return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;');
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");

/** The text of a recovery copy of `file` ("" for the first, "-2" for the second), undefined when there is none. */
async function copyOf(file, second = false) {
  const draft = await program.invoke('read_draft_note', {
    projectDir: novel,
    filePath: `${file}.~recovery${second ? '-2' : ''}`,
  });
  assert.ok(draft.ok, String(draft.value));
  return draft.value ?? undefined;
}
const copies = async (file = chapter) => [await copyOf(file), await copyOf(file, true)];

async function start() {
  program = await startProgram({ home, env: { KESTRANE_TEST_DIALOG_LOG: dialogLog } });
  await program.waitForPage();
  await program.openProject(novel);
  await program.takeFocus();
}

/** The program is killed, and started again on the same home with the project. */
async function crashAndRestart() {
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();
  await start();
}

async function openChapter() {
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) !== null);
}

/** The cursor at the end of the chapter with the keyboard focus in its editor. */
async function focusEnd() {
  await page(
    'const e = window.__KESTRANE_PAGE__.editors.editor("pane-1"); e.scrollToPosition(e.view().state.doc.length);',
  );
  await waitFor('the editor focus', () =>
    page("return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
}

async function setLocale(locale) {
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.i18n.setLocale(arguments[0]).then(() => arguments[1](true));',
    locale,
  );
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  writeFileSync(other, OTHER);
  await start();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('typing before answering the recovery offer keeps the crashed text as it was; through a second crash, Recover brings back both', async () => {
  await openChapter();
  await focusEnd();
  desktop().typeText(CRASHED);
  await waitFor('the copy of the crashed words', async () => (await copyOf(chapter)) === START + CRASHED);
  await crashAndRestart();
  assert.equal(readFileSync(chapter, 'utf8'), START);

  // "Later", then the chapter opened by hand: the banner offers the copy, and the writer types first.
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('Unsaved text can be recovered'));
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer answered', async () => (await dialogText()) === null);
  await openChapter();
  await waitFor('the recovery banner', async () =>
    (await bannerText())?.includes('Recovery draft found for "chapter.md"'),
  );
  assert.equal(await paneText(), START);
  await focusEnd();
  desktop().typeText(TYPED);
  await waitFor('the new typing', async () => (await paneText()) === START + TYPED);
  // The new typing is copied with the crashed words beside it; the crash's copy stays as it was.
  await waitFor(
    'the typing copied beside the crashed words',
    async () => (await copyOf(chapter, true)) === START + CRASHED + TYPED,
  );
  assert.deepEqual(await copies(), [START + CRASHED, START + CRASHED + TYPED]);
  await waitFor('the banner telling Recover keeps the typing', async () =>
    (await bannerText())?.includes('Recover keeps what you typed since.'),
  );
  await keepScreenshot('recovery-typed-since.png', program);
  await setLocale('zh-CN');
  await waitFor('the banner in Chinese', async () => (await bannerText())?.includes('恢复时会保留此后输入的内容。'));
  await keepScreenshot('recovery-typed-since-zh.png', program);
  await setLocale('en');

  // Killed again before the writer answered: nothing of either text is lost.
  await crashAndRestart();
  await waitFor('the offer to recover again', async () =>
    (await dialogText())?.includes('Unsaved text can be recovered'),
  );
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner again', async () => (await bannerText())?.includes('chapter.md'));
  assert.equal(await copyOf(chapter), START + CRASHED);
  // By keyboard: out of the editor (Escape, then Tab leaves it), back to the banner's buttons.
  await focusEnd();
  desktop().pressKeys('Escape');
  desktop().pressKeys('shift+Tab');
  desktop().pressKeys('shift+Tab');
  await waitFor('Recover focused', () => page("return document.activeElement?.textContent === 'Recover';"));
  await keepScreenshot('recovery-banner-keyboard.png', program);
  desktop().pressKeys('Return');
  await waitFor('both texts back', async () => (await paneText()) === START + CRASHED + TYPED);
  await waitFor('one copy, of the recovered text', async () => {
    const [first, second] = await copies();
    return first === START + CRASHED + TYPED && second === undefined;
  });
  assert.equal(await bannerText(), null);

  await focusEnd();
  desktop().pressKeys('ctrl+s');
  await waitFor('the recovered text saved', () => readFileSync(chapter, 'utf8') === START + CRASHED + TYPED);
  await waitFor('no copy left', async () => (await copies()).every((copy) => copy === undefined));
});

test('typing undone back to the saved text and Ctrl+S on the clean tab leave no copy: a normal restart offers nothing', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  for (const second of [false, true])
    await program.invoke('delete_draft_note', {
      projectDir: novel,
      filePath: `${chapter}.~recovery${second ? '-2' : ''}`,
    });
  writeFileSync(chapter, START);
  await openChapter();
  await waitFor('the chapter as on disk', async () => (await paneText()) === START);
  await focusEnd();
  desktop().typeText(' Words taken back.');
  await waitFor('the copy of the typing', async () => (await copyOf(chapter)) === `${START} Words taken back.`);
  while ((await paneText()) !== START) {
    const before = await paneText();
    desktop().pressKeys('ctrl+z');
    await waitFor('an undo', async () => (await paneText()) !== before);
  }
  await waitFor('the tab clean', () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.isDirty === false;'));
  desktop().pressKeys('ctrl+s');
  await waitFor('the copy of the undone text removed', async () =>
    (await copies()).every((copy) => copy === undefined),
  );

  // A copy that holds its file's text (a save the program did not finish removing it after) goes at the next opening.
  assert.deepEqual(
    await program.invoke('write_draft_note', { projectDir: novel, filePath: `${other}.~recovery`, content: OTHER }),
    { ok: true, value: null },
  );
  await program.stop();
  await start();
  await waitFor('the copy of the file’s own text removed', async () => (await copyOf(other)) === undefined);
  assert.equal(await dialogText(), null);
  await openChapter();
  await waitFor('the chapter as on disk', async () => (await paneText()) === START);
  assert.equal(await bannerText(), null);
  assert.equal(readFileSync(chapter, 'utf8'), START);
});

test('a crash copy waiting in a background tab follows its chapter renamed from the tree, through another crash', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  writeFileSync(chapter, START);
  const moved = join(novel, 'moved.md');
  for (const file of [chapter, moved])
    for (const second of [false, true])
      await program.invoke('delete_draft_note', {
        projectDir: novel,
        filePath: `${file}.~recovery${second ? '-2' : ''}`,
      });
  // What a crash left of the chapter.
  assert.deepEqual(
    await program.invoke('write_draft_note', {
      projectDir: novel,
      filePath: `${chapter}.~recovery`,
      content: START + CRASHED,
    }),
    { ok: true, value: null },
  );
  await openChapter();
  await waitFor('the recovery banner', async () => (await bannerText())?.includes('chapter.md'));
  // The writer goes to another chapter, then renames this one from the tree, and the program is killed.
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', other);
  await waitFor('the other chapter shown', async () => (await paneText()) === OTHER);
  assert.equal(
    await pageAsync('return await window.__KESTRANE_PAGE__.files.rename(arguments[0], "moved.md");', chapter),
    moved,
  );
  await waitFor(
    'the crashed text copied under the new name',
    async () => (await copyOf(moved, true)) === START + CRASHED,
  );
  await crashAndRestart();

  await waitFor('the offer to recover the moved chapter', async () => (await dialogText())?.includes('moved.md'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner of the moved chapter', async () => (await bannerText())?.includes('moved.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the crashed text back', async () => (await paneText()) === START + CRASHED);
});

test('a crash copy put off with Later follows its chapter through a folder rename and a move: the next start offers it there', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  const part = join(novel, 'part');
  const later = join(novel, 'later');
  mkdirSync(part);
  mkdirSync(later);
  const first = join(part, '第一章.md');
  writeFileSync(first, START);
  assert.deepEqual(
    await program.invoke('write_draft_note', {
      projectDir: novel,
      filePath: `${first}.~recovery`,
      content: START + CRASHED,
    }),
    { ok: true, value: null },
  );
  await crashAndRestart();
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('第一章.md'));
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer put off', async () => (await dialogText()) === null);

  // The writer renames the folder, then moves the chapter (as a drag in the tree does) before opening it.
  const renamed = join(novel, 'part two');
  assert.equal(
    await pageAsync('return await window.__KESTRANE_PAGE__.files.rename(arguments[0], "part two");', part),
    renamed,
  );
  const moved = join(later, '第一章.md');
  assert.equal(
    await pageAsync(
      'return await window.__KESTRANE_PAGE__.files.move(arguments[0], arguments[1]);',
      join(renamed, '第一章.md'),
      later,
    ),
    moved,
  );
  await crashAndRestart();

  await waitFor('the offer of the moved chapter', async () => (await dialogText())?.includes('later/第一章.md'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', async () => (await bannerText())?.includes('第一章.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the crashed text back in the moved chapter', async () => (await paneText()) === START + CRASHED);
  assert.equal(readFileSync(moved, 'utf8'), START);
});

test('unsaved text of a chapter whose folder was renamed outside is offered after a crash, in a tab of its old name', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  const part = join(novel, 'gone part');
  mkdirSync(part);
  const gone = join(part, 'gone.md');
  writeFileSync(gone, START);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', gone);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  await focusEnd();
  desktop().typeText(CRASHED);
  await waitFor('the copy of the typing', async () => (await copyOf(gone)) === START + CRASHED);
  // A sync or a file manager renames the folder, and the program is killed before the writer saves.
  renameSync(part, join(novel, 'part renamed'));
  await crashAndRestart();

  await waitFor('the offer of the gone chapter', async () => (await dialogText())?.includes('gone part/gone.md'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', async () => (await bannerText())?.includes('gone.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the typed text back', async () => (await paneText()) === START + CRASHED);
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.isDirty;', gone), true);
});

test('a saved chapter deleted outside while open keeps its text through a crash right after the notice: the next start offers it', async () => {
  await page('const p = window.__KESTRANE_PAGE__; p.tabs.closeAll(); p.external.reset();');
  const deleted = join(novel, 'deleted.md');
  writeFileSync(deleted, START + CRASHED);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', deleted);
  await waitFor('the chapter shown', async () => (await paneText()) === START + CRASHED);
  // Nothing typed: the file on disk was the text's only other copy.
  rmSync(deleted);
  await waitFor('the notice of the deletion', () =>
    page("return document.querySelector('.notices')?.textContent.includes('was deleted outside') ?? false;"),
  );
  await waitFor('the copy of the text', async () => (await copyOf(deleted)) === START + CRASHED);
  await crashAndRestart();

  await waitFor('the offer of the deleted chapter', async () => (await dialogText())?.includes('deleted.md'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', async () => (await bannerText())?.includes('deleted.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the text back', async () => (await paneText()) === START + CRASHED);
  desktop().pressKeys('ctrl+s');
  await waitFor(
    'the chapter on disk again',
    () => existsSync(deleted) && readFileSync(deleted, 'utf8') === START + CRASHED,
  );
  rmSync(deleted);
});

test('a chapter whose folder became a link out of the project is offered after a crash; a save says it cannot go there and writes nothing', async () => {
  await page('window.__KESTRANE_PAGE__.tabs.closeAll();');
  const part = join(novel, 'linked part');
  mkdirSync(part);
  const chapterThere = join(part, 'linked.md');
  writeFileSync(chapterThere, START);
  await pageAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapterThere);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  await focusEnd();
  desktop().typeText(CRASHED);
  await waitFor('the copy of the typing', async () => (await copyOf(chapterThere)) === START + CRASHED);
  // The folder moves out of the project, a link to it in its place, and the program is killed.
  const outside = join(realpathSync(home), 'outside part');
  renameSync(part, outside);
  symlinkSync(outside, part);
  await crashAndRestart();

  await waitFor('the offer of the chapter', async () => (await dialogText())?.includes('linked part/linked.md'));
  await program.session.click('[role=dialog] button.accent');
  await waitFor('the recovery banner', async () => (await bannerText())?.includes('linked.md'));
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the typed text back', async () => (await paneText()) === START + CRASHED);
  await focusEnd();
  desktop().pressKeys('ctrl+s');
  const refusal = `Path not allowed: ${chapterThere} leads outside the project; nothing there is read or written`;
  await waitFor(
    'the save refused, saying why',
    () =>
      existsSync(dialogLog) &&
      readFileSync(dialogLog, 'utf8')
        .split('\n')
        .filter(Boolean)
        .some((line) => JSON.parse(line).message.includes(refusal)),
  );
  await waitFor('the box on screen', () => desktop().dialogWindows().length === 1);
  await keepScreenshot('recovery-linked-folder-save.png', desktop());
  await desktop().answerDialog(() => desktop().pressKeys('Escape'));
  assert.equal(readFileSync(join(outside, 'linked.md'), 'utf8'), START);
});
