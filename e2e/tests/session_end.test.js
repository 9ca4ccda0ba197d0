import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// The program told to end by the system (the session ends, the machine shuts
// down): no one can answer a question then, so the text typed since the last
// recovery copy goes to that copy before the program ends, and the next start
// offers it.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const chapter = join(novel, 'chapter.md');
const START = '# Chapter\n\nStart.\n';
const TYPED = ' Words typed a moment before the end.';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");

async function start() {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
}

before(async () => {
  mkdirSync(novel);
  writeFileSync(chapter, START);
  await start();
});

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

/** Opens the chapter and types into it, well before a copy would be written on its own. */
async function typeUnsaved() {
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
    TYPED,
  );
}

/** After the end: the chapter as saved, and the next start offers the typed text; the writer lets it go. */
async function nextStartOffersTyped() {
  await program.waitForProgramEnd();
  await program.stop();
  assert.equal(readFileSync(chapter, 'utf8'), START);

  await start();
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('Unsaved text can be recovered'));
  const copy = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
  assert.deepEqual(copy, { ok: true, value: START + TYPED });
  // The writer lets it go: the next signal starts from the chapter as saved.
  await program.invoke('delete_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer answered', async () => (await dialogText()) === null);
}

/** Sends `signal` to `pid` unless it has ended already (an engine's process may end with the first signal). */
function signalIfThere(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch (error) {
    if (error.code !== 'ESRCH') throw error;
  }
}

// Told alone, or together with every process it runs, as Ctrl+C in a
// terminal tells the whole process group and the end of the desktop session
// tells every process of the program's group; the end of a login session
// sends SIGHUP right after SIGTERM: the page keeps the text all the same.
for (const [signals, everyProcess] of [
  [['SIGTERM'], false],
  [['SIGINT'], false],
  [['SIGTERM'], true],
  [['SIGINT'], true],
  [['SIGTERM', 'SIGHUP'], true],
]) {
  const told = signals.join(' then ') + (everyProcess ? ' to the program and its web processes' : '');
  test(`${told} keeps the text typed since the last recovery copy: the next start offers it`, async () => {
    await typeUnsaved();
    const pids = [...program.programPids(), ...(everyProcess ? program.programChildren() : [])];
    if (everyProcess) assert.ok(pids.length > 1, 'the engine’s processes found');
    for (const signal of signals) for (const pid of pids) signalIfThere(pid, signal);
    await nextStartOffersTyped();
  });
}

test('a second signal while the page keeps its text does not cut the keeping short', async () => {
  await typeUnsaved();
  // The page keeps its text once the test says so (or a moment later by itself), after the second signal.
  await page(
    `const tabs = window.__KESTRANE_PAGE__.tabs;
     const keep = tabs.keepUnsavedText.bind(tabs);
     tabs.keepUnsavedText = () => new Promise((go) => { window.__keepNow = go; setTimeout(go, 1000); }).then(keep);`,
  );
  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForLog('told to end: the pages keep their unsaved text first');
  for (const pid of program.programPids()) signalIfThere(pid, 'SIGINT');
  await page('window.__keepNow?.();').catch(() => {});
  await nextStartOffersTyped();
});

test('two windows, one asking whether to save its text as it closes and one showing the settings: each keeps its typed text', async () => {
  const essays = join(realpathSync(home), 'Essays');
  const essay = join(essays, 'essay.md');
  mkdirSync(essays);
  writeFileSync(essay, 'An essay.\n');
  const switchTo = (handle) => program.session.command('POST', '/window', { handle });
  const mainHandle = await program.session.command('GET', '/window');
  await typeUnsaved();
  await page('window.__KESTRANE_PAGE__.ui.settingsOpen = true;');
  await waitFor('the settings screen', () => page("return document.querySelector('.settings') !== null;"));

  const { handle: second } = await program.session.command('POST', '/window/new', { type: 'window' });
  await switchTo(second);
  await program.waitForPage();
  await program.openProjectHere(essays);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', essay);
  await waitFor('the essay shown', async () => (await paneText()) === 'An essay.\n');
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
    TYPED,
  );
  await program.invoke('plugin:window|close');
  await waitFor('the unsaved-changes question', async () => (await dialogText())?.includes('Unsaved Changes'));
  await switchTo(mainHandle);

  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForProgramEnd();
  await program.stop();
  assert.deepEqual([readFileSync(chapter, 'utf8'), readFileSync(essay, 'utf8')], [START, 'An essay.\n']);
  // Each copy is in its project's drafts, in the folder of the window that wrote it.
  const copiesIn = (project, name) =>
    readdirSync(join(project, '.kestrane/drafts/recovery'), { recursive: true })
      .filter((path) => path.endsWith(`${name}.~recovery.draft.md`))
      .map((path) => readFileSync(join(project, '.kestrane/drafts/recovery', path), 'utf8'));
  assert.deepEqual(copiesIn(novel, 'chapter.md'), [START + TYPED]);
  assert.deepEqual(copiesIn(essays, 'essay.md'), ['An essay.\n' + TYPED]);

  // The next start offers the chapter's; the writer lets it go.
  await start();
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('Unsaved text can be recovered'));
  await program.invoke('delete_draft_note', { projectDir: novel, filePath: `${chapter}.~recovery` });
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer answered', async () => (await dialogText()) === null);
});

test('a chapter with CR LF line breaks: the text typed before the end comes back with the typing since, and is saved with CR LF', async () => {
  const shore = join(novel, 'shore.md');
  writeFileSync(shore, '# Shore\r\n\r\nWaves.\r\n');
  const shown = async (text) => {
    await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', shore);
    await waitFor('the chapter shown', async () => (await paneText()) === text);
  };
  const insert = (at, text) =>
    page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: arguments[0] ?? view.state.doc.length, insert: arguments[1] } });',
      at,
      text,
    );
  await shown('# Shore\n\nWaves.\n');
  await insert(null, TYPED);
  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForProgramEnd();
  await program.stop();

  await start();
  await waitFor('the offer to recover', async () => (await dialogText())?.includes('shore.md'));
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer answered', async () => (await dialogText()) === null);
  await shown('# Shore\n\nWaves.\n');
  const banner = () => page("return document.querySelector('.editor .banner[role=alert]')?.textContent ?? null;");
  await waitFor('the recovery banner', async () => (await banner())?.includes('shore.md'));
  // The writer renames the heading before answering.
  await insert('# Shore'.length, ' Road');
  await program.session.click('.editor .banner[role=alert] button');
  await waitFor('the text recovered', async () => (await paneText()) === `# Shore Road\n\nWaves.\n${TYPED}`);
  await page(
    'return window.__KESTRANE_PAGE__.tabs.saveTab(window.__KESTRANE_PAGE__.tabs.getPaneActiveTab("pane-1").id);',
  );
  await waitFor('the chapter saved', () => readFileSync(shore, 'utf8') === `# Shore Road\r\n\r\nWaves.\r\n${TYPED}`);
});

test('the end while the folder of an unsaved chapter is being renamed: the next start offers the text for the chapter where it is', async () => {
  const part = join(novel, 'part');
  mkdirSync(part);
  const scene = join(part, 'scene.md');
  writeFileSync(scene, START);
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', scene);
  await waitFor('the scene shown', async () => (await paneText()) === START);
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });' +
      'void window.__KESTRANE_PAGE__.files.rename(arguments[1], "Part");',
    TYPED,
    part,
  );
  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForProgramEnd();
  await program.stop();
  // Renamed or not when the end came, the chapter is offered where it is now.
  const folder = readdirSync(novel).find((name) => name.toLowerCase() === 'part');
  const now = join(novel, folder, 'scene.md');
  assert.equal(readFileSync(now, 'utf8'), START);

  await start();
  await waitFor('the offer to recover', async () => (await dialogText())?.includes(`${folder}/scene.md`));
  const copy = await program.invoke('read_draft_note', { projectDir: novel, filePath: `${now}.~recovery` });
  assert.deepEqual(copy, { ok: true, value: START + TYPED });
  await program.invoke('delete_draft_note', { projectDir: novel, filePath: `${now}.~recovery` });
  await program.session.click('[role=dialog] button.later');
  await waitFor('the offer answered', async () => (await dialogText()) === null);
});

test('the draft note typed a moment before the end is written before the program ends', async () => {
  const NOTE = 'The ferry leaves at dawn.';
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', chapter);
  await waitFor('the chapter shown', async () => (await paneText()) === START);
  if (!(await page('return window.__KESTRANE_PAGE__.ui.draftVisible;')))
    await page('window.__KESTRANE_PAGE__.ui.toggleDraft();');
  await waitFor('the note panel', () => page("return document.querySelector('.draft .cm-content') !== null;"));
  await program.session.click('.draft .cm-content');
  await program.session.typeText(NOTE);
  // Typed and not yet written (its save comes two seconds after the typing): the end comes now.
  await waitFor('the note typed', () =>
    page(
      "return document.querySelector('.draft .cm-content')?.textContent === arguments[0] && document.querySelector('.draft .dot') !== null;",
      NOTE,
    ),
  );
  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForProgramEnd();
  await program.stop();
  assert.equal(readFileSync(join(novel, '.kestrane', 'drafts', 'chapter.md.draft.md'), 'utf8'), NOTE);
  await start();
});

test('a page that never answers holds the end only a moment', async () => {
  // Its copies never written (a write that hangs): the program ends without them.
  await page('window.__KESTRANE_PAGE__.tabs.keepUnsavedText = () => new Promise(() => {});');
  const signalled = Date.now();
  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForProgramEnd();
  assert.ok(Date.now() - signalled < 15_000, 'the program waited for the silent page');
  assert.ok(program.logLines().some((line) => line.includes("ending without every page's answer")));
});

test('a file opened alone, outside any project, keeps its text too: opened again, it offers it', async () => {
  const letters = join(realpathSync(home), 'Letters');
  const letter = join(letters, 'letter.md');
  const LETTER = 'Dear Anna,\n';
  mkdirSync(letters);
  writeFileSync(letter, LETTER);
  const openAlone = async () => {
    program = await startProgram({ home, args: [letter] });
    await program.waitForPage();
    await waitFor('the letter shown', async () => (await paneText())?.startsWith(LETTER));
  };
  await program.stop();
  await openAlone();
  assert.equal(await page('return window.__KESTRANE_PAGE__.workspace.projectDir;'), null);
  await page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });',
    TYPED,
  );
  for (const pid of program.programPids()) process.kill(pid, 'SIGTERM');
  await program.waitForProgramEnd();
  await program.stop();
  assert.equal(readFileSync(letter, 'utf8'), LETTER);
  // The copy is the program's own, in its data folder with the letter's path in it; the
  // writer's folder gets nothing.
  const copies = join(realpathSync(home), '.kestrane', 'recovery');
  const kept = readdirSync(copies, { recursive: true })
    .filter((name) => name.endsWith('.~recovery.draft.md'))
    .map((name) => readFileSync(join(copies, name), 'utf8'));
  assert.deepEqual(kept, [`${letter}\0${LETTER}${TYPED}`]);
  assert.deepEqual(readdirSync(letters), ['letter.md']);

  await openAlone();
  const banner = () => page("return document.querySelector('.editor .banner[role=alert]')?.textContent ?? null;");
  await waitFor('the recovery banner', async () => (await banner())?.includes('letter.md'));
  await keepScreenshot('session-end-file-alone-offer.png', program);
  await program.session.click('.editor .banner[role=alert] button');
  await waitFor('the text recovered', async () => (await paneText()) === LETTER + TYPED);
  await page('return window.__KESTRANE_PAGE__.tabs.saveTab(window.__KESTRANE_PAGE__.tabs.allTabs[0].id);');
  await waitFor('the letter saved', () => readFileSync(letter, 'utf8') === LETTER + TYPED);
  assert.deepEqual(readdirSync(letters), ['letter.md']);
});
