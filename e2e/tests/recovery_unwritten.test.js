import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// An untitled file's text is kept over a crash only by its recovery copy:
// when the copy cannot be written, the writer is told once, in a message
// that leaves the typing where it is.

const home = makeHome();
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const notices = () => page("return [...document.querySelectorAll('.notice')].map((notice) => notice.textContent);");
const copyNow = () => program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('an untitled file whose recovery copy cannot be written tells the writer once, in English and Chinese, and typing goes on', async () => {
  // The program's own folder for copies of files outside a project is taken by a file: no copy can go there.
  const data = join(realpathSync(home), '.kestrane');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'recovery'), 'not a folder');
  program = await startProgram({ home });
  await program.waitForPage();
  await program.takeFocus();
  desktopOf(program).pressKeys('ctrl+n');
  await waitFor('an untitled tab', async () => /kestrane_scratch_\d+\.md$/.test((await activePath()) ?? ''));
  await waitFor('its editor focused', () =>
    page("return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
  desktopOf(program).typeText('First words.');
  await waitFor('the typing', async () => (await paneText()) === 'First words.');
  await copyNow();
  await waitFor('the message', async () =>
    (await notices()).some((text) => text.includes('could not be copied for recovery')),
  );
  assert.match((await notices()).join('\n'), /The unsaved text of Untitled could not be copied for recovery/);
  await keepScreenshot('recovery-unwritten.png', program);

  // The message takes no focus: the typing goes on in the editor, and the next failed copy says nothing more.
  desktopOf(program).typeText(' More.');
  await waitFor('the typing after the message', async () => (await paneText()) === 'First words. More.');
  await copyNow();
  assert.equal((await notices()).filter((text) => text.includes('recovery')).length, 1);

  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.i18n.setLocale("zh-CN").then(() => arguments[0](true));',
  );
  await waitFor('the message in Chinese', async () =>
    (await notices()).some((text) => text.includes('Untitled 未保存的文本无法写入恢复副本')),
  );
  await keepScreenshot('recovery-unwritten-zh.png', program);
});
