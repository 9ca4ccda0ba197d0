import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Quit with Save as a writer meets it: a save that fails, Quit while the
// editor's own Save dialog is open (the quit goes on once it is answered),
// and a Save As over a file whose tab holds unsaved text.

// Each test has a home of its own: no file or session of another is opened again.
let home;
let letters;
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const noticeText = () => page("return document.querySelector('.notices')?.innerText ?? '';");
const typeInto = (text) =>
  page(
    'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] }, userEvent: "input.type" });',
    text,
  );
const tabsShown = () =>
  page(
    'return window.__KESTRANE_PAGE__.tabs.allTabs.map((tab) => [tab.fileName, tab.isDirty, tab.content, tab.filePath]);',
  );

async function untitledWith(desktop, text) {
  const before = await activePath();
  desktop.pressKeys('ctrl+n');
  await waitFor('the untitled tab', async () => {
    const path = await activePath();
    return path !== before && /kestrane_scratch_\d+\.md$/.test(path ?? '');
  });
  await waitFor('the untitled editor', async () => (await paneText()) === '');
  await typeInto(text);
  return activePath();
}

beforeEach(() => {
  home = makeHome();
  letters = join(realpathSync(home), 'Letters');
});

afterEach(async () => {
  await program?.stop();
  program = undefined;
  rmSync(home, { recursive: true, force: true });
});

test('Quit with Save: a file that cannot be written keeps the window and the writer is told which file and why', async () => {
  mkdirSync(letters, { recursive: true });
  const letter = join(letters, 'refused.md');
  writeFileSync(letter, 'Dear Anna,\n');
  program = await startProgram({ home, args: [letter] });
  await program.waitForPage();
  await waitFor('the letter', async () => (await paneText()) === 'Dear Anna,\n');
  await typeInto('more words');
  // Something took the file's place: a named pipe no text can be saved in.
  rmSync(letter);
  execFileSync('mkfifo', [letter]);

  page('window.__KESTRANE_PAGE__.closing.onCloseRequested(); return null;');
  await waitFor('the question', async () => (await dialogText())?.includes('refused.md'));
  await program.session.click('[role=dialog] button.accent');
  const notice = await waitFor('the notice', async () => {
    const text = await noticeText();
    return text.includes('Could not save refused.md') && text;
  });
  await keepScreenshot('quit-save-refused.png', desktopOf(program));
  assert.ok(notice.includes(`Not a regular file (a folder, device, named pipe or socket): ${letter}`), notice);
  assert.deepEqual(
    (await tabsShown()).map(([name, dirty, text]) => [name, dirty, text]),
    [['refused.md', true, 'Dear Anna,\nmore words']],
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.closing.confirmed;'), false);
});

test('A close while the Save dialog of an untitled file is open waits for it, then the window closes; the dialog names the file, and the cache keeps none of its text', async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.takeFocus();
  const desktop = desktopOf(program);
  const untitled = await untitledWith(desktop, 'A story.');
  assert.equal(readFileSync(untitled, 'utf8'), '');
  // Notes each close request as it reaches the page.
  await page(
    `const ipc = window.__KESTRANE_IPC__, dispatch = ipc.dispatch.bind(ipc);
     window.__closeRequests = 0;
     ipc.dispatch = (batch) => { window.__closeRequests += batch.filter((e) => e.event === 'close-requested').length; return dispatch(batch); };`,
  );

  desktop.pressKeys('ctrl+s');
  const [saveDialog] = await waitFor('the Save dialog', () => {
    const found = desktop.dialogWindows();
    return found.length === 1 && found;
  });
  assert.equal(desktop.windowTitle(saveDialog), 'Save “Untitled” As');
  // The window is asked to close (as by its close button or the desktop) while the dialog is open:
  // no question and no second dialog meanwhile.
  assert.deepEqual(await program.invoke('plugin:window|close'), { ok: true, value: null });
  await waitFor('the close request', () => page('return window.__closeRequests === 1;'));
  assert.deepEqual([desktop.dialogWindows(), await dialogText()], [[saveDialog], null]);
  await keepScreenshot('quit-while-save-dialog.png', desktop);

  // Answered, the story is saved and the program ends with no second close.
  const saved = join(realpathSync(home), 'story.md');
  await desktop.answerDialog(() => desktop.typeSavePath(saved));
  await program.waitForProgramEnd();
  assert.equal(readFileSync(saved, 'utf8'), 'A story.');
  // Its place in the program's cache holds none of the text (it goes after the save, if the window waits for that).
  assert.equal(existsSync(untitled) ? readFileSync(untitled, 'utf8') : '', '');
});

test('Quit in Chinese: Return on the question saves, and saving an untitled file over a tab with unsaved typing writes nothing over it and says why', async () => {
  mkdirSync(letters, { recursive: true });
  const letter = join(letters, 'letter.md');
  writeFileSync(letter, 'Dear Anna,\n');
  program = await startProgram({ home, args: [letter] });
  await program.waitForPage();
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.i18n.setLocale("zh-CN").then(() => arguments[arguments.length - 1](true));',
  );
  await waitFor('the letter', async () => (await paneText()) === 'Dear Anna,\n');
  await typeInto('typed, unsaved');
  await program.takeFocus();
  const desktop = desktopOf(program);
  const untitled = await untitledWith(desktop, 'New words.');

  page('window.__KESTRANE_PAGE__.closing.onCloseRequested(); return null;');
  await waitFor('the question in Chinese', async () => (await dialogText())?.includes('关闭前保存吗'));
  // Return answers with the focused button, Save: nothing is let go.
  desktop.pressKeys('Return');
  await desktop.answerDialog(async () => {
    await desktop.typeSavePath(letter);
    // The toolkit asks before replacing the file; the writer replaces it.
    await waitFor('the question whether to replace', () => desktop.dialogWindows().length === 2);
    desktop.pressKeys('Tab Return');
  });
  const notice = await waitFor('the notice', async () => {
    const text = await noticeText();
    return text.includes('无法保存到该位置') && text;
  });
  await keepScreenshot('quit-save-over-unsaved-tab-zh.png', desktop);
  assert.ok(notice.includes(`没有写入：这个文件的标签页里有未保存的更改，请先保存或关闭那个标签页：${letter}`), notice);
  assert.equal(readFileSync(letter, 'utf8'), 'Dear Anna,\n');
  assert.deepEqual(await tabsShown(), [
    ['letter.md', true, 'Dear Anna,\ntyped, unsaved', letter],
    ['未命名', true, 'New words.', untitled],
  ]);
  assert.equal(await page('return window.__KESTRANE_PAGE__.closing.confirmed;'), false);
});
