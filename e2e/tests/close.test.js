import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Closing a window or quitting while a tab holds unsaved text: the page is
// asked first, and keeps, saves or drops the text as the writer answers.

const home = makeHome();
const novel = join(realpathSync(home), 'novel');
const chapter = join(novel, 'chapter.md');
mkdirSync(novel, { recursive: true });
writeFileSync(chapter, '# Chapter\n');

const programs = [];
after(async () => {
  for (const program of programs) await program.stop();
  rmSync(home, { recursive: true, force: true });
});

async function start() {
  // A registered instance exports its actions on the session bus, as the desktop's Quit uses them.
  const program = await startProgram({ home, env: { KESTRANE_TEST_SINGLE_INSTANCE: '1' } });
  programs.push(program);
  await program.waitForPage();
  return program;
}

const page = (program, script, ...args) => program.session.execute(script, ...args);

// Opens the chapter of the novel and adds `text` at its end through the live editor.
async function editChapter(program, text) {
  await program.session.executeAsync(
    `const [dir, file, done] = arguments;
     const p = window.__KESTRANE_PAGE__;
     p.openProject(dir).then(() => p.tabs.openFileInPane('pane-1', file)).then(done);`,
    novel,
    chapter,
  );
  await waitFor('the chapter’s editor', () =>
    page(program, "return window.__KESTRANE_PAGE__.editors.editor('pane-1')?.view() != null;"),
  );
  await page(
    program,
    `const view = window.__KESTRANE_PAGE__.editors.editor('pane-1').view();
     view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });`,
    text,
  );
  await waitFor('the tab to be dirty', () =>
    page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab?.isDirty === true;'),
  );
}

const editorText = (program) =>
  page(program, "return window.__KESTRANE_PAGE__.editors.editor('pane-1').view().state.doc.toString();");

const dialogText = (program) => page(program, "return document.querySelector('[role=dialog]')?.innerText ?? null;");

async function answer(program, buttonIndex) {
  await program.session.click(`[role=dialog] .buttons button:nth-child(${buttonIndex})`);
}

// An answer that closes the window: it may go before the driver hears back from the click.
async function answerClosing(program, buttonIndex) {
  await answer(program, buttonIndex).catch(() => {});
}

const CANCEL = 1;
const DONT_SAVE = 2;
const SAVE = 3;

function quit(program) {
  const bus = program.programEnvironment().DBUS_SESSION_BUS_ADDRESS;
  execFileSync(
    'gdbus',
    [
      'call',
      '--session',
      '--dest',
      'com.kestrane.desktop',
      '--object-path',
      '/com/kestrane/desktop',
      '--method',
      'org.gtk.Actions.Activate',
      'quit',
      '[]',
      '{}',
    ],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: 'ignore', timeout: 10_000 },
  );
}

test('closing the window with a dirty tab asks, and Cancel keeps the window and the text', async () => {
  const program = await start();
  await editChapter(program, '\nUnsaved line.\n');
  assert.deepEqual(await program.invoke('plugin:window|close'), { ok: true, value: null });
  const text = await waitFor('the unsaved-changes question', () => dialogText(program));
  assert.match(text, /Unsaved Changes/);
  assert.match(text, /You have unsaved changes in: chapter\.md\s+Save before closing\?/);
  await keepScreenshot('close-unsaved-dialog.png', program);

  await answer(program, CANCEL);
  await waitFor('the question to go', async () => (await dialogText(program)) === null);
  assert.deepEqual(await program.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  assert.equal(await page(program, 'return window.__KESTRANE_PAGE__.tabs.activeTab.isDirty;'), true);
  assert.equal(await editorText(program), '# Chapter\n\nUnsaved line.\n');
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n');

  // Quitting asks the same question; Save writes the text and the program ends.
  quit(program);
  await waitFor('the question on quit', () => dialogText(program));
  await answerClosing(program, SAVE);
  await program.waitForProgramEnd();
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n\nUnsaved line.\n');
});

test('a load of the top frame that the shell refuses leaves the question with the page', async () => {
  writeFileSync(chapter, '# Chapter\n');
  const program = await start();
  await editChapter(program, 'Kept.\n');
  await page(program, "setTimeout(() => { location.href = 'data:text/html,elsewhere'; }, 0);");
  await program.waitForLog('document refused address="data:text/html,elsewhere"');
  await program.invoke('plugin:window|close');
  assert.match(await waitFor('the unsaved-changes question', () => dialogText(program)), /Unsaved Changes/);
  await answerClosing(program, DONT_SAVE);
  await program.waitForProgramEnd();
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n');
});

test('Don’t Save closes the window and leaves the file as it was', async () => {
  writeFileSync(chapter, '# Chapter\n');
  const program = await start();
  await editChapter(program, 'Thrown away.\n');
  assert.equal(await editorText(program), '# Chapter\nThrown away.\n');
  await program.invoke('plugin:window|close');
  await waitFor('the unsaved-changes question', () => dialogText(program));
  await answerClosing(program, DONT_SAVE);
  await program.waitForProgramEnd();
  assert.equal(readFileSync(chapter, 'utf8'), '# Chapter\n');
});

test('a window with nothing unsaved closes at once, and close-tab on an empty window closes it', async () => {
  const program = await start();
  const other = await program.session.command('POST', '/window/new', { type: 'window' });
  await program.session.command('POST', '/window', { handle: other.handle });
  await program.waitForPage();
  // The window may go before the driver hears back from the script.
  await page(program, "window.__KESTRANE_IPC__.invoke('plugin:window|close');").catch(() => {});
  await waitFor('the second window to go', async () => {
    const handles = await program.session.command('GET', '/window/handles');
    return !handles.includes(other.handle);
  });
  const [main] = await program.session.command('GET', '/window/handles');
  await program.session.command('POST', '/window', { handle: main });
  await page(program, 'window.__KESTRANE_PAGE__.closeTab();').catch(() => {});
  await program.waitForProgramEnd();
});
