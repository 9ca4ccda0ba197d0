import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { keepScreenshot } from '../lib/artifacts.js';
import { makeHome, startProgram } from '../lib/program.js';
import { waitFor } from '../lib/wait.js';

// With a folder open and no chapter, the editor area points to the file
// tree, and the status bar counts words and shows the cursor only while an
// editor is the active view.

const home = makeHome();
const novel = join(realpathSync(home), 'novel');
mkdirSync(novel, { recursive: true });
const chapter = join(novel, 'chapter.md');
const plot = join(novel, 'plot.kanban');
writeFileSync(chapter, '# One\n\nIt was a dark night.\n');
writeFileSync(plot, JSON.stringify({ columns: [{ id: 'todo', name: 'To Do', cards: [] }] }));

let program;
before(async () => {
  program = await startProgram({ home });
  await program.waitForPage();
});
after(async () => {
  await program?.stop();
  rmSync(home, { recursive: true, force: true });
});

const page = (script, ...args) => program.session.execute(script, ...args);
const emptyPane = () =>
  page('return document.querySelector(\'[data-pane="pane-1"] [data-empty-pane]\')?.innerText ?? null;');
const statusBar = () => page("return document.querySelector('.status-bar').innerText.replace(/\\s+/g, ' ').trim();");

test('a folder open without a chapter points to the file tree, and the status bar counts nothing', async () => {
  await program.session.executeAsync(
    'const [d, done] = arguments; window.__KESTRANE_PAGE__.openProject(d).then(done);',
    novel,
  );
  await waitFor('the tree', () =>
    page('return document.querySelector(`[data-path="${arguments[0]}"]`) !== null;', chapter),
  );
  assert.equal(await emptyPane(), 'Open a chapter from the file tree');
  assert.equal(await statusBar(), '');
  await keepScreenshot('empty-pane-project-open.png', program);
});

test('a board shows its name in the status bar and no words or cursor; a chapter shows both', async () => {
  await program.session.click(`[data-path="${plot}"]`);
  await waitFor('the kanban board', () => page('return document.querySelector(\'[data-board="kanban"]\') !== null;'));
  assert.match(await statusBar(), /^plot\.kanban · \d+ B$/);

  await program.session.click(`[data-path="${chapter}"]`);
  await waitFor('the chapter’s editor', () =>
    page("return document.querySelector('.cm-content')?.innerText.includes('dark night');"),
  );
  await waitFor('its words and cursor', async () =>
    /^\d+ words .*chapter\.md · \d+ B · Ln \d+, Col \d+$/.test(await statusBar()),
  );
});
