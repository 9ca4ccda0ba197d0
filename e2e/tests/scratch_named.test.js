import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { desktopOf } from '../lib/desktop.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// A writer's own file named as the program names its untitled files is the
// writer's: its tab shows its name, and Save writes it in place.

const home = makeHome();
const novel = join(realpathSync(home), 'Novel');
const own = join(novel, 'kestrane_scratch_1700000000000.md');
let program;

const page = (script, ...args) => program.session.execute(script, ...args);
const activeTab = () =>
  page(
    'const tab = window.__KESTRANE_PAGE__.tabs.activeTab;' +
      'return tab && { path: tab.filePath, name: tab.fileName, dirty: tab.isDirty };',
  );

after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a chapter named like an untitled file keeps its name and is saved in place', async () => {
  mkdirSync(novel);
  writeFileSync(own, 'Mine.');
  program = await startProgram({ home });
  await program.waitForPage();
  await program.openProject(novel);
  await program.takeFocus();
  await program.runAsync('await window.__KESTRANE_PAGE__.tabs.openFileInPane("pane-1", arguments[0]);', own);
  await waitFor('the chapter shown', async () => (await activeTab())?.path === own);
  assert.equal((await activeTab()).name, 'kestrane_scratch_1700000000000.md');
  await page(
    'const e = window.__KESTRANE_PAGE__.editors.editor("pane-1"); e.scrollToPosition(e.view().state.doc.length);',
  );
  await waitFor('the editor focus', () =>
    page("return document.activeElement?.classList.contains('cm-content') ?? false;"),
  );
  desktopOf(program).typeText(' More.');
  await waitFor('the typing', async () => (await activeTab())?.dirty === true);
  desktopOf(program).pressKeys('ctrl+s');
  await waitFor('saved in place', async () => readFileSync(own, 'utf8') === 'Mine. More.');
  await waitFor('the tab saved', async () => (await activeTab())?.dirty === false);
  assert.ok(existsSync(own));
});
