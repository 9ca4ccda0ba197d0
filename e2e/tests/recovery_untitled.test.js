import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// Two untitled files typed into when the program is killed: the next
// start's offer, their tabs and the recovery banner name them alike, as the
// window names untitled files, never by the program's own place for them.

const home = makeHome();
const TEXTS = ['First words', 'Second words'];
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const activePath = () => page('return window.__KESTRANE_PAGE__.tabs.activeTab?.filePath ?? null;');
const paneText = () =>
  page('return window.__KESTRANE_PAGE__.editors.editor("pane-1")?.view()?.state.doc.toString() ?? null;');
const offered = () =>
  page("return [...document.querySelectorAll('[role=dialog] li')].map((item) => item.textContent);");
const tabNames = () => page('return window.__KESTRANE_PAGE__.tabs.allTabs.map((tab) => tab.fileName);');
const bannerText = () =>
  page('return document.querySelector(\'[data-pane="pane-1"] .editor .banner[role=alert]\')?.textContent ?? null;');

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('two untitled files killed mid-sentence are offered, opened and offered again in their banners as Untitled and Untitled 2, in Chinese', async () => {
  program = await startProgram({ home });
  await program.waitForPage();
  await program.session.executeAsync(
    'window.__KESTRANE_PAGE__.i18n.setLocale("zh-CN").then(() => arguments[0](true));',
  );
  await program.takeFocus();
  for (const text of TEXTS) {
    const before = await activePath();
    desktopOf(program).pressKeys('ctrl+n');
    await waitFor('a new untitled tab', async () => {
      const path = await activePath();
      return path !== before && /kestrane_scratch_\d+\.md$/.test(path ?? '');
    });
    await waitFor('its editor', async () => (await paneText()) === '');
    await page(
      'const view = window.__KESTRANE_PAGE__.editors.editor("pane-1").view();' +
        'view.dispatch({ changes: { from: 0, insert: arguments[0] } });',
      text,
    );
    await program.runAsync('await window.__KESTRANE_PAGE__.editors.editor("pane-1").recoveryCopyNow();');
  }
  assert.deepEqual(await tabNames(), ['未命名', '未命名 2']);
  for (const pid of program.programPids()) process.kill(pid, 'SIGKILL');
  await program.stop();

  program = await startProgram({ home });
  await program.waitForPage();
  await waitFor('the offer', async () => (await offered()).length > 0);
  assert.deepEqual(await offered(), ['未命名', '未命名 2']);
  await program.session.click('[role=dialog] button.accent');
  await waitFor('both opened', async () => (await tabNames()).length === 2);
  assert.deepEqual(await tabNames(), ['未命名', '未命名 2']);
  // The second is shown: its banner names it as its tab does.
  await waitFor('the recovery banner', async () => (await bannerText()) !== null);
  assert.match(await bannerText(), /“未命名 2”/);
  await program.session.click('[data-pane="pane-1"] .editor .banner[role=alert] button');
  await waitFor('the text recovered', async () => (await paneText()) === TEXTS[1]);
});
