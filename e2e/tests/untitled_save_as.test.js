import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Save As of untitled files: over a file open in other tabs, and one by one
// as the window closes.

const home = makeHome();
const letters = join(realpathSync(home), 'Letters');
const letter = join(letters, 'letter.md');
const LETTER = 'Dear Anna,\n';
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const paneText = (pane = 'pane-1') =>
  page('return window.__KESTRANE_PAGE__.editors.editor(arguments[0])?.view()?.state.doc.toString() ?? null;', pane);
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const dialogText = () => page("return document.querySelector('[role=dialog]')?.textContent ?? null;");
const paneTabs = (pane) =>
  page(
    'return window.__KESTRANE_PAGE__.tabs.getPaneTabs(arguments[0]).map((tab) => tab.fileName + (tab.isDirty ? "*" : ""));',
    pane,
  );
const typeInto = (pane, text) =>
  page(
    'const view = window.__KESTRANE_PAGE__.editors.editor(arguments[0]).view();' +
      'view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[1] }, userEvent: "input.type" });',
    pane,
    text,
  );

/** A new untitled file in the active pane, holding `text`; resolves with its path. */
async function untitledWith(desktop, text) {
  const before = await activePath();
  desktop.pressKeys('ctrl+n');
  await waitFor('the untitled tab', async () => {
    const path = await activePath();
    return path !== before && /kestrane_scratch_\d+\.md$/.test(path ?? '');
  });
  await waitFor('the untitled editor', async () => (await paneText()) === '');
  await typeInto('pane-1', text);
  return activePath();
}

// Each test's program goes with its display and driver, also one that quit
// by itself: a display left running keeps the file's process alive.
afterEach(async () => {
  await program?.stop();
  program = undefined;
});

after(() => rmSync(home, { recursive: true, force: true }));

test('an untitled file saved over a file open in both panes: each pane shows it once, with the saved text, and typing in either shows in both', async () => {
  mkdirSync(letters, { recursive: true });
  writeFileSync(letter, LETTER);
  program = await startProgram({ home, args: [letter] });
  await program.waitForPage();
  await waitFor('the letter', async () => (await paneText()) === LETTER);
  await page('window.__KESTRANE_PAGE__.tabs.toggleSplit();');
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-2", arguments[0]);', letter);
  await waitFor('the letter in the second pane', async () => (await paneText('pane-2')) === LETTER);
  await page('window.__KESTRANE_PAGE__.tabs.setActivePane("pane-1");');
  await program.takeFocus();
  const desktop = desktopOf(program);
  await untitledWith(desktop, 'New words.');

  page('window.__KESTRANE_PAGE__.editors.editor("pane-1").renameCurrentFile(); return null;');
  await desktop.answerDialog(async () => {
    await desktop.typeSavePath(letter);
    // The toolkit asks before replacing a file; its Cancel has the focus.
    await waitFor('the question whether to replace', () => desktop.dialogWindows().length === 2);
    desktop.pressKeys('Tab Return');
  });
  await waitFor('the letter replaced', () => readFileSync(letter, 'utf8') === 'New words.');
  await waitFor('one tab of the letter in each pane', async () => {
    const [first, second] = [await paneTabs('pane-1'), await paneTabs('pane-2')];
    return JSON.stringify([first, second]) === JSON.stringify([['letter.md'], ['letter.md']]);
  });
  // The second pane shows the file as saved, not the text it read before.
  await waitFor('the saved text in the second pane', async () => (await paneText('pane-2')) === 'New words.');
  await typeInto('pane-1', ' One.');
  await waitFor(
    'typing in the first pane shown in the second',
    async () => (await paneText('pane-2')) === 'New words. One.',
  );
  await typeInto('pane-2', ' Two.');
  await waitFor(
    'typing in the second pane shown in the first',
    async () => (await paneText()) === 'New words. One. Two.',
  );
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.saveAllDirty();');
  assert.equal(readFileSync(letter, 'utf8'), 'New words. One. Two.');
  // The program's own writes are no change made outside.
  assert.deepEqual(await page('return window.__KESTRANE_PAGE__.external.conflicts;'), []);
});

test('quitting with two untitled files: the first saved and the second cancelled keeps the window, then quitting again asks for the second alone', async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.takeFocus();
  const desktop = desktopOf(program);
  const first = await untitledWith(desktop, 'First story.');
  const second = await untitledWith(desktop, 'Second story.');

  page('window.__KESTRANE_PAGE__.closing.onCloseRequested(); return null;');
  await waitFor('the question', async () => (await dialogText())?.includes('Untitled, Untitled 2'));
  await program.session.click('[role=dialog] button.accent');
  await desktop.answerDialog(() => desktop.typeSavePath(join(letters, 'first.md')));
  await desktop.answerDialog(async () => desktop.pressKeys('Escape'));
  await waitFor('the first tab showing its saved file', async () =>
    page(
      'return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.isDirty === false;',
      join(letters, 'first.md'),
    ),
  );
  assert.equal(readFileSync(join(letters, 'first.md'), 'utf8'), 'First story.');
  assert.deepEqual(await paneTabs('pane-1'), ['first.md', 'Untitled 2*']);
  assert.equal(
    await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0])?.content;', second),
    'Second story.',
  );
  assert.equal(await page('return window.__KESTRANE_PAGE__.tabs.findByPath(arguments[0]) ?? null;', first), null);
  assert.equal(await dialogText(), null);

  page('window.__KESTRANE_PAGE__.closing.onCloseRequested(); return null;');
  await waitFor('the question about the second alone', async () => {
    const text = await dialogText();
    return text?.includes('Untitled 2') && !text.includes('first.md');
  });
  await program.session.click('[role=dialog] button.accent');
  await desktop.answerDialog(() => desktop.typeSavePath(join(letters, 'second.md')));
  await program.waitForProgramEnd();
  assert.equal(readFileSync(join(letters, 'second.md'), 'utf8'), 'Second story.');
});

test('quitting in the Chinese interface: an untitled file whose chosen place refuses the write keeps the window, and the writer is told why', async () => {
  const pipe = join(letters, 'pipe.md');
  mkdirSync(letters, { recursive: true });
  execFileSync('mkfifo', [pipe]);
  program = await startProgram({ home });
  await program.waitForPage();
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.i18n.setLocale("zh-CN").then(() => arguments[arguments.length - 1](true));',
  );
  await program.takeFocus();
  const desktop = desktopOf(program);
  const untitled = await untitledWith(desktop, 'Words.');

  page('window.__KESTRANE_PAGE__.closing.onCloseRequested(); return null;');
  await waitFor('the question in Chinese', async () => (await dialogText())?.includes('关闭前保存吗'));
  await program.session.click('[role=dialog] button.accent');
  await desktop.answerDialog(async () => {
    await desktop.typeSavePath(pipe);
    await waitFor('the question whether to replace', () => desktop.dialogWindows().length === 2);
    desktop.pressKeys('Tab Return');
  });
  const notice = await waitFor('the notice', async () => {
    const text = await page("return document.querySelector('.notices')?.innerText ?? '';");
    return text.includes('无法保存到该位置') && text;
  });
  await keepScreenshot('untitled-quit-refused-zh.png', desktop);
  // The reason too is in Chinese.
  assert.ok(notice.includes(`不是普通文件（文件夹、设备、命名管道或套接字）：${pipe}`), notice);
  assert.equal(await activePath(), untitled);
  assert.deepEqual([await paneText(), await paneTabs('pane-1')], ['Words.', ['未命名*']]);
  assert.equal(await page('return window.__KESTRANE_PAGE__.closing.confirmed;'), false);
});
